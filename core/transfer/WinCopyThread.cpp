/*
 * Translates a set of copy options into member flags and runs the one job they select. The
 * constructor for file names and Renew both go through TakeFileOptions, which includes
 * TakeOptions; the TFileData constructor calls TakeOptions alone and sets two more fields itself.
 * Execute later reads the flags and passes a single result code to Finish.
 */
#include "core/transfer/WinCopyThread.h"

#include "core/text/FileErrors.h"

// The tests run in the same order as the branches of Execute, so the bits match the job done:
// compression with encryption gives eoGZip, not eoEncrypt.
int CopyOperationBits(bool AZipCompress, bool ACompress, bool AEncrypted)
{
    if (AZipCompress)
        return eoZip;
    if (ACompress)
        return eoGZip;
    return AEncrypted ? eoEncrypt : eoCopy;
}

TWinCopyThread::TWinCopyThread(const QString &ASourceName, const QString &ADestName,
                               std::shared_ptr<TEncryption> AEncryption, TCopyOptions AOptions, int ABufSize,
                               Priority APriority)
    : TZipDataThread<TGZipThread>(ASourceName, ADestName, std::move(AEncryption), ABufSize, APriority)
{
    TakeFileOptions(AOptions);
}

void TWinCopyThread::Renew(const QString &ASourceName, const QString &ADestName,
                           std::shared_ptr<TEncryption> AEncryption, TCopyOptions AOptions, int ABufSize)
{
    // The reset comes first, so that the options taken below land on the renewed state.
    ResetGZip(ASourceName, ADestName, std::move(AEncryption), ABufSize);
    FSpeedLimit = true;
    FZipCompress = false;
    TakeFileOptions(AOptions);
}

void TWinCopyThread::TakeFileOptions(TCopyOptions AOptions)
{
    TakeOptions(AOptions);
    FVerify = AOptions.Contains(coVerify);
    FCopyStorage = AOptions.Contains(coStorage);
    FCopyAltStreams = AOptions.Contains(coAltStreams);
    FCopyAcl = AOptions.Contains(coPermissions);
    FCopyAttr = AOptions.Contains(coAttributes);
    FResetArchive = AOptions.Contains(coResetArchive);
    // Only the verification of a plain copy reads its CRC.
    FKeepCrc = FVerify;
}

void TWinCopyThread::TakeOptions(TCopyOptions AOptions)
{
    FCompress = AOptions.Contains(coCompress);
    FZipCompress = AOptions.Contains(coZipCompress);
    FOverwrite = AOptions.Contains(coOverwrite);
    FCopyTimeStamp = AOptions.Contains(coTimeStamp);
    FCopyCrTm = AOptions.Contains(coCreationTime);
    FCheckTime = AOptions.Contains(coCheckTime);
    SetNoWriteCache(AOptions.Contains(coNoCache));
    // This has to stay last: it reads the two compression flags set above, and FCrypting, which
    // the base class must already have received.
    FErrFlag = CopyOperationBits(FZipCompress, FCompress, FCrypting != nullptr);
}

TWinCopyThread::TWinCopyThread(const TFileData &ASource, const QString &ADestName,
                               std::shared_ptr<TEncryption> AEncryption, TCopyOptions AOptions, Priority APriority)
    : TZipDataThread<TGZipThread>(ASource, ADestName, std::move(AEncryption), APriority)
{
    // FVerify and the other file options are not taken from AOptions here.
    TakeOptions(AOptions);
    FCopyAttr = true;
    FKeepCrc = false;
}

void TWinCopyThread::Execute()
{
    // Data that is read back must have reached the device.
    if (FVerify)
        SetNoWriteCache(true);
    int result;
    if (FZipCompress) {
        result = ZipSingleFile();
    } else if (FCompress) {
        result = GZipFile();
        // Verification runs only after a result of 0, and its own result then replaces that 0, so
        // a failed check reaches Finish like a failed copy.
        if (!result && FVerify)
            result = VerifyGzFile();
    } else if (FCrypting) {
        result = EncryptFile();
        if (!result && FVerify)
            result = VerifyEncryptedFile();
    } else {
        result = CopyPlainFile();
        if (!result && FVerify)
            result = VerifyCopy();
    }
    Finish(result);
}

int TWinCopyThread::ZipSingleFile()
{
    return WriteSingleFileZip();
}
