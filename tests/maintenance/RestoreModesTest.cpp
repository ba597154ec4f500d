// Modes through backup and restore: a private file stays private in every
// stored form and archive, in the backup and when it comes back; a script
// keeps its exec bits; the umask narrows, never widens.
#include "core/fs/PathUtils.h"
#include "core/settings/BuConsts.h"
#include "tests/maintenance/RestoreRunFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>

#include <sys/stat.h>

namespace {

using vxtest::ReadFile;
using vxtest::RestoreRunTest;
using vxtest::StoredForms;
using vxtest::TStoredForm;

constexpr mode_t Private = S_IRUSR | S_IWUSR;
constexpr mode_t Script = S_IRWXU | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH;
constexpr mode_t Open = S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;
constexpr mode_t ReadOnly = S_IRUSR | S_IRGRP | S_IROTH;

// The files of the test and their modes in the source.
struct TModeFile
{
    const char *Name;
    mode_t Mode;
};
const TModeFile ModeFiles[] = {
    {"private.txt", Private},
    {"run.sh", Script},
    {"open.txt", Open},
    {"readonly.txt", ReadOnly},
};

// Sets the process umask for its life.
class TUmaskGuard
{
public:
    explicit TUmaskGuard(mode_t Mask) : FOld(::umask(Mask)) {}
    ~TUmaskGuard() { ::umask(FOld); }

private:
    mode_t FOld;
};

class RestoreModesTest : public RestoreRunTest
{
protected:
    void SetUp() override
    {
        RestoreRunTest::SetUp();
        Setup.ZipNameEdit = "VX";
        for (const TModeFile &f : ModeFiles) {
            Write(QStringLiteral("src/") + f.Name, QByteArray(f.Name) + " content");
            SetMode(QStringLiteral("src/") + f.Name, f.Mode);
        }
    }
    // Restores the backup in dest into an emptied out: ends well.
    void RestoreAll(TRestoreTask T)
    {
        QDir(Path("out")).removeRecursively();
        T.DefPwd = "secret";
        T.ZipUnpack = true;
        ASSERT_EQ(Restore(T), 0) << RestoreLog().join('\n').toStdString();
    }
    // Every file restored into Out (below it by Prefix) has its content and
    // the mode the umask leaves of its source's.
    void ExpectRestored(mode_t Umask, const QString &Prefix = QString())
    {
        for (const TModeFile &f : ModeFiles) {
            const QString rel = QStringLiteral("out/") + Prefix + f.Name;
            EXPECT_EQ(ReadFile(Path(rel)), QByteArray(f.Name) + " content") << f.Name;
            EXPECT_EQ(Mode(rel), f.Mode & ~Umask) << f.Name << " restored, umask " << Umask;
        }
    }
    // The archives below dest.
    QStringList ArchivesMade()
    {
        QStringList found;
        QDirIterator it(Path("dest"), {"*.zip"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            found.append(it.next());
        return found;
    }
};

const mode_t Umasks[] = {S_IWGRP | S_IWOTH, 0, S_IRWXG | S_IRWXO};

TEST_F(RestoreModesTest, SeparateFilesKeepTheirModesInTheBackupAndBack)
{
    for (const mode_t umask : Umasks) {
        const TUmaskGuard guard(umask);
        for (const TStoredForm &form : StoredForms) {
            SCOPED_TRACE(std::string(form.Name) + ", umask " + std::to_string(umask));
            BackupAs(form, "dest");
            const QString ext = QString::fromLatin1(form.Stored).mid(int(qstrlen("big.txt")));
            for (const TModeFile &f : ModeFiles)
                EXPECT_EQ(Mode(QStringLiteral("dest/") + f.Name + ext), f.Mode & ~umask) << f.Name;
            TRestoreTask t = Base;
            RestoreAll(t);
            ExpectRestored(umask);
        }
    }
}

TEST_F(RestoreModesTest, ArchivesStoreTheModesAndStayPrivateWithAPrivateFile)
{
    for (const mode_t umask : Umasks) {
        const TUmaskGuard guard(umask);
        for (const int mode : {DestModeZipAll, DestModeZipBySubdir}) {
            for (const bool encrypt : {false, true}) {
                SCOPED_TRACE("method " + std::to_string(mode) + (encrypt ? ", encrypted" : "") + ", umask "
                             + std::to_string(umask));
                QDir(Path("dest")).removeRecursively();
                Setup.DestMode = mode;
                Setup.SetEncryptMode(encrypt ? 1 : 0);
                Setup.cbFixPwd = encrypt;
                Setup.CryptPwd = encrypt ? "secret" : "";
                Backup();
                const QStringList archives = ArchivesMade();
                ASSERT_FALSE(archives.isEmpty());
                QStringList lines;
                for (const QString &archive : archives) {
                    // What an independent reader finds stored for each entry.
                    const vxtest::TToolRun modes = vxtest::RunTool(
                        "/usr/bin/python3",
                        {"-c", "import sys,zipfile\n"
                               "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
                               "    print('%s %o' % (i.filename.rsplit('/',1)[-1], (i.external_attr >> 16) & 0o7777))",
                         archive});
                    ASSERT_EQ(modes.ExitCode, 0) << modes.Errors.toStdString();
                    const QStringList here = QString::fromUtf8(modes.Output).split('\n');
                    // Holding a private file, the archive is private too.
                    if (!here.filter(QRegularExpression("^private.txt ")).isEmpty()) {
                        EXPECT_EQ(Mode(archive.mid(Path("").size())), Private) << archive.toStdString();
                    }
                    lines += here;
                }
                for (const TModeFile &f : ModeFiles)
                    EXPECT_TRUE(lines.contains(QStringLiteral("%1 %2").arg(f.Name).arg(f.Mode & ~umask, 0, 8)))
                        << f.Name << "\n" << lines.join('\n').toStdString();
                TRestoreTask t = Base;
                t.RestMode = mode == DestModeZipAll ? rmSingleZip : rmZipPerFolder;
                t.Source = Path("dest/VX.zip");
                RestoreAll(t);
                // An archive keeps the whole path of its files.
                ExpectRestored(umask, RemoveDrive(Path("src/")));
            }
        }
    }
}

// A restored file replacing one of the user's keeps that file's mode as far
// as the backup allows: neither gives more access than it did.
TEST_F(RestoreModesTest, ReplacedFilesGiveNoMoreThanBothAllowed)
{
    BackupAs(StoredForms[0], "dest");
    struct Case
    {
        const char *Name;
        mode_t Old;
        mode_t Expected;
    };
    const Case cases[] = {
        {"private.txt", S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH, Private}, // shared before, private in the backup
        {"open.txt", Private, Private},                                  // private before, shared in the backup
        {"run.sh", S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH, Script},       // an older copy of the script
    };
    QDir(Path("out")).removeRecursively();
    MkDir("out");
    for (const Case &c : cases) {
        Write(QStringLiteral("out/") + c.Name, "older");
        SetMode(QStringLiteral("out/") + c.Name, c.Old);
    }
    TRestoreTask t = Base;
    ASSERT_EQ(Restore(t), 0) << RestoreLog().join('\n').toStdString();
    for (const Case &c : cases) {
        EXPECT_EQ(ReadFile(Path(QStringLiteral("out/") + c.Name)), QByteArray(c.Name) + " content") << c.Name;
        EXPECT_EQ(Mode(QStringLiteral("out/") + c.Name), c.Expected) << c.Name;
    }
}

} // namespace
