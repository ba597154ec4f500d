/*
 * Reads a zip archive: loads its central directory into FileList, then extracts single entries or
 * compares them with files on disk. ReadDirectory has to run before the methods that take an index
 * or a name, because they look entries up in the list it fills. Extraction and comparison both go
 * through RunEntry, which finds the entry data, joins it when it crosses volumes and lets a thread
 * object process it. Errors travel as plain numbers up to the public methods, which add the
 * severity and throw EZipError. ZipThread is set just while RunEntry has a thread at work, and
 * Cancel and SetPaused act through it.
 */
#include "core/transfer/ZipRead.h"

#include "core/transfer/AesLib.h"
#include "core/transfer/ExtFileTools.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/FileErrors.h"
#include "core/fs/FileUtils.h"
#include "core/fs/PathUtils.h"
#include "core/text/Translate.h"
#include "core/fs/XlFileUtils.h"
#include "core/transfer/ZipThreads.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFileInfo>
#include <QtEndian>

#include <sys/stat.h>

namespace {

// Bytes asked for per read of the central directory, so that many small records share one device
// read.
constexpr int DirReadBlock = 0x10000;

} // namespace

// Only opens the archive; FileList stays empty until ReadDirectory is called. The system's own
// text travels apart from the translated message.
TZipRead::TZipRead(const QString &ZipName, const QByteArray &Password, int AKeyMode, int ABufSize)
    : TZip(ZipName, Password, AKeyMode, ABufSize)
{
    try {
        FStream = std::make_unique<TZipStream>(MakeLongPath(ZipName), TZipStream::zmOpenRead);
    } catch (const std::exception &e) {
        throw EZipError(SafeFormat(Tr("Error opening \"%s\""), {ZipName}), esError | errOpen,
                        QString::fromUtf8(e.what()));
    }
}

// Reads an archive held in memory. The buffer keeps its own reference to the bytes, so the
// caller's AData may go away afterwards.
TZipRead::TZipRead(const QByteArray &AData, const QString &ZipName, const QByteArray &Password, int AKeyMode,
                   int ABufSize)
    : TZip(ZipName, Password, AKeyMode, ABufSize)
{
    auto buffer = std::make_unique<QBuffer>();
    // The data has to be set before open: QBuffer ignores setData while it is open.
    buffer->setData(AData);
    buffer->open(QIODevice::ReadOnly);
    FStream = std::move(buffer);
}

TZipRead::~TZipRead() = default;

void TZipRead::ClearFileList()
{
    FileList.Clear();
}

// Never returns, and callers rely on that: they go on without a return of their own after the
// call. ACode is a severity such as esError combined with an error number.
void TZipRead::RaiseRead(int ACode, const QString &ASysErrMsg)
{
    throw EZipError(SafeFormat(Tr("Error reading from \"%s\""), {ZName}), ACode, ASysErrMsg);
}

// Finds the end record, moves to the volume where the central directory starts and adds one
// FileList entry per record. Any failure is thrown as EZipError, and entries parsed before it stay
// in FileList.
void TZipRead::ReadDirectory(const TDirStat &Callback)
{
    TPKEndRecord end;
    qint64 endPos = 0;
    if (!FindZipEndRecord(FStream.get(), end, endPos))
        RaiseRead(esError | errSignature, QString());
    qint64 dirOffset = end.DirOffset;
    qint64 total = end.TotalEntries;
    int thisDisk = end.ThisDisk;
    int dirDisk = end.DirDisk;
    // The locator is looked for relative to endPos, and its offset leads to the Zip64 record,
    // whose values replace all four taken from the end record. Each step of the condition needs
    // the one before it, so their order matters.
    if (end.NeedsZip64()) {
        TPKZip64Locator loc;
        TPKZip64EndRecord z;
        char raw[TPKZip64EndRecord::Size];
        if (!ReadZip64Locator(FStream.get(), endPos, loc) || !FStream->seek(loc.Offset) ||
            FStream->read(raw, sizeof raw) != sizeof raw || !z.Decode(raw, sizeof raw))
            RaiseRead(esError | errSignature, QString());
        dirOffset = z.DirOffset;
        // Only the low 32 bits are kept, so the count cannot turn negative in the signed type.
        total = z.TotalEntries & 0xFFFFFFFF;
        thisDisk = static_cast<int>(z.ThisDisk);
        dirDisk = static_cast<int>(z.DirDisk);
    }
    // Volumes are numbered from 0, so the number of the last one is also the count of those before
    // it: 2 for an archive in three volumes.
    FNumSeg = FCurSeg = thisDisk;
    ClearFileList();
    CloseSegment();

    int number = 0;
    // In a split archive the directory may start in an earlier volume than the one that holds the
    // end record.
    if (dirDisk != thisDisk)
        number = OpenSegment(dirDisk);
    if (number)
        RaiseRead(esError | number, QString());
    if (!SegmentStream()->seek(dirOffset))
        RaiseRead(esError | errRead, QString());
    bod = dirOffset;

    // The central directory is read in blocks and may run on into the next
    // volume.
    QByteArray buffer;
    qsizetype bufPos = 0;
    // Fills Data with exactly Len bytes or returns false. A record may straddle blocks: with 10
    // bytes left in the buffer, a request for 46 copies 10, refills and copies the other 36.
    auto read = [&](char *Data, qint64 Len) {
        while (Len > 0) {
            if (bufPos >= buffer.size()) {
                QIODevice *volume = SegmentStream();
                if (volume->pos() >= volume->size()) {
                    // After the last volume there is nothing to go on with, so the directory is
                    // cut short.
                    if (ReadSegment() >= FNumSeg || NextSegment() != 0)
                        return false;
                    // The stream has to be fetched again, as NextSegment changes the current
                    // volume, and the directory goes on at that volume's first byte.
                    volume = SegmentStream();
                    volume->seek(0);
                }
                buffer = volume->read(DirReadBlock);
                bufPos = 0;
                if (buffer.isEmpty())
                    return false;
            }
            const qint64 n = std::min<qint64>(Len, buffer.size() - bufPos);
            memcpy(Data, buffer.constData() + bufPos, static_cast<size_t>(n));
            bufPos += n;
            Data += n;
            Len -= n;
        }
        return true;
    };

    // A name that cannot be decrypted does not stop the loop: the entry is listed under its stored
    // name, and errDecrypt is raised only after the whole directory has been read.
    bool nameFailed = false;
    try {
        for (qint64 i = 0; i < total && !number; ++i) {
            // Keeps the application responsive on every 64th entry (0, 64, 128). Event handlers
            // that run here see a partly filled list.
            if ((i & 63) == 0)
                QCoreApplication::processEvents();
            char raw[TPKCentralHeader::Size];
            TPKCentralHeader ch;
            if (!read(raw, sizeof raw)) {
                number = errRead;
                break;
            }
            if (!ch.Decode(raw, sizeof raw)) {
                number = errSignature;
                break;
            }
            // One entry with another method makes the whole directory fail, not just that entry.
            if (ch.Method != PkMethodStored && ch.Method != PkMethodDeflate && ch.Method != PkMethodAes) {
                number = errFormat;
                break;
            }
            // The three variable parts follow the header in this order and must all be read, even
            // if unused, or the next header would be read from the wrong place.
            QByteArray stored(ch.NameLen, '\0'), extra(ch.ExtraLen, '\0'), comment(ch.CommentLen, '\0');
            if (!read(stored.data(), stored.size()) || !read(extra.data(), extra.size()) ||
                !read(comment.data(), comment.size())) {
                number = errRead;
                break;
            }
            // These start as the header's 32-bit values; the Zip64 field below replaces those that
            // are saturated.
            qint64 uSize = ch.USize, cSize = ch.CSize, offset = ch.Offset;
            int disk = ch.DiskStart;
            std::uint16_t encVers = 0, encMode = 0, encMeth = 0;
            QByteArray nameBytes = stored;
            QString unicodeName;
            WalkExtraFields(extra, [&](std::uint16_t Id, const char *Data, int Len) {
                if (Id == PkExtraZip64) {
                    int pos = 0;
                    // Leaves the header's value in place when the field is too short to hold
                    // another 8 bytes.
                    auto take = [&](qint64 &V) {
                        if (pos + 8 <= Len) {
                            V = qFromLittleEndian<qint64>(Data + pos);
                            pos += 8;
                        }
                    };
                    // The field holds only the values saturated in the header, packed in this
                    // order, so the order of the tests must stay. If only CSize is saturated, the
                    // first 8 bytes are the compressed size.
                    if (ch.USize == PkMax32)
                        take(uSize);
                    if (ch.CSize == PkMax32)
                        take(cSize);
                    if (ch.Offset == PkMax32)
                        take(offset);
                    if (ch.DiskStart == PkMax16 && pos + 4 <= Len)
                        disk = static_cast<int>(qFromLittleEndian<quint32>(Data + pos));
                } else if (Id == PkExtraAes && Len >= 7) {
                    // The header's own method just says AES, so the method used beneath the
                    // encryption comes from the last two bytes read here.
                    encVers = qFromLittleEndian<quint16>(Data);
                    encMode = static_cast<unsigned char>(Data[4]);
                    encMeth = qFromLittleEndian<quint16>(Data + 5);
                } else if (Id == PkExtraEncName && FEncrypt && (ch.Flag & PkFlagEncName)) {
                    // The key strength must be set before the name is decrypted. It is known here
                    // only if the AES field came earlier in the extra data; otherwise the current
                    // key mode stays.
                    if (encMode)
                        FEncryption->SetKeyMode(encMode);
                    QByteArray plain;
                    if (DecryptName(QByteArray(Data, Len), plain))
                        nameBytes = plain;
                    else
                        nameFailed = true;
                } else if (Id == PkExtraUnicodePath && Len > 5 && Data[0] == 1 &&
                           qFromLittleEndian<quint32>(Data + 1) == UpdateCrc32(0, stored.constData(), stored.size())) {
                    // Other tools keep a UTF-8 name here beside a name in the local code page.
                    unicodeName = QString::fromUtf8(Data + 5, Len - 5);
                }
            });
            // 64-bit sizes and offsets above the signed range fit no file.
            if (uSize < 0 || cSize < 0 || offset < 0) {
                number = errFormat;
                break;
            }
            // A decrypted name is read as the stored one would be: the host
            // tells how (a "\" is the separator of DOS and Windows only).
            QString name = DecodeEntryName(nameBytes, ch.Flag, ch.MadeBy);
            // The Unicode name counts only if the header's name is not UTF-8 already and was not
            // replaced by a decrypted one, which has to win.
            if (!unicodeName.isEmpty() && !(ch.Flag & PkFlagUtf8) && nameBytes == stored)
                name = DecodeEntryName(unicodeName.toUtf8(), PkFlagUtf8, ch.MadeBy);
            // Folders end with "/"; tools of Unix may only give the mode.
            const bool folder = name.endsWith(QLatin1Char('/'))
                || ((ch.MadeBy >> 8) == PkHostUnix && S_ISDIR(ch.ExtAttr >> 16));
            // "docs/" is listed as "docs", while a lone "/" is kept. The folder test above needs
            // the slash, so it comes first.
            if (name.endsWith(QLatin1Char('/')) && name.size() > 1)
                name.chop(1);
            // Both callbacks run before the entry is added, so a handler cannot look it up in
            // FileList yet.
            if (FOnReadDirStatus)
                FOnReadDirStatus(static_cast<int>(i), name);
            if (Callback)
                Callback(static_cast<int>(i), name);
            // Three 16-bit lengths can add up to more than the header's 16-bit field holds, so the
            // sum is capped: 46 + 300 + 65500 = 65846 is stored as 65535.
            const int recordLen = TPKCentralHeader::Size + ch.NameLen + ch.ExtraLen + ch.CommentLen;
            TPkHeader h(stored, QByteArray(), 0, static_cast<std::uint16_t>(std::min(recordLen, 0xFFFF)), ch.Time,
                        ch.Crc, static_cast<std::uint16_t>(ch.ExtAttr & 0xFFFF), ch.Version, ch.Flag, ch.Method,
                        encVers, encMode, encMeth, static_cast<std::uint16_t>(disk), offset, cSize, uSize);
            h.IsDir = h.IsDir || folder;
            h.UnixMode = StoredUnixMode(ch);
            h.HasUnixTime = ReadEntryTime(extra, ch.Time, h.UnixTime);
            FileList.Add(name, h);
        }
    } catch (const std::exception &e) {
        // A std::exception thrown by a callback also lands here and is reported as a read error.
        CloseSegment();
        RaiseRead(esError | errRead, QString::fromUtf8(e.what()));
    }
    CloseSegment();
    // An error that stopped the loop takes precedence over a failed name.
    if (!number && nameFailed)
        number = errDecrypt;
    if (number)
        RaiseRead(esError | number, QString());
}

QString TZipRead::Filename(int Index) const
{
    return Index >= 0 && Index < Count() ? FileList.Name(Index) : QString();
}

bool TZipRead::IsEncrypted(int Index) const
{
    return Index >= 0 && Index < Count() && (FileList.GpFlag(Index) & PkFlagEncrypted);
}

std::optional<TPkHeader> TZipRead::Header(int Index) const
{
    if (Index < 0 || Index >= Count())
        return std::nullopt;
    return FileList.Header(Index);
}

// Linear, case-sensitive search; with duplicate names the first entry wins. Folders have to be
// asked for without their trailing "/".
int TZipRead::IndexOf(const QString &Name) const
{
    for (int i = 0; i < Count(); ++i)
        if (FileList.Name(i) == Name)
            return i;
    return -1;
}

// Processes one entry and returns 0 or an error number without severity. With ARef the data is
// compared and ADest is unused; otherwise it is written to ADest. Without ADecrypt the thread gets
// no encryption object.
int TZipRead::RunEntry(const TPkHeader &AHeader, QIODevice *ADest, QIODevice *ARef, bool ADecrypt,
                       QString &ASysErrMsg)
{
    TZipFileInfo info;
    int number = SeekEntryData(AHeader, info, ASysErrMsg);
    if (number)
        return number;
    // With a data descriptor the local header is written before checksum and sizes are known, so
    // the directory's values are used. This has to precede the size test below.
    if (info.Flag & PkFlagDataDescriptor) {
        info.Crc = AHeader.CRC;
        info.CSize = AHeader.CSize;
        info.USize = AHeader.USize;
    }
    std::shared_ptr<TEncryption> enc = ADecrypt ? FEncryption : nullptr;
    // The encryption object is shared by all entries, so its key mode is set anew for each
    // encrypted one; the local header's mode goes before the directory's.
    if ((info.Flag & PkFlagEncrypted) && enc)
        enc->SetKeyMode(info.KeyMode ? info.KeyMode : AHeader.EncMode);
    QIODevice *source = SegmentStream();
    std::unique_ptr<QIODevice> stage;
    // Sizes come from the archive: compared without a sum that could overflow.
    if (info.CSize > source->size() - source->pos()) {
        // The data runs on into another volume: with 100 bytes left here and a CSize of 300, the
        // parts are gathered into one stream, which stage owns.
        number = GatherSegments(info.CSize, info.USize, stage, ASysErrMsg);
        source = stage.get();
    }
    if (!number) {
        std::unique_ptr<TZipReadThread> t;
        if (ARef)
            t = std::make_unique<TZipCompareThread>(source, ARef, enc, info, !FIsTemp, FBufferSize, FPriority,
                                                    FOnProgress);
        else
            t = std::make_unique<TZipReadThread>(source, ADest, enc, info, !FIsTemp, FBufferSize, FPriority,
                                                 FOnProgress);
        t->SetTempDir(fZipTmpDir);
        // Lets Cancel and SetPaused reach the thread while RunZipThread waits. It must be cleared
        // before t is destroyed at the end of this block.
        ZipThread = t.get();
        const bool ended = RunZipThread(*t, std::max(info.CSize, info.USize));
        ZipThread = nullptr;
        ASysErrMsg = t->SysErrMsg();
        // The mask strips the severity, as callers add their own. A thread that did not end in
        // time counts as errTimeout.
        number = ended ? t->ErrorWord() & emNumber : errTimeout;
    }
    // Comes after the block that owns the thread object, since that object reads from this stream.
    FreeStageStream(stage);
    CloseSegment();
    return number;
}

void TZipRead::ExtractToFile(const TPkHeader &pkHeader, const QString &DestFilename, bool ResetArchiveBit)
{
    const QString dest = MakeLongPath(DestFilename);
    const bool existed = XlFileExists(dest);
    // Setting the archive attribute alone takes a read-only mark off the old file, which could
    // otherwise refuse to be overwritten.
    if (existed && XlFileSetAttr(dest, faArchive) != 0)
        RaiseRead(esError | errAttributes, FormatLastSystemError());
    std::unique_ptr<TWriteFileStream> file;
    try {
        file = std::make_unique<TWriteFileStream>(dest, true, wmSequentialScan);
    } catch (const Exception &e) {
        RaiseRead(esError | errCreate, e.Message());
    }
    // Made private: a new file gets the mode the entry allows.
    if (!existed)
        (void)::fchmod(file->Handle(),
                       NewFileMode(pkHeader.UnixMode, ProcessFileUmask(), false, TNewFileForm::nfRestored));
    QString sysErr;
    int number = RunEntry(pkHeader, file.get(), nullptr, true, sysErr);
    try {
        file.reset();
    } catch (const std::exception &e) {
        if (!number) {
            number = errWrite;
            sysErr = QString::fromUtf8(e.what());
        }
    }
    if (number) {
        // True when the destination was at fault, false when the archive or its data was.
        FErrorFlag = number == errWrite || number == errDiskFull;
        RaiseRead(esError | number, sysErr);
    }
    // Runs after the stream is closed, so that no late write moves the timestamp set there.
    FinishExtractedFile(pkHeader, DestFilename, ResetArchiveBit);
}

// Sets time, then attributes. Failures are thrown as warnings because the content is already
// complete; a failed timestamp leaves the attributes unset.
void TZipRead::FinishExtractedFile(const TPkHeader &pkHeader, const QString &DestFilename, bool ResetArchiveBit)
{
    const QString dest = MakeLongPath(DestFilename);
    // The UTC time of the extra fields before the local DOS one.
    const int r = pkHeader.HasUnixTime
                      ? SetLastWriteFileTime(dest, UnixTimeToFileTime(pkHeader.UnixTime), false)
                      : XlSetFileDate(dest, static_cast<int>(pkHeader.TimeStamp), true);
    if (r)
        throw EZipError(SafeFormat(Tr("Error setting timestamps of \"%s\""), {DestFilename}),
                        esWarning | errTimeStamp, FormatSystemError(static_cast<std::uint32_t>(r)));
    // The target is a plain file, so folder and volume label bits are dropped. With
    // ResetArchiveBit, 0x21 (archive, read-only) becomes 0x01.
    int attr = pkHeader.Attr & ~faDirectory & ~faVolumeID;
    if (ResetArchiveBit)
        attr &= ~faArchive;
    if (int r = XlFileSetAttr(dest, attr))
        throw EZipError(SafeFormat(Tr("Error setting attributes of \"%s\""), {DestFilename}),
                        esWarning | errAttributes, FormatSystemError(static_cast<std::uint32_t>(r)));
}

// Rejects a bad index, or an encrypted entry without a password, before the other overload touches
// an existing destination file.
void TZipRead::ExtractToFile(int Index, const QString &DestFilename, bool ResetArchiveBit)
{
    if (Index < 0 || Index >= Count())
        RaiseRead(esError | errRead, QString());
    const TPkHeader h = FileList.Header(Index);
    if ((h.GpFlag & PkFlagEncrypted) && !FEncrypt)
        RaiseRead(esError | errDecrypt, QString());
    ExtractToFile(h, DestFilename, ResetArchiveBit);
}

// Returns the path created below DestDir. The entry name is checked before it is joined, since one
// like "../x" would lead out of the folder. Folder entries just create the directory.
QString TZipRead::ExtractToDir(int Index, const QString &DestDir, bool ResetArchiveBit)
{
    const QString name = Filename(Index);
    if (!IsSafeEntryName(name))
        throw EZipError(SafeFormat(Tr("Entry \"%s\" would be written outside the destination folder"), {name}),
                        esError | errExtract);
    const QString dest = JoinPath(DestDir, name);
    const TPkHeader h = FileList.Header(Index);
    if (h.IsDir) {
        if (!XlForceDirectories(dest))
            RaiseRead(esError | errCreateDir, FormatLastSystemError());
        return dest;
    }
    // An archive need not list a file's folder before the file, or at all.
    if (!XlForceDirectories(GetParentDir(dest)))
        RaiseRead(esError | errCreateDir, FormatLastSystemError());
    ExtractToFile(Index, dest, ResetArchiveBit);
    return dest;
}

// Returns false only for a bad index; other failures throw. No decryption is requested, unlike in
// ExtractToFile.
bool TZipRead::ExtractToStream(int Index, QIODevice *sDest)
{
    if (Index < 0 || Index >= Count())
        return false;
    QString sysErr;
    const int number = RunEntry(FileList.Header(Index), sDest, nullptr, false, sysErr);
    // Rewinds even after a failure, so sDest has to be seekable.
    sDest->seek(0);
    if (number)
        throw EZipError(SafeFormat(Tr("Error extracting from \"%s\""), {ZName}), esError | number, sysErr);
    return true;
}

bool TZipRead::ExtractToStream(const QString &Filename, QIODevice *sDest)
{
    const int index = IndexOf(Filename);
    return index >= 0 && ExtractToStream(index, sDest);
}

// Returns normally when the contents match; a difference is thrown as EZipError just like a
// failure.
void TZipRead::CompareToFile(const TPkHeader &pkHeader, const QString &RefFilename)
{
    const QString errText = Tr("Error comparing file from \"%s\" to \"%s\"");
    const QString shortName = QFileInfo(RefFilename).fileName();
    const QString ref = MakeLongPath(RefFilename);
    if (!XlFileExists(ref))
        throw EZipError(SafeFormat(errText, {ZName, shortName}), esError | errNotFound);
    std::uint32_t code = 0;
    std::unique_ptr<QIODevice> refStream = THandleStream::OpenRead(ref, code);
    if (!refStream)
        throw EZipError(SafeFormat(errText, {ZName, shortName}), esError | errCreate, FormatSystemError(code));
    QString sysErr;
    const int number = RunEntry(pkHeader, nullptr, refStream.get(), true, sysErr);
    if (number) {
        // Tells the two apart: true means the file differs from the entry, false that the
        // comparison itself failed.
        FErrorFlag = number == errVerify || number == errContent || number == errSize;
        throw EZipError(SafeFormat(errText, {ZName, shortName}), esError | number, sysErr);
    }
}

// An index out of range returns without comparing and without an error.
void TZipRead::CompareToFile(int Index, const QString &DestFilename)
{
    if (Index >= 0 && Index < Count())
        CompareToFile(FileList.Header(Index), DestFilename);
}

void TZipRead::Cancel()
{
    if (ZipThread && !ZipThread->Done()) {
        // The pause is lifted first so that a paused thread can run on and notice the cancel.
        ZipThread->SetPaused(false);
        ZipThread->CancelThread();
    }
}

// Without a running thread the request is dropped, not remembered for the next entry.
void TZipRead::SetPaused(bool APaused)
{
    if (ZipThread && !ZipThread->Done())
        ZipThread->SetPaused(APaused);
}
