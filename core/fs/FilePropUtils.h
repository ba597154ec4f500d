// Document property sets of files. Files here carry no structured-storage
// property sets, so reading gives an empty summary and writing has nothing
// to do; the copy code calls these all the same.
#pragma once

#include <QList>
#include <QString>
#include <QUuid>
#include <QVariant>

#include <cstdint>

// A property value: its type tag and the value.
struct TPropVariant
{
    std::uint16_t VarType = 0; // 0 = empty
    QVariant Value;
};

struct TFileProperty
{
    std::uint32_t PropId = 0;
    TPropVariant PropVariant;
};

struct TFilePropertySet
{
    QUuid FormatId;
    QList<TFileProperty> PropArray;
};

using TFileSummary = QList<TFilePropertySet>;

// Results are HRESULTs: 0 success.
// An empty summary and 0 (a file without property sets).
std::int32_t ReadDocumentSummary(const QString &FileName, TFileSummary &Summary);
// 0: nothing to write.
std::int32_t WriteDocumentSummary(const QString &FileName, const TFileSummary &Summary);
// ReadDocumentSummary of Source, its error unchanged, else
// WriteDocumentSummary on Dest.
std::int32_t CopyDocumentSummary(const QString &Source, const QString &Dest);
