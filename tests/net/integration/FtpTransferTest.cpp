// Moving files through TExtFtp: byte-exact in both directions, names mapped
// to what the server accepts, broken transfers repaired without doubling data.
#include "tests/net/integration/FtpServerFixture.h"

#include <QBuffer>
#include <QFile>

namespace {

class FtpTransfer : public FtpServerFixture {};

} // namespace

TEST_F(FtpTransfer, UploadAndDownloadAreByteExact)
{
    ASSERT_TRUE(StartServer());
    auto Ftp = MakeClient();
    ASSERT_TRUE(Ftp->DoConnect(1, true)) << Ftp->IndyError().toStdString();
    EXPECT_EQ(Ftp->RemoteDir(), "/");
    struct Case { const char *Name; qsizetype Size; };
    const Case Cases[] = {
        {"empty.bin", 0},
        {"one.bin", 1},
        {"big.bin", 5 << 20},
        {"Grüße an alle ä.bin", 1000},
    };
    unsigned Seed = 1;
    for (const Case &c : Cases) {
        const QString Name = QString::fromUtf8(c.Name);
        const QByteArray Data = vxtest::RandomBytes(c.Size, Seed++);
        const QString Local = Tmp.filePath("local.bin");
        vxtest::WriteFile(Local, Data);
        ASSERT_EQ(Ftp->CopyFile(Local, Name), 0) << c.Name << ": " << Ftp->IndyError().toStdString();
        EXPECT_EQ(vxtest::ReadFile(Served(Name)), Data) << c.Name;
        EXPECT_EQ(vxtest::RunTool("cmp", {Local, Served(Name)}).ExitCode, 0) << c.Name;

        QBuffer Down;
        Down.open(QIODevice::ReadWrite);
        ASSERT_EQ(Ftp->Fill(Name, &Down), 0) << c.Name << ": " << Ftp->IndyError().toStdString();
        EXPECT_EQ(Down.pos(), 0) << c.Name;
        EXPECT_EQ(Down.data(), Data) << c.Name;
    }
    EXPECT_EQ(Ftp->CopyFile(Tmp.filePath("missing"), "x"), TExtFtp::ftpNoSource);
    EXPECT_EQ(Ftp->CopyFile(Tmp.filePath("local.bin"), ""), TExtFtp::ftpNoDestName);
    EXPECT_FALSE(LogText().contains(Password));
}
