/*
 * Keeps callers of the property-set functions working without touching a file: reading empties the
 * summary, writing does nothing, and copying runs one after the other.
 */
#include "core/fs/FilePropUtils.h"

std::int32_t ReadDocumentSummary(const QString &FileName, TFileSummary &Summary)
{
    Q_UNUSED(FileName);
    Summary.clear();
    return 0;
}

std::int32_t WriteDocumentSummary(const QString &FileName, const TFileSummary &Summary)
{
    Q_UNUSED(FileName);
    Q_UNUSED(Summary);
    return 0;
}

std::int32_t CopyDocumentSummary(const QString &Source, const QString &Dest)
{
    TFileSummary summary;
    if (std::int32_t rc = ReadDocumentSummary(Source, summary))
        return rc;
    return WriteDocumentSummary(Dest, summary);
}
