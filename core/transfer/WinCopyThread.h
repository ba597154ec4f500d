// The backup worker: writes one file of a backup that stores files one by
// one, in the first form its options ask for: a single-file zip, a gzip
// file (encrypted when an encryption object is given), a single encrypted
// file, or a plain copy; each verified afterwards with coVerify. The owner
// chooses the destination name with its extension.
#pragma once

#include "core/transfer/ZipThreads.h"

// The operation bits of a backup copy in the form its options ask for:
// zip, gzip, encrypted or plain copy (eoZip ... eoCopy).
int CopyOperationBits(bool AZipCompress, bool ACompress, bool AEncrypted);

class TWinCopyThread : public TZipDataThread<TGZipThread>
{
    Q_OBJECT

public:
    // Every option field is set from AOptions (on or off); the operation
    // bits of the result follow the form: zip, gzip, encrypt or copy.
    TWinCopyThread(const QString &ASourceName, const QString &ADestName, std::shared_ptr<TEncryption> AEncryption,
                   TCopyOptions AOptions, int ABufSize, Priority APriority = InheritPriority);
    // Stream mode (see TCopyThread): only compression, zip, overwrite, time
    // stamps (with creation time and the future check) and write-through
    // are taken from AOptions; attributes are always set from ASource, and
    // nothing is verified.
    TWinCopyThread(const TFileData &ASource, const QString &ADestName, std::shared_ptr<TEncryption> AEncryption,
                   TCopyOptions AOptions, Priority APriority = InheritPriority);

    // A worker that ran in its owner's thread (RunHere) made anew for the
    // next file, as the first constructor makes it: nothing of the file
    // before (options, results, cancel, streams, lent buffers) stays. Saves
    // a thread object per file where a run copies many small files itself.
    void Renew(const QString &ASourceName, const QString &ADestName, std::shared_ptr<TEncryption> AEncryption,
               TCopyOptions AOptions, int ABufSize);

    bool FZipCompress = false;

protected:
    void Execute() override;
    // The options both constructors take from AOptions, and the error flag.
    void TakeOptions(TCopyOptions AOptions);
    // The options only the first constructor takes.
    void TakeFileOptions(TCopyOptions AOptions);
    // The single-file zip and its verification.
    virtual int ZipSingleFile();
};
