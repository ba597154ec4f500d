// The FTP transfer threads against the loopback server: every form of the
// copy engine uploaded (checked by outside tools on the served folder),
// downloaded and compared byte for byte; changed and shortened files, wrong
// passwords; where staging files live and that none is left; a cancel from
// the owner's thread in the middle of a transfer.
#include "tests/net/integration/FtpServerFixture.h"

#include "core/fs/StagingFiles.h"
#include "core/text/FileErrors.h"
#include "core/transfer/AesLib.h"
#include "net/ExtFtpCopyUtils.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <sys/time.h>

#include <algorithm>
#include <functional>

namespace {

// Drives the upload, download and compare threads against the loopback server and judges them by
// their error words, by the files in the served folder and by the commands the server recorded.
// One row of the form table decides the options, the file extension, the encryption and the
// outside check, so most tests loop over rows and leave the rest to the helpers. Progress
// observers look into the staging folder while a thread is at work, because its files are expected
// to be gone once it ends. The server has to be started before a client is connected.
constexpr int BufSize = 0x10000;
constexpr qint64 MiB = 1 << 20;
const QByteArray CryptPassword("ftp thread secret");
// An even second: a zip entry keeps the time in two-second steps.
constexpr std::uint32_t SourceTime = 1700000000;

enum class TForm { Plain, Gzip, GzipAes, Enc, Zip, ZipAes };

struct TFormInfo
{
    TForm Form;
    const char *Name;
    const char *Ext;
    // A zip row sets both Compress and ZipCompress. Upload turns each into its own option, while
    // Fetch passes Compress on only where ZipCompress is false.
    bool Compress, ZipCompress, Encrypted;
    // ReadFlag holds the operation bits expected in the error word of a failed download or
    // compare. A success is a bare 0, without them.
    int WriteFlag, ReadFlag;
};

// The order matters: tests take the plain row as Forms[0] and the gzip row as Forms[1].
const TFormInfo Forms[] = {
    {TForm::Plain, "plain", "", false, false, false, eoCopy, eoCopy},
    {TForm::Gzip, "gzip", ".gz", true, false, false, eoGZip, eoGUnzip},
    {TForm::GzipAes, "gzip AES", ".gze", true, false, true, eoGZip, eoGUnzip},
    {TForm::Enc, "encrypted file", ".enc", false, false, true, eoEncrypt, eoCopy},
    {TForm::Zip, "zip", ".zip", true, true, false, eoZip, eoZip},
    {TForm::ZipAes, "zip AES", ".zip", true, true, true, eoZip, eoZip},
};

// Data that deflates well but not to nothing, so large cases stay quick:
// text lines with noise, each mebibyte numbered.
QByteArray TestData(qint64 Size, unsigned Seed)
{
    // The offset is at most 3999 and eight bytes are taken, so the last byte read is 4006 and each
    // line gets its full 16 hex digits.
    const QByteArray Noise = vxtest::RandomBytes(4096, Seed);
    QByteArray Block;
    for (qint64 i = 0; Block.size() < MiB; ++i)
        Block += "line " + QByteArray::number(i) + " of the transfer test " + Noise.mid(int(i % 4000), 8).toHex() + '\n';
    QByteArray Data;
    Data.reserve(Size + MiB);
    // Whole blocks are added until Size is reached, then the surplus is cut. For 2 MiB the first
    // pass gives a little over 1 MiB and the second a little over 2 MiB; for 0 the loop does not
    // run and the result is empty. The number before each block makes the mebibytes differ, so a
    // lost or repeated one shows in a compare.
    for (qint64 n = 0; Data.size() < Size; ++n)
        Data += "block " + QByteArray::number(n) + '\n' + Block;
    Data.truncate(Size);
    return Data;
}

// Call it after the file is written, since writing sets a new time. A failed assertion returns
// from this helper alone: the failure is recorded, but the calling test goes on.
void SetModTime(const QString &File, std::uint32_t UnixTime)
{
    const timeval Times[2] = {{time_t(UnixTime), 0}, {time_t(UnixTime), 0}};
    ASSERT_EQ(::utimes(QFile::encodeName(File).constData(), Times), 0);
}

class FtpThreads : public FtpServerFixture
{
protected:
    void SetUp() override
    {
        FtpServerFixture::SetUp();
        // A folder apart from the sources and results in Tmp, so whatever AnyFiles finds here was
        // left by staging.
        Stage = Tmp.filePath("stage");
        QDir().mkpath(Stage);
    }

    std::shared_ptr<TExtFtp> Connect()
    {
        std::shared_ptr<TExtFtp> Ftp(MakeClient().release());
        Ftp->SetTempDir(Stage);
        // EXPECT, because ASSERT cannot be used in a function that returns a value. After a failed
        // login the caller still gets the client.
        EXPECT_TRUE(Ftp->DoConnect(1, true)) << Ftp->IndyError().toStdString();
        return Ftp;
    }

    // Makes a new object for each thread, so an upload and the read after it share nothing but the
    // password and the parameters. The 3 is the same one that CheckServed hands to the Python
    // decryption tool.
    static std::shared_ptr<TEncryption> Crypt(const QByteArray &Password = CryptPassword)
    {
        return std::make_shared<TEncryption>(Password, 3, BufSize);
    }

    // Starts T with Observer as its progress receiver and waits for it; its error word.
    static int Run(TCopyThread &T, TFileProgressEvent Observer = {})
    {
        // The receiver is set before Start, so the first progress call already reaches it. An
        // empty Observer is replaced by one that does nothing.
        T.SetOnProgress(Observer ? Observer : [](TFileAction, qint64, bool) {});
        T.Start();
        EXPECT_TRUE(T.WaitUntilDone(300000)) << "the thread did not end";
        return T.ErrorWord();
    }

    int Upload(const std::shared_ptr<TExtFtp> &Ftp, const TFormInfo &F, const QString &Local, const QString &Remote,
               bool Verify, qint64 *DestSize = nullptr, TFileProgressEvent Observer = {})
    {
        TCopyOptions Options;
        if (F.Compress)
            Options.Include(coCompress);
        if (F.ZipCompress)
            Options.Include(coZipCompress);
        if (Verify)
            Options.Include(coVerify);
        // The target is the client's current remote folder. T lives in this function, so its
        // results are read after Run has waited for it and before it goes out of scope.
        TWriteFtpThread T(Ftp, Local, Ftp->CurrentDir(), Remote, F.Encrypted ? Crypt() : nullptr, Options, BufSize);
        const int Error = Run(T, std::move(Observer));
        if (DestSize)
            *DestSize = T.DestSize();
        return Error;
    }

    // Serves the download and the compare thread alike, as both take the same constructor
    // arguments. Local is the file to write for the one and the file to compare with for the
    // other.
    template <class TThread>
    int Fetch(const std::shared_ptr<TExtFtp> &Ftp, const TFormInfo &F, const QString &Remote, const QString &Local,
              std::int64_t *ModTime = nullptr, const QByteArray &Password = CryptPassword,
              TFileProgressEvent Observer = {})
    {
        // The size comes from the served folder on disk, so a file shortened there is announced
        // with its new size. For a file that does not exist QFileInfo gives 0.
        TThread T(Ftp, Remote, Local, QFileInfo(Served(Remote)).size(), F.Encrypted ? Crypt(Password) : nullptr,
                  F.Compress && !F.ZipCompress, F.ZipCompress, BufSize);
        const int Error = Run(T, std::move(Observer));
        if (ModTime)
            *ModTime = T.ModTime();
        return Error;
    }

    // Staging files of this process in the stage folder.
    QStringList StagingFiles(const QString &Base = "*") const
    {
        // Matches names such as "gzip.", then the prefix of this process, then anything ending in
        // ".tmp". Files staged by another process do not match; AnyFiles is there for those.
        return QDir(Stage).entryList({Base + '.' + StagingProcessPrefix() + "*.tmp"}, QDir::Files);
    }
    // Takes every file whatever its name, hidden ones too, so it also finds leftovers that the
    // pattern in StagingFiles would miss.
    QStringList AnyFiles() const { return QDir(Stage).entryList(QDir::Files | QDir::Hidden | QDir::System); }

    // Checks the served file with outside tools.
    void CheckServed(const TFormInfo &F, const QString &Remote, const QString &Local, const QByteArray &Data)
    {
        const QString File = Served(Remote);
        const QString Out = Tmp.filePath("tool.out");
        // Without this the output of an earlier call could stand in for that of a tool that wrote
        // nothing.
        QFile::remove(Out);
        switch (F.Form) {
        case TForm::Plain:
            EXPECT_EQ(vxtest::RunTool("cmp", {Local, File}).ExitCode, 0);
            break;
        case TForm::Gzip:
            // The -t run checks the stored checksum and length; the -dc run unpacks to Out, so
            // that the content can be compared with the source as well.
            EXPECT_EQ(vxtest::RunTool("gzip", {"-t", File}).ExitCode, 0);
            EXPECT_EQ(vxtest::RunTool("gzip", {"-dc", File}, Out).ExitCode, 0);
            EXPECT_EQ(vxtest::RunTool("cmp", {Local, Out}).ExitCode, 0);
            break;
        case TForm::GzipAes:
            // Looks no further than the gzip magic and the deflate method byte; the encrypted
            // content is not unpacked here.
            EXPECT_TRUE(vxtest::ReadFile(File).startsWith("\x1f\x8b\x08"));
            break;
        case TForm::Enc: {
            const QByteArray Enc = vxtest::ReadFile(File);
            EXPECT_EQ(Enc.left(4).toHex(), "4b51455b");
            const QString Stream = Tmp.filePath("stream.ae");
            // The first ten bytes of the file, the four checked above among them, are cut off: the
            // tool gets the stream that follows them.
            vxtest::WriteFile(Stream, Enc.mid(10));
            auto Env = QProcessEnvironment::systemEnvironment();
            // Hex keeps the variable plain ASCII whatever bytes the password holds.
            Env.insert("VX_AE_PASSWORD_HEX", QString::fromLatin1(CryptPassword.toHex()));
            EXPECT_EQ(vxtest::RunTool("/usr/bin/python3",
                                      {vxtest::SourceDir() + "/tests/tools/ae_stream.py", "decrypt", "3", Stream, Out},
                                      QString(), Env)
                          .ExitCode,
                      0);
            EXPECT_EQ(vxtest::ReadFile(Out), Data);
            break;
        }
        case TForm::Zip:
            EXPECT_EQ(vxtest::RunTool("unzip", {"-t", File}).ExitCode, 0);
            // With -p unzip writes the entry's data and no messages, so Out can be compared byte
            // for byte.
            EXPECT_EQ(vxtest::RunTool("unzip", {"-p", File}, Out).ExitCode, 0);
            EXPECT_EQ(vxtest::RunTool("cmp", {Local, Out}).ExitCode, 0);
            break;
        case TForm::ZipAes:
            // The signature of a zip's local file header is all that is checked for this form.
            EXPECT_EQ(vxtest::ReadFile(File).left(4), QByteArray("PK\x03\x04"));
            break;
        }
    }

    // A verification downloads the file again, so the difference between a count before and one
    // after an upload tells whether it was verified.
    int Retrieved() const
    {
        int n = 0;
        for (const QString &Line : Received())
            n += Line.startsWith("RETR ");
        return n;
    }

    QString Stage;
};

} // namespace

// Each form up and down again: what the tools find on the server, what the
// threads report, and that the compare agrees.
TEST_F(FtpThreads, EveryFormGoesUpAndComesBackByteForByte)
{
    ASSERT_TRUE(StartServer());
    auto Ftp = Connect();
    unsigned Seed = 1;
    for (const TFormInfo &F : Forms)
        for (const qint64 Size : {qint64(0), 2 * MiB})
            for (const bool Verify : {false, true}) {
                SCOPED_TRACE(std::string(F.Name) + ", " + std::to_string(Size) + (Verify ? ", verified" : ""));
                const QByteArray Data = TestData(Size, Seed++);
                const QString Local = Tmp.filePath("source.bin");
                vxtest::WriteFile(Local, Data);
                SetModTime(Local, SourceTime);
                // Seed has already moved on: the first data comes from seed 1 and goes up as f2.
                // The number keeps the rounds apart, also for the two zip forms, which share an
                // extension.
                const QString Remote = QString("f%1%2").arg(Seed).arg(F.Ext);
                const int RetrBefore = Retrieved();
                qint64 DestSize = -1;
                ASSERT_EQ(Upload(Ftp, F, Local, Remote, Verify, &DestSize), 0) << Ftp->IndyError().toStdString();
                CheckServed(F, Remote, Local, Data);
                // For a zip the thread reports the size of the source, so 2 MiB gives 2097152
                // however small the archive is. For the other forms it is the size of the file on
                // the server.
                EXPECT_EQ(DestSize, F.ZipCompress ? Size : QFileInfo(Served(Remote)).size());
                // A zip is never verified after its upload.
                EXPECT_EQ(Retrieved() - RetrBefore, Verify && !F.ZipCompress ? 1 : 0);

                const QString Back = Tmp.filePath(QString("back%1.bin").arg(Seed));
                // Starts as 1, which is neither of the two values expected below, so a time that
                // was not set shows up.
                std::int64_t ModTime = 1;
                ASSERT_EQ(Fetch<TReadFtpThread>(Ftp, F, Remote, Back, &ModTime), 0) << Ftp->IndyError().toStdString();
                EXPECT_EQ(vxtest::ReadFile(Back), Data);
                // A plain download reports 0 as its time; the other five forms bring back the time
                // of the source file.
                EXPECT_EQ(ModTime, F.Form == TForm::Plain ? 0 : std::int64_t(SourceTime));
                EXPECT_EQ(Fetch<TCompareFtpThread>(Ftp, F, Remote, Local), 0) << Ftp->IndyError().toStdString();
            }
    EXPECT_TRUE(AnyFiles().isEmpty()) << AnyFiles().join(' ').toStdString();
}

// The compare finds a changed byte (286) and a shorter file (277), on either
// side; a wrong password is a decryption failure (11); the operation bits of
// the form are ORed in.
TEST_F(FtpThreads, ComparesAndDownloadsTellWhatIsWrong)
{
    ASSERT_TRUE(StartServer());
    auto Ftp = Connect();
    // This is 1060921 bytes, or 16 full buffers of 65536 and a last one of 12345, so the transfer
    // ends in a partly filled buffer.
    const QByteArray Data = TestData(MiB + 12345, 99);
    const QString Local = Tmp.filePath("source.bin");
    for (const TFormInfo &F : Forms) {
        SCOPED_TRACE(F.Name);
        vxtest::WriteFile(Local, Data);
        // Both zip forms use c.zip, so the second upload replaces the first. The plain round
        // leaves its file as c, the name the checks after the loop use.
        const QString Remote = QString("c%1").arg(F.Ext);
        ASSERT_EQ(Upload(Ftp, F, Local, Remote, false), 0);

        QByteArray Changed = Data;
        // Flipping one bit is sure to change the byte, and the length stays the same, so content
        // is the one difference. The byte is number 530460, in the ninth buffer, well past the
        // start.
        Changed[Changed.size() / 2] = char(Changed.at(Changed.size() / 2) ^ 0x20);
        vxtest::WriteFile(Local, Changed);
        EXPECT_EQ(Fetch<TCompareFtpThread>(Ftp, F, Remote, Local), (esError | errContent) | F.ReadFlag);
        vxtest::WriteFile(Local, Data.left(Data.size() - 1));
        EXPECT_EQ(Fetch<TCompareFtpThread>(Ftp, F, Remote, Local), (esError | errSize) | F.ReadFlag);
        EXPECT_EQ(Fetch<TCompareFtpThread>(Ftp, F, Remote, Tmp.filePath("missing")), rsNotFound | F.ReadFlag);

        if (F.Encrypted) {
            // Puts the right content back, so that the password is the one thing wrong in the two
            // calls below.
            vxtest::WriteFile(Local, Data);
            EXPECT_EQ(Fetch<TCompareFtpThread>(Ftp, F, Remote, Local, nullptr, "wrong password") & 0xFF, errDecrypt);
            const int Error = Fetch<TReadFtpThread>(Ftp, F, Remote, Tmp.filePath(QString("wrong%1").arg(F.Ext)),
                                                    nullptr, "wrong password");
            EXPECT_EQ(Error, rsDecrypt | F.ReadFlag);
        }
    }
    // The plain backup changed on the server.
    const TFormInfo &Plain = Forms[0];
    vxtest::WriteFile(Local, Data);
    QByteArray OnServer = Data;
    // The data begins with "block 0" and a line feed at index 7, so the X is sure to differ from
    // what it replaces.
    OnServer[7] = 'X';
    vxtest::WriteFile(Served("c"), OnServer);
    EXPECT_EQ(Fetch<TCompareFtpThread>(Ftp, Plain, "c", Local), (esError | errContent) | eoCopy);
    vxtest::WriteFile(Served("c"), Data.left(Data.size() - 100));
    EXPECT_EQ(Fetch<TCompareFtpThread>(Ftp, Plain, "c", Local), (esError | errSize) | eoCopy);
    // A file the server does not have.
    EXPECT_EQ(Fetch<TReadFtpThread>(Ftp, Plain, "none", Tmp.filePath("none")), TExtFtp::ftpReadFailed | eoCopy);
    EXPECT_TRUE(AnyFiles().isEmpty()) << AnyFiles().join(' ').toStdString();
}

// A large gzip file is staged in a file of this process in the client's
// temporary folder while it goes up and comes down; nothing stays there.
TEST_F(FtpThreads, LargeGzipFilesAreStagedOnDiskAndCleanedUp)
{
    ASSERT_TRUE(StartServer());
    auto Ftp = Connect();
    const TFormInfo &F = Forms[1];
    const QByteArray Data = TestData(60 * MiB, 5);
    const QString Local = Tmp.filePath("big.bin");
    vxtest::WriteFile(Local, Data);
    SetModTime(Local, SourceTime);
    QStringList DuringUpload, DuringVerify;
    auto Observe = [&](TFileAction Action, qint64 Count, bool) {
        // Each call with a negative count replaces the list, so the last of them decides what the
        // test sees.
        if (Action == acFtpWrite && Count < 0)
            DuringUpload = StagingFiles("gzip");
        // The read actions of an upload come from its verification, which stages the file it
        // fetches back under the name "compare".
        if (Action == acFtpRead && Count < 0)
            DuringVerify = StagingFiles("compare");
    };
    ASSERT_EQ(Upload(Ftp, F, Local, "big.bin.gz", true, nullptr, Observe), 0) << Ftp->IndyError().toStdString();
    EXPECT_EQ(DuringUpload.size(), 1);
    EXPECT_EQ(DuringVerify.size(), 1);
    EXPECT_TRUE(AnyFiles().isEmpty()) << AnyFiles().join(' ').toStdString();
    CheckServed(F, "big.bin.gz", Local, Data);

    QStringList DuringDownload;
    auto ObserveDown = [&](TFileAction Action, qint64 Count, bool) {
        // Looks while the file is being unpacked, when the downloaded gzip data has to be in its
        // staging file.
        if (Action == acUnCompress && Count < 0)
            DuringDownload = StagingFiles("gzip");
    };
    const QString Back = Tmp.filePath("back.bin");
    std::int64_t ModTime = 0;
    ASSERT_EQ(Fetch<TReadFtpThread>(Ftp, F, "big.bin.gz", Back, &ModTime, CryptPassword, ObserveDown), 0);
    EXPECT_EQ(DuringDownload.size(), 1);
    // The time can only have come through the gzip file, since Back is newly written.
    EXPECT_EQ(ModTime, SourceTime);
    EXPECT_EQ(vxtest::RunTool("cmp", {Local, Back}).ExitCode, 0);
    EXPECT_EQ(Fetch<TCompareFtpThread>(Ftp, F, "big.bin.gz", Local), 0);
    EXPECT_TRUE(AnyFiles().isEmpty()) << AnyFiles().join(' ').toStdString();
}

// The forms above the staging threshold of uploads: what goes up is staged
// in a file of this process (plain data only for the verification), the
// tools accept the served file, and no staging file stays.
TEST_F(FtpThreads, LargeFilesOfEveryFormGoUp)
{
    struct TCase
    {
        TForm Form;
        bool Verify;
        const char *StagedAs; // staging file while sending; nullptr: none at any time
    };
    const TCase Cases[] = {
        {TForm::Plain, false, nullptr}, {TForm::Plain, true, nullptr}, {TForm::Enc, false, "encrypt"},
        {TForm::GzipAes, false, "gzip"}, {TForm::Zip, false, "zip"},
    };
    ASSERT_TRUE(StartServer());
    auto Ftp = Connect();
    const QString Local = Tmp.filePath("big.bin");
    unsigned Seed = 40;
    for (const TCase &C : Cases) {
        // The result is used without a check for the end, so each form in Cases needs a row in
        // Forms.
        const TFormInfo &F = *std::find_if(std::begin(Forms), std::end(Forms),
                                           [&](const TFormInfo &I) { return I.Form == C.Form; });
        SCOPED_TRACE(std::string(F.Name) + (C.Verify ? ", verified" : ""));
        const QByteArray Data = TestData(60 * MiB, Seed++);
        vxtest::WriteFile(Local, Data);
        SetModTime(Local, SourceTime);
        // Declared inside the loop, so that nothing seen in one case counts for the next.
        QStringList Sending, DuringVerify, Seen;
        auto Observe = [&](TFileAction Action, qint64 Count, bool) {
            if (Action == acFtpWrite && Count < 0)
                Sending = StagingFiles(C.StagedAs ? C.StagedAs : "*");
            if (Action == acFtpRead && Count > 0)
                DuringVerify = StagingFiles("compare");
            // Gathered for the plain upload without verification alone: there no file may appear
            // at any moment, while the other cases do stage something.
            if (!C.StagedAs && !C.Verify)
                Seen += AnyFiles();
        };
        const QString Remote = QString("big%1%2").arg(Seed).arg(F.Ext);
        const int RetrBefore = Retrieved();
        qint64 DestSize = -1;
        ASSERT_EQ(Upload(Ftp, F, Local, Remote, C.Verify, &DestSize, Observe), 0) << Ftp->IndyError().toStdString();
        EXPECT_EQ(Sending.size(), C.StagedAs ? 1 : 0) << Sending.join(' ').toStdString();
        EXPECT_TRUE(Seen.isEmpty()) << Seen.join(' ').toStdString();
        EXPECT_EQ(DuringVerify.size(), C.Verify ? 1 : 0);
        EXPECT_EQ(Retrieved() - RetrBefore, C.Verify ? 1 : 0);
        EXPECT_EQ(DestSize, F.ZipCompress ? 60 * MiB : QFileInfo(Served(Remote)).size());
        EXPECT_TRUE(AnyFiles().isEmpty()) << AnyFiles().join(' ').toStdString();
        CheckServed(F, Remote, Local, Data);
        // Keeps the served files of 60 MiB from piling up over the cases.
        QFile::remove(Served(Remote));
    }
}

// Staging files go on every path: a server that refuses the upload, a
// cancel while packing. A plain upload without verification stages
// nothing; with verification the download goes to this process's compare
// file (over 1 MiB), which goes afterwards.
TEST_F(FtpThreads, StagingFilesNeverStay)
{
    ASSERT_TRUE(StartServer({"--refuse", "STOR"}));
    auto Ftp = Connect();
    const TFormInfo &Gzip = Forms[1];
    const QString Local = Tmp.filePath("big.bin");
    vxtest::WriteFile(Local, TestData(51 * MiB, 6));
    bool Staged = false;
    // Once true it stays true. It shows that a file was there at some time, without which the
    // empty folder afterwards would prove nothing about the clean-up.
    auto SeeStage = [&](TFileAction, qint64, bool) { Staged = Staged || !StagingFiles("gzip").isEmpty(); };
    const int Refused = Upload(Ftp, Gzip, Local, "refused.gz", false, nullptr, SeeStage);
    EXPECT_EQ(Refused, TExtFtp::ftpWriteFailed | eoGZip);
    EXPECT_TRUE(Staged);
    EXPECT_TRUE(AnyFiles().isEmpty()) << AnyFiles().join(' ').toStdString();

    // Cancelled while packing, from the owner's thread.
    std::function<void()> Cancel;
    auto CancelSoon = [&](TFileAction Action, qint64 Count, bool) {
        // Waits until more than 8 of the 51 MiB have been counted, so the cancel falls in the
        // middle of packing.
        if (Action == acCompress && Count > 8 * MiB && Cancel) {
            Staged = !StagingFiles("gzip").isEmpty();
            // Cancel is emptied before it is called, so later progress calls find it empty and the
            // thread is cancelled once.
            std::exchange(Cancel, nullptr)();
        }
    };
    {
        Staged = false;
        // Built here and not through Upload, because the observer needs T itself to cancel it.
        TWriteFtpThread T(Ftp, Local, Ftp->CurrentDir(), "cancelled.gz", nullptr, {coCompress}, BufSize);
        // Holds a reference to T, so it may be called only while this block lasts.
        Cancel = [&] { T.CancelThread(); };
        EXPECT_EQ(Run(T, CancelSoon), errUserBreak | eoGZip);
        EXPECT_TRUE(Staged);
    }
    EXPECT_TRUE(AnyFiles().isEmpty()) << AnyFiles().join(' ').toStdString();
    EXPECT_FALSE(QFile::exists(Served("cancelled.gz")));
}

// Looks into the staging folder at each progress call of a plain upload and expects it empty
// throughout. The second upload, with verification, has to show one compare file while data is
// read back and none afterwards.
TEST_F(FtpThreads, PlainUploadsStageOnlyTheVerification)
{
    ASSERT_TRUE(StartServer());
    auto Ftp = Connect();
    const TFormInfo &Plain = Forms[0];
    const QString Local = Tmp.filePath("plain.bin");
    vxtest::WriteFile(Local, TestData(40 * MiB, 7));
    int Looks = 0;
    QStringList Seen;
    auto Watch = [&](TFileAction, qint64, bool) {
        // Counts the looks, so that an empty Seen cannot come from an observer that was hardly
        // called.
        ++Looks;
        Seen += AnyFiles();
    };
    ASSERT_EQ(Upload(Ftp, Plain, Local, "plain.bin", false, nullptr, Watch), 0);
    EXPECT_GT(Looks, 10);
    EXPECT_TRUE(Seen.isEmpty()) << Seen.join(' ').toStdString();
    EXPECT_EQ(vxtest::RunTool("cmp", {Local, Served("plain.bin")}).ExitCode, 0);

    vxtest::WriteFile(Local, TestData(2 * MiB, 8));
    QStringList DuringVerify;
    auto Observe = [&](TFileAction Action, qint64 Count, bool) {
        if (Action == acFtpRead && Count > 0)
            DuringVerify = StagingFiles("compare");
    };
    ASSERT_EQ(Upload(Ftp, Plain, Local, "small.bin", true, nullptr, Observe), 0);
    EXPECT_EQ(DuringVerify.size(), 1);
    EXPECT_TRUE(AnyFiles().isEmpty()) << AnyFiles().join(' ').toStdString();
}

// A cancel on the owner's thread while a download runs ends the thread with
// 128 after the designed wait of a second; the owner makes no call on the
// client for it (the sanitizer build would see two threads in libcurl).
TEST_F(FtpThreads, ACancelEndsADownloadInAboutASecond)
{
    ASSERT_TRUE(StartServer());
    auto Ftp = Connect();
    // Written straight into the served folder, so the download is the first transfer of this
    // client.
    vxtest::WriteFile(Served("big.bin"), TestData(60 * MiB, 9));
    const TFormInfo &Plain = Forms[0];
    TReadFtpThread T(Ftp, "big.bin", Tmp.filePath("big.bin"), 60 * MiB, nullptr, false, false, BufSize);
    QElapsedTimer SinceCancel;
    auto CancelInTheMiddle = [&](TFileAction Action, qint64 Count, bool) {
        // The timer doubles as the mark that the cancel was given: it is invalid until started, so
        // later calls pass by.
        if (Action == acFtpRead && Count > 4 * MiB && !SinceCancel.isValid()) {
            T.CancelThread();
            SinceCancel.start();
        }
    };
    EXPECT_EQ(Run(T, CancelInTheMiddle), errUserBreak | eoCopy);
    // Fails the test if the download ended without ever reaching the cancel; the elapsed time
    // would then mean nothing.
    ASSERT_TRUE(SinceCancel.isValid());
    const qint64 Took = SinceCancel.elapsed();
    EXPECT_GE(Took, 1000);
    // "About a second and a half"; generous for a busy machine.
    EXPECT_LT(Took, 15000);
    // Holds for a part of the file as well as for none, as the size of a missing file is 0.
    EXPECT_LT(QFileInfo(Tmp.filePath("big.bin")).size(), 60 * MiB);
    // The client serves the next transfer.
    const QString Small = Tmp.filePath("small.bin");
    vxtest::WriteFile(Small, "after the cancel");
    // Sent with verification, so the client has to both store and retrieve after the cancel.
    EXPECT_EQ(Upload(Ftp, Plain, Small, "after.bin", true), 0) << Ftp->IndyError().toStdString();
    EXPECT_EQ(vxtest::ReadFile(Served("after.bin")), "after the cancel");
}

// Two processes upload large gzip files through one temporary folder at the
// same time: each stages in files of its own.
TEST_F(FtpThreads, TwoProcessesUploadGzipFilesAtOnce)
{
    ASSERT_TRUE(StartServer());
    QList<std::shared_ptr<QProcess>> Children;
    for (int i = 0; i < 2; ++i) {
        const QString Local = Tmp.filePath(QString("child%1.bin").arg(i));
        // The seeds 20 and 21 give the two files different content, so data mixed up between the
        // processes would show in the compare below.
        vxtest::WriteFile(Local, TestData(52 * MiB, 20 + i));
        auto P = std::make_shared<QProcess>();
        auto Env = QProcessEnvironment::systemEnvironment();
        Env.insert("VX_FTP_CHILD_PORT", QString::number(Server->Port()));
        Env.insert("VX_FTP_CHILD_SOURCE", Local);
        Env.insert("VX_FTP_CHILD_STAGE", Stage);
        Env.insert("VX_FTP_CHILD_REMOTE", QString("child%1.bin.gz").arg(i));
        // The child splits this at the first colon, so the user name must not hold one, while the
        // password may.
        Env.insert("VX_FTP_CHILD_LOGIN", QString("%1:%2").arg(User, Password));
        P->setProcessEnvironment(Env);
        P->setProcessChannelMode(QProcess::MergedChannels);
        // Runs this same test program again, with a filter that leaves just the child test. Start
        // does not wait, so the second child is started without waiting for the first to end.
        P->start(QCoreApplication::applicationFilePath(), {"--gtest_filter=FtpThreadsChild.UploadsOneGzipFile"});
        Children << P;
    }
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(Children[i]->waitForFinished(300000));
        // A child that skipped its test would exit with 0 too; the gzip check on the served file
        // below finds that out. On a failure the child's merged output is shown.
        EXPECT_EQ(Children[i]->exitCode(), 0) << Children[i]->readAll().toStdString();
        const QString Remote = Served(QString("child%1.bin.gz").arg(i));
        EXPECT_EQ(vxtest::RunTool("gzip", {"-t", Remote}).ExitCode, 0);
        const QString Out = Tmp.filePath("child.out");
        EXPECT_EQ(vxtest::RunTool("gzip", {"-dc", Remote}, Out).ExitCode, 0);
        EXPECT_EQ(vxtest::RunTool("cmp", {Tmp.filePath(QString("child%1.bin").arg(i)), Out}).ExitCode, 0);
    }
    // The children stage under prefixes of their own, so StagingFiles in this process would not
    // see what they left; AnyFiles does.
    EXPECT_TRUE(AnyFiles().isEmpty()) << AnyFiles().join(' ').toStdString();
}

// The child of the test above; skipped unless started by it.
TEST(FtpThreadsChild, UploadsOneGzipFile)
{
    const QString Port = qEnvironmentVariable("VX_FTP_CHILD_PORT");
    // An ordinary run of all tests has no port in the environment and ends here as skipped.
    if (Port.isEmpty())
        GTEST_SKIP() << "started by TwoProcessesUploadGzipFilesAtOnce only";
    auto Ftp = std::make_shared<TExtFtp>(TTlsTrust({}, QString()));
    Ftp->SetHost("127.0.0.1");
    Ftp->SetPort(Port.toInt());
    const QString Login = qEnvironmentVariable("VX_FTP_CHILD_LOGIN");
    Ftp->SetUsername(Login.section(':', 0, 0));
    Ftp->SetPassword(Login.section(':', 1).toUtf8());
    Ftp->SetTempDir(qEnvironmentVariable("VX_FTP_CHILD_STAGE"));
    ASSERT_TRUE(Ftp->DoConnect(1, true)) << Ftp->IndyError().toStdString();
    bool Staged = false;
    TWriteFtpThread T(Ftp, qEnvironmentVariable("VX_FTP_CHILD_SOURCE"), "/", qEnvironmentVariable("VX_FTP_CHILD_REMOTE"),
                      nullptr, {coCompress}, BufSize);
    T.SetOnProgress([&](TFileAction Action, qint64 Count, bool) {
        // The pattern holds this child's own prefix, so a file staged by the other child in the
        // shared folder does not count.
        if (Action == acFtpWrite && Count < 0)
            Staged = !QDir(qEnvironmentVariable("VX_FTP_CHILD_STAGE"))
                          .entryList({"gzip." + StagingProcessPrefix() + "*.tmp"}, QDir::Files)
                          .isEmpty();
    });
    T.Start();
    ASSERT_TRUE(T.WaitUntilDone(300000));
    EXPECT_EQ(T.ErrorWord(), 0) << Ftp->IndyError().toStdString();
    EXPECT_TRUE(Staged);
}
