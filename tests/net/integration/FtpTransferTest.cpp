// Moving files through TExtFtp: byte-exact in both directions, names mapped
// to what the server accepts, broken transfers repaired without doubling data.
#include "tests/net/integration/FtpServerFixture.h"

#include <QBuffer>
#include <QFile>

namespace {

// Each test runs TExtFtp against a server and compares the served file, the client's buffer or
// result code, and the log or command record, as the case needs. Broken connections come from the
// server, which is told by its arguments which commands to break and after how many bytes. The
// number of "Trying to reconnect - " entries in the log stands for the number of repeats, so a
// test that counts them for two transfers separately removes the log in between.
class FtpTransfer : public FtpServerFixture {};

} // namespace

TEST_F(FtpTransfer, UploadAndDownloadAreByteExact)
{
    ASSERT_TRUE(StartServer());
    auto Ftp = MakeClient();
    ASSERT_TRUE(Ftp->DoConnect(1, true)) << Ftp->IndyError().toStdString();
    EXPECT_EQ(Ftp->RemoteDir(), "/");
    struct Case { const char *Name; qsizetype Size; };
    // The sizes reach from nothing over a single byte to 5 << 20 = 5242880 bytes; the last name
    // adds spaces and letters outside ASCII.
    const Case Cases[] = {
        {"empty.bin", 0},
        {"one.bin", 1},
        {"big.bin", 5 << 20},
        {"Grüße an alle ä.bin", 1000},
    };
    // The four cases use the seeds 1 to 4, so no two of them share their random data although they
    // share the local path.
    unsigned Seed = 1;
    for (const Case &c : Cases) {
        const QString Name = QString::fromUtf8(c.Name);
        const QByteArray Data = vxtest::RandomBytes(c.Size, Seed++);
        const QString Local = Tmp.filePath("local.bin");
        vxtest::WriteFile(Local, Data);
        ASSERT_EQ(Ftp->CopyFile(Local, Name), 0) << c.Name << ": " << Ftp->IndyError().toStdString();
        EXPECT_EQ(vxtest::ReadFile(Served(Name)), Data) << c.Name;
        // The cmp tool compares the files once more outside the test's own reading code; its exit
        // code 0 means equal.
        EXPECT_EQ(vxtest::RunTool("cmp", {Local, Served(Name)}).ExitCode, 0) << c.Name;

        QBuffer Down;
        Down.open(QIODevice::ReadWrite);
        ASSERT_EQ(Ftp->Fill(Name, &Down), 0) << c.Name << ": " << Ftp->IndyError().toStdString();
        // Fill leaves the buffer at the start of the data, so a caller can read it without seeking
        // first.
        EXPECT_EQ(Down.pos(), 0) << c.Name;
        EXPECT_EQ(Down.data(), Data) << c.Name;
    }
    // The two codes let a caller tell a missing source from a missing target name.
    EXPECT_EQ(Ftp->CopyFile(Tmp.filePath("missing"), "x"), TExtFtp::ftpNoSource);
    EXPECT_EQ(Ftp->CopyFile(Tmp.filePath("local.bin"), ""), TExtFtp::ftpNoDestName);
    EXPECT_FALSE(LogText().contains(Password));
}

TEST_F(FtpTransfer, NamesAreMappedToWhatTheServerAccepts)
{
    ASSERT_TRUE(StartServer());
    auto Ftp = MakeClient();
    // The settings change names on their way to the server. In a:b.txt the colon becomes %003A,
    // its character code in four hex digits, and the letters become upper case, which gives
    // A%003AB.TXT.
    Ftp->SetReplaceChars(":");
    Ftp->SetCaseMode(tcUpper);
    ASSERT_TRUE(Ftp->DoConnect(1, true));
    const QString Local = Tmp.filePath("local.txt");
    vxtest::WriteFile(Local, "colon");
    ASSERT_EQ(Ftp->CopyFile(Local, "a:b.txt"), 0) << Ftp->IndyError().toStdString();
    EXPECT_EQ(vxtest::ReadFile(Served("A%003AB.TXT")), "colon");
    ASSERT_TRUE(Ftp->GetFileList());
    // The listing turns the escape back into a colon, but the original letter case is gone.
    EXPECT_EQ(Ftp->FileList().Names(), QStringList{"A:B.TXT"});
    // Callers keep using the name they wrote: the lookups have to apply the same mapping as the
    // upload did.
    EXPECT_TRUE(Ftp->FtpFileExists("a:b.txt"));
    EXPECT_EQ(Ftp->GetSize("a:b.txt"), 5);
}

// A download or an append whose data connection breaks is repeated after a
// reconnect and leaves the data exactly once.
TEST_F(FtpTransfer, BrokenTransfersAreRepeatedWithoutDoubling)
{
    // The limit of one break counts for each command by itself, as the two reconnects at the end
    // show. It comes after 1048576 of the 3145728 bytes, so a part has already passed when the
    // repeat starts.
    ASSERT_TRUE(StartServer({"--drop", "RETR,APPE", "--drop-count", "1", "--drop-after", QString::number(1 << 20)}));
    auto Ftp = MakeClient();
    ASSERT_TRUE(Ftp->DoConnect(1, true));
    const QByteArray Data = vxtest::RandomBytes(3 << 20, 7);
    vxtest::WriteFile(Served("down.bin"), Data);

    QBuffer Down;
    Down.open(QIODevice::ReadWrite);
    // The buffer already stands behind these six bytes when Fill starts. A repeat has to return to
    // that position: going back to zero would lose the prefix, and going on from the break with a
    // whole file would double the first part.
    Down.write("prefix");
    ASSERT_EQ(Ftp->Fill("down.bin", &Down), 0) << Ftp->IndyError().toStdString();
    EXPECT_EQ(Down.data(), "prefix" + Data);

    // The append has the same problem on the server's side: the file must end with 1000 + 3145728
    // bytes, without the piece that the broken attempt left there.
    const QByteArray Head = vxtest::RandomBytes(1000, 8);
    vxtest::WriteFile(Served("app.bin"), Head);
    QBuffer Up;
    Up.setData(Data);
    Up.open(QIODevice::ReadOnly);
    ASSERT_EQ(Ftp->Flush(&Up, "app.bin", true), 0) << Ftp->IndyError().toStdString();
    EXPECT_EQ(vxtest::ReadFile(Served("app.bin")), Head + Data);
    EXPECT_EQ(LogText().count("Trying to reconnect - "), 2);
}

// An upload whose data connection breaks is sent again whole: the served
// file holds the data once.
TEST_F(FtpTransfer, ABrokenUploadIsSentAgainWhole)
{
    ASSERT_TRUE(StartServer({"--drop", "STOR", "--drop-count", "1", "--drop-after", QString::number(1 << 20)}));
    auto Ftp = MakeClient();
    ASSERT_TRUE(Ftp->DoConnect(1, true));
    const QByteArray Data = vxtest::RandomBytes(3 << 20, 11);
    const QString Local = Tmp.filePath("up.bin");
    vxtest::WriteFile(Local, Data);
    ASSERT_EQ(Ftp->CopyFile(Local, "up.bin"), 0) << Ftp->IndyError().toStdString();
    EXPECT_EQ(vxtest::ReadFile(Served("up.bin")), Data);
    EXPECT_EQ(LogText().count("Trying to reconnect - "), 1);
    // The broken STOR and its full repeat. Sending just the rest with an append would show a
    // single STOR.
    EXPECT_EQ(Received().filter("STOR").size(), 2);
}

TEST_F(FtpTransfer, AServerThatAlwaysBreaksEndsTheTransfer)
{
    // The break after 100000 bytes comes long before the end of the 1048576 bytes used below, so
    // no attempt can finish.
    ASSERT_TRUE(StartServer({"--drop", "RETR,APPE", "--drop-count", "-1", "--drop-after", "100000"}));
    auto Ftp = MakeClient();
    ASSERT_TRUE(Ftp->DoConnect(1, true));
    vxtest::WriteFile(Served("down.bin"), vxtest::RandomBytes(1 << 20, 9));
    QBuffer Down;
    Down.open(QIODevice::ReadWrite);
    const int Code = Ftp->Fill("down.bin", &Down);
    // Either code is accepted, as the break may be noticed as a closed connection or as a timeout.
    EXPECT_TRUE(Code == TExtFtp::ftpClosed || Code == TExtFtp::ftpTimeout) << Code;
    EXPECT_EQ(LogText().count("Trying to reconnect - "), TExtFtp::MaxReconnects);
    // The attempts may have left partial data; none of it may remain, or a caller could take a
    // piece for the file.
    EXPECT_EQ(Down.size(), 0);

    // The reconnects of the download are still in the log, and the count below is meant for the
    // upload alone.
    QFile::remove(Log);
    QBuffer Up;
    Up.setData(vxtest::RandomBytes(1 << 20, 10));
    Up.open(QIODevice::ReadOnly);
    // Appending makes the client send APPE, which is in the list of commands to break; STOR is
    // not.
    const int UpCode = Ftp->Flush(&Up, "up.bin", true);
    EXPECT_TRUE(UpCode == TExtFtp::ftpClosed || UpCode == TExtFtp::ftpTimeout) << UpCode;
    EXPECT_EQ(LogText().count("Trying to reconnect - "), TExtFtp::MaxReconnects);
}

// A name that would end the command line early is never sent.
TEST_F(FtpTransfer, LineBreaksInNamesAreRefused)
{
    ASSERT_TRUE(StartServer());
    auto Ftp = MakeClient();
    ASSERT_TRUE(Ftp->DoConnect(1, true));
    const QString Local = Tmp.filePath("local.txt");
    vxtest::WriteFile(Local, "x");
    // The first name would put DELE b on a line of its own. The zero character is added as a
    // QChar, because a string literal would end at it.
    for (const QString &Name : {QString("a\r\nDELE b"), QString("a\nb"), QString("a") + QChar(0) + "b"}) {
        QFile::remove(Record);
        EXPECT_EQ(Ftp->CopyFile(Local, Name), TExtFtp::ftpWriteFailed);
        EXPECT_TRUE(Ftp->IndyError().contains("Invalid character"));
        // Commands that only name a file, without a transfer, have to refuse it too.
        EXPECT_FALSE(Ftp->DeleteFile(Name, true));
        EXPECT_FALSE(Ftp->ForceDir(Name));
        EXPECT_FALSE(ReceivedCommand("STOR"));
        EXPECT_FALSE(ReceivedCommand("DELE"));
        EXPECT_FALSE(ReceivedCommand("MKD"));
    }
}

// An abort ends the running transfer at once, without a reconnect.
TEST_F(FtpTransfer, AbortEndsTheRunningTransfer)
{
    ASSERT_TRUE(StartServer());
    auto Ftp = MakeClient();
    ASSERT_TRUE(Ftp->DoConnect(1, true));
    qint64 Seen = 0;
    // Bytes is the amount of one step, so Seen adds the steps up.
    Ftp->SetOnWork([&](bool Write, qint64 Bytes) {
        EXPECT_TRUE(Write);
        Seen += Bytes;
        // Seen stays above the limit after the abort. The callback has to be removed before the
        // next transfer on this client, or it would abort that one as well.
        if (Seen >= (1 << 20))
            Ftp->AbortTransfer();
    });
    QBuffer Up;
    // At 67108864 bytes most of the data is still to come when the abort falls due at 1048576; a
    // small buffer could be through before the abort took effect.
    Up.setData(vxtest::RandomBytes(64 << 20, 3));
    Up.open(QIODevice::ReadOnly);
    EXPECT_EQ(Ftp->Flush(&Up, "big.bin", false), TExtFtp::ftpWriteFailed);
    EXPECT_LT(Seen, 64 << 20);
    EXPECT_FALSE(LogText().contains("Trying to reconnect"));
    // The next transfer runs again.
    Ftp->SetOnWork(nullptr);
    QBuffer Small;
    Small.setData("small");
    Small.open(QIODevice::ReadOnly);
    // The same client goes on without another connect call by the test, so an abort may leave no
    // lasting mark on it.
    EXPECT_EQ(Ftp->Flush(&Small, "small.bin", false), 0) << Ftp->IndyError().toStdString();
    EXPECT_EQ(vxtest::ReadFile(Served("small.bin")), "small");
}

// Active and passive data connections, with and without the extended
// commands; HOST is noted once, never sent.
TEST_F(FtpTransfer, DataConnectionModes)
{
    ASSERT_TRUE(StartServer());
    struct Case { bool Passive, Exts; const char *Command; };
    // Each pair must lead to exactly its command, for example passive with extensions to EPSV.
    for (const Case c : {Case{true, false, "PASV"}, Case{true, true, "EPSV"}, Case{false, false, "PORT"},
                         Case{false, true, "EPRT"}}) {
        SCOPED_TRACE(c.Command);
        QFile::remove(Record);
        auto Ftp = MakeClient();
        Ftp->SetPassive(c.Passive);
        Ftp->SetUseExts(c.Exts);
        Ftp->SetUseHost(true);
        ASSERT_TRUE(Ftp->DoConnect(1, true)) << Ftp->IndyError().toStdString();
        // The reconnect gives the client a second occasion to note HOST, and the count below must
        // still be 1.
        ASSERT_TRUE(Ftp->ReConnect("/", false, false));
        QBuffer Up;
        Up.setData("mode data");
        Up.open(QIODevice::ReadOnly);
        ASSERT_EQ(Ftp->Flush(&Up, "m.txt", false), 0) << Ftp->IndyError().toStdString();
        EXPECT_EQ(vxtest::ReadFile(Served("m.txt")), "mode data");
        EXPECT_TRUE(ReceivedCommand(c.Command));
        EXPECT_FALSE(ReceivedCommand("HOST"));
        EXPECT_EQ(LogText().count("HOST is not sent"), 1);
        // The count is meant for one client, so the next row has to start without this row's note.
        QFile::remove(Log);
    }
}

// A server that sends half a file and confirms it, half and then closes both
// connections, or bytes without end: the download fails with the reason,
// whether the caller gives the listed size or the client asks SIZE, and
// never holds a byte past the file's size.
TEST_F(FtpTransfer, ADownloadIsWholeOrFails)
{
    // The texts in the table spell this number out, so both have to change together.
    constexpr qint64 Size = 200000;
    const struct
    {
        const char *Mode;
        const char *Reason; // in IndyError; "" any
    } Cases[] = {
        {"half", "of the 200000 bytes"},
        {"half-drop", ""},
        {"endless", "more than the 200000 bytes"},
    };
    vxtest::WriteFile(Served("f.bin"), vxtest::RandomBytes(Size, 11));
    for (const auto &c : Cases) {
        SCOPED_TRACE(c.Mode);
        ASSERT_TRUE(StartServer({"--retr-mode", c.Mode}));
        auto Ftp = MakeClient();
        ASSERT_TRUE(Ftp->DoConnect(1, true)) << Ftp->IndyError().toStdString();
        // Both downloads run on one client, so the second starts from whatever state the failed
        // first one left.
        for (const qint64 Listed : {Size, qint64(-1)}) {
            SCOPED_TRACE(Listed);
            QBuffer Down;
            Down.open(QIODevice::ReadWrite);
            EXPECT_NE(Ftp->Fill("f.bin", &Down, Listed), 0);
            // With the endless server this bound also keeps the buffer from growing for as long as
            // data comes.
            EXPECT_LE(Down.size(), Size);
            EXPECT_TRUE(Ftp->IndyError().contains(QString::fromLatin1(c.Reason))) << Ftp->IndyError().toStdString();
        }
        Server.reset();
    }
    // A whole file of the size given, and one of another size than listed.
    ASSERT_TRUE(StartServer());
    auto Ftp = MakeClient();
    ASSERT_TRUE(Ftp->DoConnect(1, true));
    for (const qint64 Listed : {Size, Size + 1, Size - 1}) {
        SCOPED_TRACE(Listed);
        QBuffer Down;
        Down.open(QIODevice::ReadWrite);
        // Only the true size may succeed: against 200001 the file is one byte short, against
        // 199999 one byte too long.
        EXPECT_EQ(Ftp->Fill("f.bin", &Down, Listed) == 0, Listed == Size) << Ftp->IndyError().toStdString();
        // For 199999 this means that the surplus byte must not reach the buffer.
        EXPECT_LE(Down.size(), Listed);
    }
}
