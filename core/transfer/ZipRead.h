// The zip archive reader: lists the entries of an archive from its central
// directory and extracts or compares single entries. Reads the archives of
// the suite (AES-encrypted, encrypted names, ZIP64, split) and ordinary zip
// archives with the methods stored and deflate (also behind a comment, and
// AES entries of other tools).
//
// Entry names are handed on in the internal form: "/" as separator, no
// trailing "/" for folders. Names are kept as the archive has them; only
// ExtractToDir places entries under a folder, and it refuses names that
// would leave it.
#pragma once

#include "core/transfer/Zip.h"

#include <optional>

class TZipReadThread;

class TZipRead : public TZip
{
public:
    // Opens ZipName for reading; raises EZipError "Error opening "%s"" (rsOpen).
    // An empty Password means no decryption.
    TZipRead(const QString &ZipName, const QByteArray &Password, int AKeyMode, int ABufSize);
    // Reads an archive in memory (one file, not split); ZipName names it in
    // messages.
    TZipRead(const QByteArray &AData, const QString &ZipName, const QByteArray &Password, int AKeyMode,
             int ABufSize);
    ~TZipRead() override;

    void ClearFileList();
    // Fills the entry list from the central directory; raises EZipError on a
    // damaged archive.
    void ReadDirectory(const TDirStat &Callback = nullptr);

    // The entry name, "" out of range.
    QString Filename(int Index) const;
    bool IsEncrypted(int Index) const;
    // The entry's record (made anew at each call), nothing out of range.
    std::optional<TPkHeader> Header(int Index) const;
    // Index of the entry named Name, -1 when there is none.
    int IndexOf(const QString &Name) const;

    // Writes the entry's data to DestFilename and gives it the entry's time
    // and attributes (without archive bit when ResetArchiveBit).
    void ExtractToFile(const TPkHeader &pkHeader, const QString &DestFilename, bool ResetArchiveBit);
    void ExtractToFile(int Index, const QString &DestFilename, bool ResetArchiveBit);
    // Gives the file DestFilename, holding the entry's data, the entry's
    // time and attributes as ExtractToFile does (raises a warning).
    void FinishExtractedFile(const TPkHeader &pkHeader, const QString &DestFilename, bool ResetArchiveBit);
    // Extracts the entry below DestDir (folders are created); raises
    // EZipError for a name that is absolute or has a ".." component.
    // Returns the path written.
    QString ExtractToDir(int Index, const QString &DestDir, bool ResetArchiveBit);
    // Writes the entry's data into sDest and rewinds it; false for an index
    // out of range or an unknown name. Encrypted entries raise (rsDecrypt).
    bool ExtractToStream(int Index, QIODevice *sDest);
    bool ExtractToStream(const QString &Filename, QIODevice *sDest);

    // Compares the entry's data with the file; raises on a difference.
    void CompareToFile(const TPkHeader &pkHeader, const QString &RefFilename);
    void CompareToFile(int Index, const QString &DestFilename);

    // Cancels the running extraction or comparison.
    void Cancel();
    // Pauses or resumes it.
    void SetPaused(bool APaused);
    void SetOnReadDirStatus(TGetNumStrProc AEvent) { FOnReadDirStatus = std::move(AEvent); }

private:
    // Reads the entry's data into ADest, or compares it with ARef: 0 or the
    // number with ASysErrMsg.
    int RunEntry(const TPkHeader &AHeader, QIODevice *ADest, QIODevice *ARef, bool ADecrypt, QString &ASysErrMsg);
    [[noreturn]] void RaiseRead(int ACode, const QString &ASysErrMsg);

    TZipReadThread *ZipThread = nullptr;
    TGetNumStrProc FOnReadDirStatus;
    qint64 bod = 0;
};
