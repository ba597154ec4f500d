/*
 * Fills the record of one file to transfer from a directory lookup, and joins the pieces a source
 * stream delivers into full reads. A source's failure is final: SetFailure marks it, and later
 * reads stop at the mark.
 */
#include "core/fs/IStreamApi.h"

#include "core/fs/PathUtils.h"

void ClearFileStreamData(TFileStreamData &StreamData)
{
    StreamData.FileStream.reset();
    StreamData.BufferSize = 0;
}

void InitFileData(TFileData &Data)
{
    Data.FileName.clear();
    Data.FullPath.clear();
    Data.FileSize = 0;
    Data.FileAttr = faArchive;
    ClearTimestamps(Data.TimeStamps);
    ClearFileStreamData(Data.StreamData);
}

bool GetFileData(const QString &Path, TFileData &Data)
{
    InitFileData(Data);
    // Set before the lookup, so a missing entry still leaves its name in Data.
    Data.FileName = ExtractLastDir(Path);
    TSearchRec sr;
    const bool found = FindFirst(Path, faFullScan, sr) == 0;
    if (found) {
        GetTimestampsFromFindData(sr.FindData, Data.TimeStamps);
        Data.FileSize = sr.Size;
        Data.FileAttr = std::uint32_t(sr.Attr);
    }
    FindClose(sr);
    return found;
}

void TSourceStream::SetFailure(const QString &Text)
{
    FFailed = true;
    FFailText = Text;
    setErrorString(Text);
}

qint64 TSourceStream::readData(char *Data, qint64 MaxSize)
{
    if (FFailed)
        return -1;
    qint64 total = 0;
    while (total < MaxSize) {
        const qint64 n = ReadSome(Data + total, MaxSize - total);
        // Pieces already gathered in this call are given up: a failure outweighs a partial count.
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        total += n;
    }
    return total;
}
