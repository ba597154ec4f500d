// The workers that move zip entry data: writing, verifying, extracting and
// comparing entries of archives, the single-file zip (writing, verifying,
// extracting), and the comparison of a backup copy (plain, gzip, encrypted
// or single-file zip) with the file it was made from.
//
// Result numbers and error words as in core/text/FileErrors.h; every zip thread
// carries the zip operation bits, TUnZipThread those of gunzip.
#pragma once

#include "core/transfer/GZipThread.h"
#include "core/transfer/ZipRecords.h"

#include <QIODevice>
#include <QString>

#include <cstdint>
#include <memory>

class TEncryption;
class TFolderHandle;

// The entry-data operations, shared by every worker that reads or writes
// zip entries (Base is TCopyThread or one of its descendants).
template <class Base>
class TZipDataThread : public Base
{
public:
    using Base::Base;

    // The speed-limit flag of the entry data loops.
    bool FSpeedLimit = true;

    // Does the work in the calling thread (for entries so small that a
    // thread of their own costs more than the work).
    void RunInCaller() { this->run(); }

protected:
    // Writes the entry data of ASource (from its position to its end) into
    // ADest at its position: stored, deflated, or the AE stream of the
    // deflated data when an encryption object is set (an empty source is
    // encrypted as it is). CTotal := bytes written.
    int WriteZipData(QIODevice *ASource, QIODevice *ADest, bool ACompress);
    // Extracts the entry described by AInfo from ASource (at its data) into
    // ADest (nullptr: only checks).
    int ExtractZipData(QIODevice *ASource, QIODevice *ADest, const TZipFileInfo &AInfo);
    // The single entry at the position of ASource: local header, then the
    // data into ADest. AUnixTime: the entry's time; AName (where given):
    // its name.
    int UnzipDataEx(QIODevice *ASource, QIODevice *ADest, std::int64_t &AUnixTime, QString *AName = nullptr);
    int UnzipData(QIODevice *ASource, QIODevice *ADest);

    // The single-file zip of the open source into the open destination.
    int ZipFile(bool ACompress);
    // Reads the written single-file zip back.
    int VerifyZipFile();
    // The whole single-file zip of the backup worker: open, write (deflated
    // with FCompress), give it the source's time stamps and attributes, and
    // verify it with FVerify.
    int WriteSingleFileZip();
};

// Base of the archive workers.
class TZipThread : public TZipDataThread<TGZipThread>
{
public:
    TZipThread(const QString &ASourceName, std::shared_ptr<TEncryption> AEncryption, bool ASpeedLimit,
               int ABufSize, QThread::Priority APriority, TFileProgressEvent AOnProgress);
};

// Writes one entry's data into the archive stream at its position; without
// archive stream it only reads the source for its CRC.
class TZipWriteThread : public TZipThread
{
public:
    TZipWriteThread(const QString &AFileName, std::shared_ptr<TEncryption> AEncryption, QIODevice *ZStream,
                    bool ACompress, bool ASpeedLimit, int ABufSize, QThread::Priority APriority,
                    TFileProgressEvent AOnProgress);
    // Reads the rest of ASource (the caller's) instead of a file.
    TZipWriteThread(QIODevice *ASource, std::shared_ptr<TEncryption> AEncryption,
                    QIODevice *ZStream, bool ACompress, bool ASpeedLimit, int ABufSize, QThread::Priority APriority,
                    TFileProgressEvent AOnProgress);

protected:
    void Execute() override;

private:
    QIODevice *FZStream;
    QIODevice *FSource = nullptr;
};

// Checks one entry's data (CRC, or the authentication code when encrypted).
class TZipVerifyThread : public TZipThread
{
public:
    TZipVerifyThread(std::shared_ptr<TEncryption> AEncryption, std::uint32_t ACrc, QIODevice *ZStream,
                     qint64 ALength, qint64 USize, bool ACompress, bool ASpeedLimit, int ABufSize,
                     QThread::Priority APriority, TFileProgressEvent AOnProgress);

protected:
    void Execute() override;

private:
    QIODevice *FZStream;
    qint64 FLength;
    qint64 FSize;
};

// Extracts the single entry of a zip file to a file.
class TUnZipThread : public TZipDataThread<TCopyThread>
{
public:
    TUnZipThread(const QString &ASourceName, const QString &ADestName, std::shared_ptr<TEncryption> AEncryption,
                 int ABufSize, QThread::Priority APriority = QThread::InheritPriority);

protected:
    void Execute() override;
};

// Extracts one entry of an archive into a file or a stream.
class TZipReadThread : public TZipDataThread<TCopyThread>
{
public:
    // ZStream at the entry data; the destination file is created.
    TZipReadThread(QIODevice *ZStream, const QString &AFileName, std::shared_ptr<TEncryption> AEncryption,
                   const TZipFileInfo &AZipInfo, bool ASpeedLimit, int ABufSize, QThread::Priority APriority,
                   TFileProgressEvent AOnProgress);
    // ZStream at the entry data; writes into ADest.
    TZipReadThread(QIODevice *ZStream, QIODevice *ADest, std::shared_ptr<TEncryption> AEncryption,
                   const TZipFileInfo &AZipInfo, bool ASpeedLimit, int ABufSize, QThread::Priority APriority,
                   TFileProgressEvent AOnProgress);
    // ZStream at the local header; no encryption.
    TZipReadThread(QIODevice *ZStream, QIODevice *ADest, bool ASpeedLimit, int ABufSize,
                   QThread::Priority APriority, TFileProgressEvent AOnProgress);

    const TZipFileInfo &ZipInfo() const { return FZipInfo; }

protected:
    void Execute() override;

    QIODevice *FZStream;
    QIODevice *FDest;
    TZipFileInfo FZipInfo;
    bool RdLocalHeader = false;
};

// Compares one entry of an archive with a reference file or stream.
class TZipCompareThread : public TZipReadThread
{
public:
    using TZipReadThread::TZipReadThread;

protected:
    void Execute() override;
};

// Compares a backup copy with the file it was made from (the reference).
class TCompareThread : public TZipDataThread<TGUnZipThread>
{
public:
    TCompareThread(const QString &AVerifyName, const QString &ARefName, std::shared_ptr<TEncryption> AEncryption,
                   bool ACompress, bool AZipCompress, int ABufSize,
                   QThread::Priority APriority = QThread::InheritPriority);

    // The copy and the reference are opened by their last name parts in
    // these open folders, the folders of their full names (each may be
    // nullptr: by the full name), so that the kernel walks no path per
    // file; the full names still name them in errors.
    void SetFolders(std::shared_ptr<const TFolderHandle> CopyFolder, std::shared_ptr<const TFolderHandle> RefFolder);

protected:
    void Execute() override;

private:
    bool FZipCompress;
    std::shared_ptr<const TFolderHandle> FCopyFolder;
    std::shared_ptr<const TFolderHandle> FRefFolder;
};
