/*
 * Answers questions about a zip archive on disk and copies, moves, replaces or deletes it together
 * with its volumes. GetZipSegmentCount reads the number of extra volumes from the end of the
 * archive file, and GetZipSegmentName forms their names; the other operations build on these two.
 * The count can be had only while the archive file is in place, so volumes are handled first and
 * that file last, or the count is taken beforehand. Most results are 0 for success or an error
 * number.
 */
#include "core/transfer/ZipFiles.h"

#include "core/fs/FileUtils.h"
#include "core/fs/HandleStream.h"
#include "core/fs/PathUtils.h"
#include "core/fs/XlFileUtils.h"
#include "core/transfer/ZipRecords.h"

#include <QDateTime>
#include <QThread>
#include <QtEndian>

#include <algorithm>
#include <limits>
#include <functional>

namespace {

// One first attempt and 25 more, each after a wait of a 25th of the time-out.
constexpr int MaxMoveAttempts = 26;

// Null when the file cannot be opened; the error code is not passed on.
std::unique_ptr<THandleStream> OpenZip(const QString &ZipName)
{
    std::uint32_t code = 0;
    return THandleStream::OpenRead(MakeLongPath(ZipName), code);
}

} // namespace

// Returns 0 for an archive of one entry that carries the single-file flag, 1 for other archives
// with a readable first entry, and 2 when the file does not open or has no such entry. Once the
// file is open, Info holds the current time and the count even if the result is 2.
int GetZipFileInfo(const QString &FileName, TGzFileInfo &Info)
{
    int result = 2;
    auto stream = OpenZip(FileName);
    if (!stream)
        return result;
    Info.UnixTime = static_cast<std::uint32_t>(QDateTime::currentSecsSinceEpoch());
    Info.Count = GetZipEntryCount(stream.get());
    const std::uint16_t madeBy = GetFirstEntryMadeBy(stream.get());
    TZipFileInfo zi;
    if (Info.Count > 0 && ReadZipLocalHeader(stream.get(), zi, madeBy)) {
        Info.Filename = zi.Filename;
        // A time the DOS fields cannot hold, as far as the field can.
        const bool fits = zi.HasUnixTime && zi.UnixTime >= 0 && zi.UnixTime <= std::numeric_limits<std::uint32_t>::max();
        // A time of 4294967296 or a negative one does not fit 32 bits, so the DOS time is used in
        // its place.
        Info.UnixTime = static_cast<std::uint32_t>(fits ? zi.UnixTime : FileDateToUnixTime(static_cast<int>(zi.TimeStamp)));
        Info.Encrypted = zi.Flag & PkFlagEncrypted;
        Info.CSize = zi.CSize;
        Info.USize = zi.USize;
        Info.EncMode = zi.KeyMode;
        result = Info.Count == 1 && (zi.Flag & PkFlagSingleFile) ? 0 : 1;
        Info.Attr = static_cast<std::uint16_t>(XlFileGetAttr(FileName));
    }
    return result;
}

// The suffix is added and replaces nothing: for "a.txt" it looks at "a.txt.zip".
bool IsZippedFile(const QString &FileName)
{
    TGzFileInfo info;
    return GetZipFileInfo(FileName + QStringLiteral(".zip"), info) == 0;
}

// KeyMode stays -1 when no local header could be read. It is set for an entry without encryption
// too, where the result is false.
bool GetZipEncryption(const QString &ZipName, int &KeyMode)
{
    KeyMode = -1;
    // The first local header of a split archive lies in its first volume, not in the file ZipName.
    const QString first = GetZipSegmentCount(ZipName) > 0 ? GetZipSegmentName(ZipName, 0) : ZipName;
    auto stream = OpenZip(first);
    if (!stream)
        return false;
    // A split archive can begin with a four-byte mark before the first header. Reading stays
    // behind it when it is there and goes back to the start otherwise.
    char sig[4];
    if (stream->read(sig, 4) != 4 || qFromLittleEndian<quint32>(sig) != PkSpanSignature)
        stream->seek(0);
    TZipFileInfo info;
    if (!ReadZipLocalHeader(stream.get(), info))
        return false;
    KeyMode = info.KeyMode;
    return info.Flag & PkFlagEncrypted;
}

// Counts the volumes besides the archive file. An archive in three parts has disk number 2 in its
// end record, or 3 disks in the Zip64 locator, and both give 2. A file that does not open or has
// no end record gives 0, like an archive in one piece.
int GetZipSegmentCount(const QString &ZipName)
{
    auto stream = OpenZip(ZipName);
    TPKEndRecord end;
    qint64 endPos = 0;
    if (!stream || !FindZipEndRecord(stream.get(), end, endPos))
        return 0;
    if (!end.NeedsZip64())
        return end.ThisDisk;
    TPKZip64Locator loc;
    return ReadZip64Locator(stream.get(), endPos, loc) ? static_cast<int>(loc.TotalDisks) - 1 : 0;
}

// For "backup.zip" index 0 gives "backup.z01", index 9 "backup.z10" and index 99 "backup.z100".
QString GetZipSegmentName(const QString &ZipName, int Index)
{
    return MakeLongPath(ChangeExtension(ZipName, QStringLiteral(".z%1").arg(Index + 1, 2, 10, QLatin1Char('0'))));
}

std::int64_t GetZipTotalSize(const QString &ZipName)
{
    if (!XlFileExists(ZipName))
        return 0;
    std::int64_t total = XlGetFileSize(ZipName);
    // A volume whose size comes back negative adds nothing to the sum.
    for (int i = 0, n = GetZipSegmentCount(ZipName); i < n; ++i)
        total += std::max<std::int64_t>(XlGetFileSize(GetZipSegmentName(ZipName, i)), 0);
    return total;
}

// A negative Count means the number is read from the archive. The archive file goes last, so after
// a failure the count can still be read and the call repeated.
int DeleteZipSegments(const QString &ZipName, int Count)
{
    if (!XlFileExists(ZipName))
        return 0;
    if (Count < 0)
        Count = GetZipSegmentCount(ZipName);
    for (int i = 0; i < Count; ++i)
        if (int r = XlDeleteFileIfExists(GetZipSegmentName(ZipName, i), false))
            return r;
    return XlDeleteFileIfExists(ZipName, false);
}

// When a copy fails, the volumes copied before it stay at the destination.
int CopyZipFile(const QString &Source, const QString &Dest)
{
    if (!XlFileExists(Source))
        return 2;
    try {
        for (int i = 0, n = GetZipSegmentCount(Source); i < n; ++i)
            CopyFileWithAttributes(GetZipSegmentName(Source, i), GetZipSegmentName(Dest, i), -1, 0x40000);
        CopyFileWithAttributes(MakeLongPath(Source), MakeLongPath(Dest), -1, 0x40000);
    } catch (const ECopyError &e) {
        return e.ErrorCode();
    }
    return 0;
}

namespace {

// Calls Step until it succeeds or the attempts of the whole move are used.
class TMoveRetries
{
public:
    // Timeout is in seconds: 5 gives pauses of 200 ms. With 0 or less the interval is 0, and each
    // step is tried once.
    explicit TMoveRetries(int Timeout)
        : FInterval(Timeout > 0 ? static_cast<unsigned long>(Timeout) * 1000 / 25 : 0)
    {
    }
    // Successful calls count as attempts too. Once the limit is reached, a further step still
    // runs, but only once.
    int operator()(const std::function<int()> &Step)
    {
        for (;;) {
            ++FAttempts;
            const int r = Step();
            if (r == 0 || FInterval == 0 || FAttempts >= MaxMoveAttempts)
                return r;
            QThread::msleep(FInterval);
        }
    }

private:
    unsigned long FInterval;
    int FAttempts = 0;
};

} // namespace

// An archive in one piece replaces Dest directly, and old volumes go only after that succeeded.
// For a split one Dest is deleted first and the parts are then moved, even if the deletion
// reported an error.
TZipReplaceResult ReplaceZipFile(const QString &Source, const QString &Dest, int Timeout)
{
    TZipReplaceResult result;
    if (!XlFileExists(Source)) {
        result.MoveError = 2;
        return result;
    }
    // Read before the replacement, since Dest then holds the new archive and no longer tells of
    // the old volumes.
    const int oldVolumes = XlFileExists(Dest) ? GetZipSegmentCount(Dest) : 0;
    const int newVolumes = GetZipSegmentCount(Source);
    if (newVolumes > 0) {
        // Volumes named as the new ones would be go too.
        result.DeleteError = DeleteZipSegments(Dest, std::max(oldVolumes, newVolumes));
        result.MoveError = MoveZipFile(Source, Dest, Timeout);
        return result;
    }
    TMoveRetries retry(Timeout);
    result.MoveError = retry([&] { return XlReplaceFile(MakeLongPath(Source), MakeLongPath(Dest)); });
    if (result.MoveError != 0)
        return result;
    // Goes on after a failure to remove as many volumes as possible; the first error is the one
    // reported.
    for (int i = 0; i < oldVolumes; ++i)
        if (const int r = XlDeleteFileIfExists(GetZipSegmentName(Dest, i), false); r != 0 && result.DeleteError == 0)
            result.DeleteError = r;
    return result;
}

// One retry object serves all parts, so the time-out covers the whole move and not each volume. A
// failure leaves the parts moved so far at Dest, and the archive file, which moves last, still at
// Source.
int MoveZipFile(const QString &Source, const QString &Dest, int Timeout)
{
    if (!XlFileExists(Source))
        return 2;
    TMoveRetries retry(Timeout);
    auto move = [&](const QString &From, const QString &To) { return retry([&] { return XlMoveFile(From, To); }); };
    for (int i = 0, n = GetZipSegmentCount(Source); i < n; ++i)
        if (int r = move(GetZipSegmentName(Source, i), GetZipSegmentName(Dest, i)))
            return r;
    return move(MakeLongPath(Source), MakeLongPath(Dest));
}
