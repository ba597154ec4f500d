// The FTP transfer threads: one file moved between the local disk and the
// server in the forms of the copy engine (plain, the gzip variant with or
// without encryption, a single encrypted file, a single-file zip). They are
// workers of core/transfer/ExtFileTools.h: created by the run, started,
// waited for with WaitUntilDone, paused, cancelled (128), abandoned and never
// killed past the copy time-out; results through ErrorWord() (the operation
// bits below ORed into a failure) and SysErrMsg(), the client's reason
// through its IndyError().
//
// A thread borrows the run's client and its one libcurl handle for the time
// of its transfer: the owner makes no call on the client until the thread is
// done. Cancelling only sets the thread's flag, which the transfer reads in
// the worker thread. A thread left behind after the copy time-out may still
// hold the client; it keeps it alive through its shared pointer, and the
// owner opens a new connection instead of using that one again.
//
// Data that must be complete before the next step is staged in memory up to
// the thresholds of ExtFileTools.h, else in a per-process file
// ("gzip.vx<pid>-XXXXXX.tmp" ...) of the client's TempDir(), deleted on every
// path.
#pragma once

#include "core/transfer/ZipThreads.h"
#include "net/FtpUtils.h"

#include <QString>

#include <cstdint>
#include <memory>

// Uploads a local file into the client's current remote folder. Options:
// coCompress (gzip variant; with coZipCompress the zip entry is deflated),
// coZipCompress (single-file zip), coVerify (downloaded again and compared;
// not after a zip). An encryption object gives the gzip variant encrypted,
// a single encrypted file without coCompress, or an AES zip entry.
// Operation bits: zip 0x4000, gzip 0x2000, encrypted 0x5000, plain 0x1000.
class TWriteFtpThread : public TZipDataThread<TGZipThread>
{
public:
    // ADestDir: the remote folder the upload belongs to (entered again when
    // the connection was lost); ADestName: the remote name.
    TWriteFtpThread(std::shared_ptr<TExtFtp> AFtp, const QString &ASourceName, const QString &ADestDir,
                    const QString &ADestName, std::shared_ptr<TEncryption> AEncryption, TCopyOptions AOptions,
                    int ABufSize, Priority APriority = InheritPriority);
    ~TWriteFtpThread() override;

    // The cancel flag, then up to 200 ms for the aborted upload to end.
    void CancelThread() override;

    // Bytes uploaded; the source's size for a zip. Read once done.
    qint64 DestSize() const { return FFileSize; }
    // Bytes the server was sent (the packed form, the zip); -1 when nothing
    // went up whole. Read once done.
    qint64 SentSize() const { return FSent; }
    // The data goes after the empty file ADestName the owner made (APPE),
    // so a mode given to it holds before any data arrives. Where the server
    // refuses APPE the data replaces the file (STOR) and AppendRefused()
    // tells it once done: a mode set before may be lost.
    void SetAppendToEmpty(bool Append) { FAppend = Append; }
    bool AppendRefused() const { return FAppendRefused; }

protected:
    void Execute() override;

private:
    int UploadFile();
    int UploadZip();
    // Sends AStream under DestName; with AReconnect the destination folder
    // is entered again first when the connection was lost (282).
    int Send(QIODevice *AStream, bool AReconnect);
    int VerifyUpload(QIODevice *ASent);

    std::shared_ptr<TExtFtp> FFtp;
    bool FZipCompress;
    QString FDestDir;
    qint64 FFileSize = 0;
    qint64 FMoved = 0; // bytes of the transfer in progress
    qint64 FSent = -1;
    bool FAppend = false;
    bool FAppendRefused = false;
};

// Downloads a remote file of the client's current folder into a local file,
// unpacking and decrypting it as its form says. The local file is created
// (an existing one only with FOverwrite); the caller sets its time stamps
// (from ModTime() or the listing) and removes it after a failure.
// Operation bits: zip 0x4000, gzip 0x3000, otherwise 0x1000.
class TReadFtpThread : public TZipDataThread<TGUnZipThread>
{
public:
    // ASourceName: the remote name; AFileSize: its listed size (progress and
    // staging). ACompress: a gzip file; AZipCompress: a single-file zip;
    // AEncryption for encrypted files (nullptr: none).
    TReadFtpThread(std::shared_ptr<TExtFtp> AFtp, const QString &ASourceName, const QString &ADestName,
                   qint64 AFileSize, std::shared_ptr<TEncryption> AEncryption, bool ACompress, bool AZipCompress,
                   int ABufSize, Priority APriority = InheritPriority);
    ~TReadFtpThread() override;

    // The file's time as stored in its own header (gzip, encrypted file or
    // zip entry) as Unix time, before 1970 too (a zip entry); 0 when it has
    // none. Read once done.
    std::int64_t ModTime() const { return FModTime; }
    // The file's own name as its copy holds it (gzip header, zip entry);
    // "" when it holds none. Read once done.
    QString OwnName() const { return FOwnName; }
    // The remote size the thread was given.
    qint64 FileSize() const { return FFileSize; }
    // The bytes the remote file must bring: AFileSize unless set here; -1
    // where the caller knows none (the client asks the server). A download
    // of another size fails.
    void SetWholeSize(qint64 Size) { FWholeSize = Size; }

    // The form of the file is told from its bytes (core/transfer/CopyForms.h)
    // instead of the flags given: a copy in one of the run's forms is unpacked
    // or decrypted (an encrypted one without encryption object fails as a
    // wrong password), a damaged copy fails as a corrupt file with the damage
    // as its system error text, and any other file is taken as it is stored.
    // A comparison then takes AKeptReference as the file to compare with.
    // AFormName is the name the copy has once the server's escapes are
    // undone (the listed name when empty): a single-file zip holds its
    // entry under that name.
    void TellFormByContent(const QString &AKeptReference = QString(), const QString &AFormName = QString())
    {
        FTellForm = true;
        FKeptReference = AKeptReference;
        FFormName = AFormName;
    }
    // Told by content: the file was taken as it is stored; Ambiguous: it
    // might be a copy; NoStart: it holds not even the start of the form its
    // name gives. Read once done.
    bool KeptAsStored() const { return FKeptAsStored; }
    bool Ambiguous() const { return FAmbiguous; }
    bool NoStart() const { return FNoStart; }
    // Told by content: the file was a whole encrypted copy of the run.
    bool WholeEncrypted() const { return FWholeEncrypted; }

protected:
    void Execute() override;

    // AWork with the thread's progress and cancel state hooked to the client.
    int RunHooked(int (TReadFtpThread::*AWork)());
    int DownloadFile();
    int CompareFile();
    int CompareByForm();
    // The data of the gzip file in AStage (at its start) into ADest.
    int UnpackGz(QIODevice *AStage, QIODevice *ADest);
    // Fill of SourceName into ADest, announced as acFtpRead.
    int Receive(QIODevice *ADest);
    // The file in AStage (whole) into ADest by its form, told from its bytes.
    int UnpackByForm(QIODevice *AStage, QIODevice *ADest, bool ACompare);
    // The decryption of a single encrypted file in AStage into ADest.
    int DecryptStage(QIODevice *AStage, QIODevice *ADest);

    std::shared_ptr<TExtFtp> FFtp;
    std::int64_t FModTime = 0;
    QString FOwnName;
    bool FZipCompress;
    qint64 FFileSize;
    qint64 FWholeSize;
    qint64 FMoved = 0; // bytes of the transfer in progress
    bool FTellForm = false;
    QString FKeptReference;
    QString FFormName;
    bool FKeptAsStored = false;
    bool FAmbiguous = false;
    bool FNoStart = false;
    bool FWholeEncrypted = false;
};

// Compares a remote backup file (ASourceName) with a local file (ADestName)
// after unpacking and decrypting it: 0 equal, 277 other size, 286 other
// content, 267 wrong password, 128 cancelled, with the operation bits of
// TReadFtpThread.
class TCompareFtpThread : public TReadFtpThread
{
public:
    using TReadFtpThread::TReadFtpThread;

protected:
    void Execute() override;
};
