// What the update check reads from the server's files and how it compares
// versions.
#include "net/WebUpdate.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(WebUpdate, IsOlderVersionTable)
{
    struct Case
    {
        const char *A, *B;
        bool Older;
    };
    const Case Cases[] = {
        {"6.2", "6.2.1", true},    {"6.2.1", "6.3", true},   {"6.3", "6.2.9", false},
        {"6.2.1", "6.2.1", false}, {"6.2", "6.2.0.0", false}, {"6.2.0.0", "6.2", false},
        {"6.x", "6.0.1", true},    {"6.x", "6.0", false},    {"", "0.0.0.1", true},
        {" 6.4", "6.3.99", false}, {"6.4.0.1", "6.4.0.2", true}, {"6.4.0.1.9", "6.4.0.1", false},
    };
    for (const Case &c : Cases)
        EXPECT_EQ(IsOlderVersion(QString::fromLatin1(c.A), QString::fromLatin1(c.B), 4), c.Older)
            << c.A << " < " << c.B;
}

TEST(WebUpdate, OfferedVersionTable)
{
    struct Case
    {
        QByteArray File;
        const char *Version;
    };
    // The version ends at the first "|" or line break. A tab before that is dropped without ending
    // it, so "6.4.1\tbeta|x" gives "6.4.1beta". A file that is empty or starts with "|" offers no
    // version.
    const Case Cases[] = {
        {"6.4.0|Voskara 6.4\r\nmore\r\nlines", "6.4.0"},
        {"6.4.1\r\nnews", "6.4.1"},
        {"6.4.1\nnews", "6.4.1"}, // a line break of a Unix server ends the line too
        {"6.4.1\tbeta|x", "6.4.1beta"},
        {"", ""},
        {"|6.5", ""},
    };
    for (const Case &c : Cases)
        EXPECT_EQ(OfferedVersion(c.File), QString::fromLatin1(c.Version)) << c.File.constData();
}

TEST(WebUpdate, DownloadLocationTable)
{
    const QString Base = QStringLiteral("https://updates.example/dl/");
    struct Case
    {
        const char *Name;
        QByteArray File;
        bool Ok;
        const char *Url, *FileName;
    };
    // Without a "|" the file holds a name below Base; with one, the part in front replaces Base. A
    // subfolder stays in the address but not in the file name: "pkg/setup.deb" gives "setup.deb".
    // Parent folders, with either slash, a plain http base and a missing file name are refused.
    const Case Cases[] = {
        {"name alone", "vx-setup-64-6.5.0.deb\r\n", true, "https://updates.example/dl/vx-setup-64-6.5.0.deb",
         "vx-setup-64-6.5.0.deb"},
        {"base and name", "https://mirror.example/x/|setup.deb", true, "https://mirror.example/x/setup.deb",
         "setup.deb"},
        {"name in a subfolder", "pkg/setup.deb", true, "https://updates.example/dl/pkg/setup.deb", "setup.deb"},
        {"parent folders", "../../x", false, "", ""},
        {"parent folder", "../x", false, "", ""},
        {"backslash parent", "..\\x", false, "", ""},
        {"plain http base", "http://mirror.example/|setup.deb", false, "", ""},
        {"folder only", "pkg/", false, "", ""},
        {"empty", "", false, "", ""},
        {"dot", ".", false, "", ""},
    };
    for (const Case &c : Cases) {
        // Fresh for each row, so a refusal must leave address and name empty and put a text in
        // Error, while a success leaves Error empty.
        QString Url, Name, Error;
        EXPECT_EQ(ParseDownloadLocation(c.File, Base, Url, Name, Error), c.Ok) << c.Name;
        EXPECT_EQ(Url, QString::fromLatin1(c.Url)) << c.Name;
        EXPECT_EQ(Name, QString::fromLatin1(c.FileName)) << c.Name;
        EXPECT_EQ(Error.isEmpty(), c.Ok) << c.Name;
    }
}

TEST(WebUpdate, FileAddresses)
{
    const QString Base = QStringLiteral("https://u.example/dl/");
    EXPECT_EQ(LocationFileUrl(Base, QStringLiteral("vx-setup-64.ver"), QString()),
              QStringLiteral("https://u.example/dl/vx-setup-64.loc"));
    // A full address as third argument replaces both base and file name; just its ".ver" turns
    // into ".loc".
    EXPECT_EQ(LocationFileUrl(Base, QStringLiteral("vx-setup-64.ver"), QStringLiteral("https://o.example/a.ver")),
              QStringLiteral("https://o.example/a.loc"));
    QString Alg;
    // The number picks the extension and the algorithm name together: 1 gives ".md5" and "MD5", 2
    // gives ".sha256" and "SHA256". Alg is reused, so it is checked after each call.
    EXPECT_EQ(HashFileUrl(QStringLiteral("https://u.example/dl/s.deb"), 1, Alg),
              QStringLiteral("https://u.example/dl/s.md5"));
    EXPECT_EQ(Alg, QStringLiteral("MD5"));
    EXPECT_EQ(HashFileUrl(QStringLiteral("https://u.example/dl/s.deb"), 2, Alg),
              QStringLiteral("https://u.example/dl/s.sha256"));
    EXPECT_EQ(Alg, QStringLiteral("SHA256"));
}

// Only regular files of the installer's pattern go; links, other names and
// what a link points to stay.
TEST(WebUpdate, OlderDownloadsTakesOnlyMatchingRegularFiles)
{
    QTemporaryDir Tmp;
    QTemporaryDir Outside;
    // ASSERT_TRUE returns from the lambda alone, so a file that cannot be made is recorded as a
    // failure but the test runs on.
    auto Touch = [](const QString &Path) {
        QFile F(Path);
        ASSERT_TRUE(F.open(QIODevice::WriteOnly));
    };
    const QDir D(Tmp.path());
    Touch(D.filePath("vx-setup-64-6.4.0.deb"));
    // No version is needed in the name: other text between the prefix and the extension matches
    // too.
    Touch(D.filePath("vx-setup-64 old copy.deb"));
    Touch(D.filePath("vx-setup-64-6.4.0.deb.txt"));
    Touch(D.filePath("other.deb"));
    // Missing from the expected list because the name is matched with case.
    Touch(D.filePath("VX-SETUP-64-6.3.deb"));
    Touch(QDir(Outside.path()).filePath("target.deb"));
    ASSERT_TRUE(QFile::link(QDir(Outside.path()).filePath("target.deb"), D.filePath("vx-setup-64-link.deb")));
    // A folder whose name fits the pattern, to show that the name alone is not enough.
    ASSERT_TRUE(D.mkdir("vx-setup-64-dir.deb"));
    QStringList Found = OlderDownloads(Tmp.path(), QStringLiteral("vx-setup-64"), QStringLiteral("deb"));
    // Sorted so that the check does not depend on the order of the folder listing. A blank sorts
    // before "-", which puts "old copy" first.
    Found.sort();
    EXPECT_EQ(Found, QStringList({D.filePath("vx-setup-64 old copy.deb"), D.filePath("vx-setup-64-6.4.0.deb")}));
    // An empty folder name must give nothing; QDir would take an empty path as the current folder.
    EXPECT_TRUE(OlderDownloads(QString(), QStringLiteral("vx-setup-64"), QStringLiteral("deb")).isEmpty());
}

TEST(WebUpdate, RefusesPlainHttpWithoutConnecting)
{
    TExtHttp Http(TTlsTrust({}, QString()), THttpProxyParams());
    // The error text checked next shows that the scheme was the reason, not a failed connection to
    // the port.
    EXPECT_TRUE(Http.GetText(QStringLiteral("http://127.0.0.1:9/x")).isEmpty());
    EXPECT_EQ(Http.ErrorText(), QStringLiteral("Only https addresses are allowed"));
    TUpdateThread Thread(QString(), QStringLiteral("vx-setup-64.ver"), QStringLiteral("6.4.0"), {},
                         TTlsTrust({}, QString()), 4, true);
    Thread.start();
    // Status and message are read after the thread has ended, so it cannot change them during the
    // checks.
    ASSERT_TRUE(Thread.wait(60000));
    EXPECT_EQ(Thread.UpdateStatus(), usNoServer);
    EXPECT_EQ(Thread.ErrorMessage(), QStringLiteral("Invalid IP Address"));
}
