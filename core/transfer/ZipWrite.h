// The zip archive writer: files, folders and streams go into one archive,
// optionally AES-encrypted (WinZip AE-1/AE-2), with encrypted entry names,
// ZIP64 where sizes, offsets or counts need it, and split into volumes of a
// fixed size ("name.z01", "name.z02" ... and "name.zip" last).
//
// Use: create, add entries one at a time, WriteDirectory, optionally
// Verify, then free (or DeleteZipFile / RenameZipFile). Every failure
// raises EZipError; an entry that failed is cut off the archive again
// (unless the disk was full) and the archive stays usable.
#pragma once

#include "core/fs/FileUtils.h"
#include "core/transfer/Zip.h"
#include "core/transfer/ZLibEx.h"
#include "core/transfer/ZipPrefetch.h"

#include <QStringList>

#include <sys/stat.h>

class TZipThread;

class TZipWrite : public TZip
{
public:
    // Creates ZipName (replacing a file of that name). AMaxSize: volume size,
    // 0 = one file. Entry names are paths relative to BasicDirectory.
    // Raises EZipError "Error creating "%s"" (rsCreate).
    TZipWrite(const QString &ZipName, const QString &BasicDirectory, qint64 AMaxSize, const QByteArray &Password,
              int AKeyMode, int ABufSize);
    TZipWrite(const QString &ZipName, const QString &BasicDirectory, const QByteArray &Password, int AKeyMode,
              int ABufSize);
    ~TZipWrite() override;

    // Adds the file SourceName under the entry name FileName (forms without
    // FileName: its path relative to the base folder; forms without
    // FileData: the file's own). ARatio: compressed per mille of the
    // uncompressed size, -1 when not compressed or not smaller.
    void AddFile(const QString &SourceName, const QString &FileName, const TWin32FindData &FileData, int &ARatio,
                 bool ACompress);
    void AddFile(const QString &SourceName, const QString &FileName, int &ARatio, bool ACompress);
    void AddFile(const QString &SourceName, const QString &FileName, bool ACompress);
    void AddFile(const QString &SourceName, int &ARatio, bool ACompress);
    void AddFile(const QString &SourceName, bool ACompress);
    void AddFile(const QString &SourceName, const TWin32FindData &FileData, bool ACompress);
    // Reads SourceName (a snapshot path, for example) but names the entry
    // after FilePath relative to the base folder.
    void AddFileFrom(const QString &SourceName, const QString &FilePath, const TWin32FindData &FileData,
                     int &ARatio, bool ACompress);
    // Adds the files of Directory matching one of the ";"-separated masks of
    // Filter as SubDir/name, compressed. Count += files added; a file that
    // fails adds "name: " and its system text (else its message) to ErrList
    // (may be null) and the scan goes on.
    void AddFiles(const QString &Directory, const QString &Filter, const QString &SubDir, int &Count,
                  QStringList *ErrList);
    // Adds the rest of ASource as the entry AName (never encrypted; time now,
    // attributes archive).
    void AddStream(QIODevice *ASource, const QString &AName, bool ACompress);
    // Adds a folder entry; nothing when the folder does not exist or is the
    // base folder.
    void AddDir(const QString &DirName);
    // Removes the last entry when it is a folder and returns its name; "".
    QString RemLastDir();

    // Central directory, ZIP64 records when needed, end record.
    void WriteDirectory();
    // Reads every entry back; raises on the first bad one.
    void Verify();

    // Close the archive and delete or rename it with all its volumes; only
    // destruction may follow.
    void DeleteZipFile();
    void RenameZipFile(const QString &NewName);

    // Starts the next volume: 0, 7 (stopped at a full disk), 31 (failure).
    int NewSegment();
    // A split archive has no room for ASpace more bytes in this volume.
    bool CheckSegment(qint64 ASpace) const;

    // Cancel, pause or resume the running entry.
    void Cancel();
    void Suspend();
    void Resume();

    void SetEncryptNames(bool Value) { FEncNames = Value && FEncrypt; }
    void SetOnVerifyProgress(TFileProgressEvent AEvent) { FOnVerifyProgress = std::move(AEvent); }
    void SetOnFullDisk(TConfirmEvent AEvent) { FOnFullDisk = std::move(AEvent); }
    void SetCompLevel(TZCompressionLevel ALevel) { FCompLevel = ALevel; }

private:
    struct TEntrySource
    {
        QString FileName;          // a file to read
        QIODevice *Stream = nullptr; // or the rest of a stream
    };

    // Writes one entry; 0 or the number with ASysErrMsg.
    // ATime: the last write of the source (UTC).
    int WriteEntry(const TEntrySource &ASource, const QString &AName, const FILETIME &ATime, std::uint16_t AAttr,
                   qint64 ASize, bool ACompress, bool AEncrypt, int &ARatio, QString &ASysErrMsg);
    // The entry data of ASource made ahead by the workers, when it was made
    // with these settings from the file as it is now. Starts the workers at
    // the second file of one folder.
    bool TakePrepared(const TEntrySource &ASource, qint64 ASize, bool ACompress, bool AEncrypt,
                      TZipPrefetch::TEntryData &AEntry);
    // Runs AThread (moving ASize bytes) to its end; 0 or its number.
    int RunThread(TZipThread &AThread, qint64 ASize, QString &ASysErrMsg);
    // Copies AStage (from its start) into the volumes.
    int CopyToVolumes(QIODevice *AStage, qint64 ASize, QString &ASysErrMsg);
    void WriteArchive(const QByteArray &Data);
    // Cuts the archive back to AOffset of volume ASegment.
    void CutBack(qint64 AOffset, int ASegment);
    [[noreturn]] void RaiseAdd(const char *AText, int ANumber, const QString &ASysErrMsg);

    TFileProgressEvent FOnVerifyProgress;
    TConfirmEvent FOnFullDisk;
    TZipThread *ZipThread = nullptr;
    std::unique_ptr<TZipPrefetch> FPrefetch;
    QByteArray FPrefetchKey; // the settings FPrefetch makes entries with
    QString FLastFolder;     // of the last file added
    QString FLastSysErrMsg; // of the last failed NewSegment
    bool FCanceled = false;
    qint64 fMaxSize = 0;
    TZCompressionLevel FCompLevel = zcDefault;
    // What every entry's mode allows: the archive, made private, gets it
    // once its directory is written (SetArchiveMode).
    mode_t FArchiveMode = S_IRWXU | S_IRWXG | S_IRWXO;
    void SetArchiveMode();
};
