/*
 * Pins down the rules of the ini classes by writing files of known bytes, opening them, and
 * comparing what is read, listed and saved. TMemIniFile recognises a file's encoding and saves in
 * it where the text allows; TUnicodeIniFile opens with CreateForRead, which leaves the file alone,
 * or CreateForWrite, which adds a missing [Unicode] section and saves as UTF-16LE. Changes stay in
 * memory until UpdateFile, while the WriteIni routines open, change and save in one call. Further
 * tests cover failed saves, links, unusual file names, lookups after changes, and numbered section
 * names.
 */
#include "core/settings/IniFileUtils.h"
#include "core/text/NameBytes.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using vxtest::ReadFile;
using vxtest::WriteFile;

namespace {

QByteArray Utf16LE(const QString &S)
{
    return QByteArray("\xFF\xFE") + QStringEncoder(QStringConverter::Utf16LE)(S);
}

// Drops the first two bytes without looking at them, so a test that cares about the mark checks it
// separately.
QString DecodeUtf16LE(const QByteArray &Bytes)
{
    return QStringDecoder(QStringConverter::Utf16LE)(Bytes.mid(2));
}

// googletest makes a new fixture for each test, so each one starts with an empty temporary folder,
// which goes away with the fixture.
class IniFileTest : public ::testing::Test
{
protected:
    QString Path(const QString &Name) const { return Dir.filePath(Name); }
    QTemporaryDir Dir;
};

TEST_F(IniFileTest, NewFileIsUtf16LEWithUnicodeSectionFirst)
{
    const QString f = Path("new.ini");
    auto ini = TUnicodeIniFile::CreateForWrite(f, false);
    // Opening a missing file has already added the [Unicode] section, so a file is written though
    // the test set nothing.
    ini.UpdateFile();

    const QByteArray bytes = ReadFile(f);
    ASSERT_TRUE(bytes.startsWith("\xFF\xFE"));
    EXPECT_EQ(DecodeUtf16LE(bytes), QString("[Unicode]\r\nEncoding=UTF-16LE\r\n\r\n"));

    auto w = TUnicodeIniFile::CreateForWrite(f, true);
    // Written before the program information, yet [Global] ends up behind [Unicode]: that section
    // was made on opening, and WriteProgramInfo adds to it.
    w.WriteString("Global", "Destination", "/backup");
    w.WriteProgramInfo("Program", "Voskara");
    w.WriteProgramInfo("Version", "6.0.0");
    w.UpdateFile();
    EXPECT_EQ(DecodeUtf16LE(ReadFile(f)),
              QString("[Unicode]\r\nEncoding=UTF-16LE\r\nProgram=Voskara\r\nVersion=6.0.0\r\n\r\n"
                      "[Global]\r\nDestination=/backup\r\n\r\n"));
}

TEST_F(IniFileTest, ReadsEveryEncodingAndRewritesAsUtf16LE)
{
    // "Größe €" in each encoding; mixed line ends on the way.
    const QString text = QString::fromUtf8("[Global]\r\nName=Gr\u00f6\u00dfe \u20ac\nOther=1\r[Second]\nKey=x\n");
    // The 8-bit case has no mark and holds bytes that are not UTF-8, so it is read as
    // Windows-1252, where 0x80 is the euro sign. Its literal is split after \xDF because the "e"
    // behind it would count as another hex digit.
    const struct {
        const char *Name;
        QByteArray Bytes;
        TIniEncoding Encoding;
    } cases[] = {
        {"utf8.ini", QByteArray("\xEF\xBB\xBF") + text.toUtf8(), TIniEncoding::Utf8},
        {"utf16le.ini", Utf16LE(text), TIniEncoding::Utf16LE},
        {"utf16be.ini", QByteArray("\xFE\xFF") + QStringEncoder(QStringConverter::Utf16BE)(text), TIniEncoding::Utf16BE},
        {"ansi.ini", QByteArray("[Global]\r\nName=Gr\xF6\xDF" "e \x80\nOther=1\r[Second]\nKey=x\n"), TIniEncoding::Ansi},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString f = Path(c.Name);
        WriteFile(f, c.Bytes);
        {
            auto r = TUnicodeIniFile::CreateForRead(f);
            EXPECT_EQ(r.Encoding(), c.Encoding);
            EXPECT_EQ(r.ReadString("Global", "Name", ""), QString::fromUtf8("Gr\u00f6\u00dfe \u20ac"));
            EXPECT_EQ(r.ReadInteger("Global", "Other", 0), 1);
            EXPECT_EQ(r.ReadString("Second", "Key", ""), "x");
        }
        // Opened with false, the content is kept. These files have no [Unicode] section, so the
        // added one comes last; each section is closed by an empty line, and each line ends in CR
        // LF.
        auto w = TUnicodeIniFile::CreateForWrite(f, false);
        w.UpdateFile();
        const QByteArray out = ReadFile(f);
        ASSERT_TRUE(out.startsWith("\xFF\xFE"));
        EXPECT_EQ(DecodeUtf16LE(out),
                  QString::fromUtf8("[Global]\r\nName=Gr\u00f6\u00dfe \u20ac\r\nOther=1\r\n\r\n"
                                    "[Second]\r\nKey=x\r\n\r\n[Unicode]\r\nEncoding=UTF-16LE\r\n\r\n"));
    }
}

TEST_F(IniFileTest, LineRules)
{
    const QString f = Path("rules.ini");
    // Text before the first header is dropped, and so are comments and blank lines. Names and
    // values lose the blanks around them. The first equals sign divides, so Expr holds a=b; a line
    // without one stays in its section but is no key.
    WriteFile(f, "orphan=dropped\r\n"
                 "[Global]\r\n"
                 "  Name  =  Value  \r\n"
                 "; a comment\r\n"
                 "\t\r\n"
                 "no equals sign here\r\n"
                 "Empty=\r\n"
                 "Expr=a=b\r\n"
                 "  [ Spaced ]  \r\n"
                 "K=first\r\n"
                 "[global]\r\n"
                 "Name=second section\r\n");
    auto ini = TUnicodeIniFile::CreateForWrite(f, false);
    EXPECT_EQ(ini.ReadString("global", "name", "?"), "Value");
    EXPECT_EQ(ini.ReadString("GLOBAL", "Expr", "?"), "a=b");
    EXPECT_EQ(ini.ReadString("Global", "Empty", "?"), "");
    EXPECT_TRUE(ini.ValueExists("Global", "empty"));
    EXPECT_FALSE(ini.ValueExists("Global", "orphan"));
    EXPECT_EQ(ini.ReadString("spaced", "k", "?"), "first");
    EXPECT_EQ(ini.ReadSection("Global"), QStringList({"Name", "Empty", "Expr"}));
    // Two sections whose names differ only in case stay apart, and a read finds the first, so the
    // name read above is "Value" and not "second section". Unicode is listed because the file was
    // opened for writing.
    EXPECT_EQ(ini.ReadSections(), QStringList({"Global", "Spaced", "global", "Unicode"}));
    EXPECT_EQ(ini.ReadSectionValues("Global"),
              QStringList({"Name=Value", "no equals sign here", "Empty=", "Expr=a=b"}));

    // Writing replaces the first entry of the key with the caller's spelling.
    ini.WriteString("GLOBAL", "NAME", "new");
    ini.WriteString("Added", "A", "1");
    ini.DeleteKey("Global", "Expr");
    ini.EraseSection("Spaced");
    // The rewritten entry keeps its place, the second [global] is untouched, and [Added] goes
    // behind [Unicode].
    EXPECT_EQ(ini.GetLines(), QStringList({"[Global]", "NAME=new", "no equals sign here", "Empty=", "",
                                           "[global]", "Name=second section", "",
                                           "[Unicode]", "Encoding=UTF-16LE", "",
                                           "[Added]", "A=1", ""}));
}

TEST_F(IniFileTest, ValueWithLineBreakCannotAddLines)
{
    const QString f = Path("inject.ini");
    auto w = TUnicodeIniFile::CreateForWrite(f, true);
    // Each CR and each LF in a value becomes one blank: two for the CR LF before [Evil], one for
    // the LF after it. The rest stays on the line of Note, so no section comes out of it.
    w.WriteString("Global", "Note", "one\r\n[Evil]\nKey=1");
    w.UpdateFile();
    auto r = TUnicodeIniFile::CreateForRead(f);
    EXPECT_FALSE(r.SectionExists("Evil"));
    EXPECT_EQ(r.ReadString("Global", "Note", ""), "one  [Evil] Key=1");
}

TEST_F(IniFileTest, CreateForWriteKeepsOtherEncodingEntry)
{
    const QString f = Path("enc.ini");
    // An Encoding entry that is already there is left as it is, although the file itself is then
    // saved as UTF-16LE.
    WriteFile(f, "[Unicode]\r\nEncoding=UTF-8\r\n[Global]\r\nA=1\r\n");
    auto w = TUnicodeIniFile::CreateForWrite(f, false);
    w.UpdateFile();
    const QByteArray out = ReadFile(f);
    ASSERT_TRUE(out.startsWith("\xFF\xFE"));
    EXPECT_EQ(DecodeUtf16LE(out), QString("[Unicode]\r\nEncoding=UTF-8\r\n\r\n[Global]\r\nA=1\r\n\r\n"));

    // Cleared: everything read is dropped, Encoding is written anew.
    auto c = TUnicodeIniFile::CreateForWrite(f, true);
    c.UpdateFile();
    EXPECT_EQ(DecodeUtf16LE(ReadFile(f)), QString("[Unicode]\r\nEncoding=UTF-16LE\r\n\r\n"));
}

TEST_F(IniFileTest, Numbers)
{
    const QString f = Path("num.ini");
    WriteFile(f, "[N]\r\nhex=0x1F\r\ndollar=$1F\r\nbad=12abc\r\nneg=-5\r\nx=0x\r\nbig=9223372036854775807\r\n"
                 "over=9223372036854775808\r\nmin=-9223372036854775808\r\nall=$FFFFFFFF\r\n"
                 "i32over=2147483648\r\ni32min=-2147483648\r\nupper=0XfF\r\nempty=\r\nblank=1 2\r\n");
    auto ini = TUnicodeIniFile::CreateForRead(f);
    // Hexadecimal numbers start with 0x, 0X or $. In a 32-bit read $FFFFFFFF wraps to -1, but the
    // decimal 2147483648 is too large and gives the default, here -99. Text behind the digits, a
    // prefix without digits and an empty value give the default too.
    const struct {
        const char *Key;
        std::int64_t Int64;
        int Int32;
    } cases[] = {
        {"hex", 31, 31},
        {"dollar", 31, 31},
        {"bad", -99, -99},
        {"neg", -5, -5},
        {"x", -99, -99},
        {"big", INT64_MAX, -99},
        {"over", -99, -99},
        {"min", INT64_MIN, -99},
        {"all", 0xFFFFFFFFLL, -1},
        {"i32over", 2147483648LL, -99},
        {"i32min", -2147483648LL, INT32_MIN},
        {"upper", 255, 255},
        {"empty", -99, -99},
        {"blank", -99, -99},
        {"missing", -99, -99},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ini.ReadInt64("N", c.Key, -99), c.Int64) << c.Key;
        EXPECT_EQ(ini.ReadInteger("N", c.Key, -99), c.Int32) << c.Key;
    }
    // A number other than zero, here 31, counts as true; a value that is no number gives the
    // default, as a missing key does.
    EXPECT_TRUE(ini.ReadBool("N", "hex", false));
    EXPECT_TRUE(ini.ReadBool("N", "missing", true));
    EXPECT_FALSE(ini.ReadBool("N", "bad", false));

    auto w = TUnicodeIniFile::CreateForWrite(Path("w.ini"), true);
    w.WriteInt64("N", "I", -1234567890123LL);
    w.WriteBool("N", "B", true);
    w.WriteBool("N", "C", false);
    EXPECT_EQ(w.ReadSectionValues("N"), QStringList({"I=-1234567890123", "B=1", "C=0"}));
    EXPECT_EQ(w.ReadInt64("N", "I", 0), -1234567890123LL);
}

TEST_F(IniFileTest, EraseSectionValuesKeepsHeader)
{
    const QString f = Path("erase.ini");
    auto w = TUnicodeIniFile::CreateForWrite(f, true);
    w.WriteString("DirFilter", "A", "1");
    w.WriteString("DirFilter", "B", "2");
    w.WriteString("Next", "C", "3");
    // The section is found in any letter case and keeps its header, while a name that is not there
    // must not create a section.
    w.EraseSectionValues("dirfilter");
    w.EraseSectionValues("NotThere");
    w.UpdateFile();
    EXPECT_EQ(DecodeUtf16LE(ReadFile(f)),
              QString("[Unicode]\r\nEncoding=UTF-16LE\r\n\r\n[DirFilter]\r\n\r\n[Next]\r\nC=3\r\n\r\n"));
}

TEST_F(IniFileTest, ReadOnlyObjectNeverWrites)
{
    const QString f = Path("ro.ini");
    const QByteArray original("[Global]\r\nA=1\r\n");
    WriteFile(f, original);
    auto r = TUnicodeIniFile::CreateForRead(f);
    EXPECT_TRUE(r.IsReadOnly());
    // A read-only object takes the call without an error; it is UpdateFile that leaves the disk
    // alone.
    r.WriteString("Global", "A", "2");
    r.UpdateFile();
    EXPECT_EQ(ReadFile(f), original);

    // A missing file reads as empty and is not created.
    auto m = TUnicodeIniFile::CreateForRead(Path("missing.ini"));
    EXPECT_TRUE(m.ReadSections().isEmpty());
    m.UpdateFile();
    EXPECT_FALSE(QFile::exists(Path("missing.ini")));
}

TEST_F(IniFileTest, UnreadableFileRaisesOpenError)
{
    // A folder exists but cannot be read as a file, so it raises an error, unlike a missing file,
    // which reads as empty.
    ASSERT_TRUE(QDir(Dir.path()).mkdir("folder.ini"));
    EXPECT_THROW(TUnicodeIniFile::CreateForRead(Path("folder.ini")), EFOpenError);
}

TEST_F(IniFileTest, SaveKeepsPermissions)
{
    const QString f = Path("mode.ini");
    WriteFile(f, "[A]\r\nB=1\r\n");
    // A mode that a new file would not usually get: if the save replaces the old file, the mode
    // has to be carried over.
    ASSERT_EQ(::chmod(QFile::encodeName(f).constData(), 0640), 0);
    auto w = TUnicodeIniFile::CreateForWrite(f, false);
    w.WriteString("A", "B", "2");
    w.UpdateFile();
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(f).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(TUnicodeIniFile::CreateForRead(f).ReadString("A", "B", ""), "2");
    // no temporary file is left behind
    EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files), QStringList({"mode.ini"}));
}

// A settings file kept elsewhere through a link (relative, and a link to a
// link) stays a link: the file it leads to takes the new content.
TEST_F(IniFileTest, SaveThroughALinkKeepsTheLink)
{
    ASSERT_TRUE(QDir(Dir.path()).mkdir("kept"));
    WriteFile(Path("kept/real.ini"), "[A]\r\nB=1\r\n");
    // This link is relative and counts from the folder it lies in. The next one, s.ini, points at
    // it by its full path, so the save has two links to follow.
    ASSERT_EQ(::symlink("kept/real.ini", QFile::encodeName(Path("middle.ini")).constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(Path("middle.ini")).constData(), QFile::encodeName(Path("s.ini")).constData()),
              0);
    auto w = TUnicodeIniFile::CreateForWrite(Path("s.ini"), false);
    w.WriteString("A", "B", "2");
    w.UpdateFile();
    EXPECT_TRUE(QFileInfo(Path("s.ini")).isSymLink());
    EXPECT_TRUE(QFileInfo(Path("middle.ini")).isSymLink());
    EXPECT_EQ(TUnicodeIniFile::CreateForRead(Path("kept/real.ini")).ReadString("A", "B", ""), "2");
    // The folder of the real file is listed, because a temporary file made for the save could be
    // left there.
    EXPECT_EQ(QDir(Path("kept")).entryList(QDir::Files | QDir::Hidden), QStringList({"real.ini"}));
}

// A folder whose name is no UTF-8 is that folder: the file is written there,
// by the name's bytes, and read back; nothing else is left beside it.
TEST_F(IniFileTest, SaveInAFolderNamedByBytesThatAreNoUtf8)
{
    // The byte 0xE9 with no continuation bytes behind it is not valid UTF-8. NameToBytes and
    // BytesToName carry such a name through a QString without losing the byte.
    const QByteArray folder = NameToBytes(Dir.path()) + "/caf\xe9";
    ASSERT_EQ(::mkdir(folder.constData(), S_IRWXU), 0);
    const QString f = BytesToName(folder + "/settings.ini");
    auto w = TUnicodeIniFile::CreateForWrite(f, true);
    w.WriteString("A", "B", "2");
    w.UpdateFile();
    struct stat st;
    EXPECT_EQ(::stat((folder + "/settings.ini").constData(), &st), 0);
    EXPECT_EQ(TUnicodeIniFile::CreateForRead(f).ReadString("A", "B", ""), "2");
    // Listed with readdir, so the folder is opened by its exact bytes. fromLatin1 gives one
    // character for each byte, so a name with stray bytes would show up in the comparison.
    DIR *d = ::opendir(folder.constData());
    ASSERT_NE(d, nullptr);
    QStringList names;
    while (const dirent *e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names << QString::fromLatin1(e->d_name);
    ::closedir(d);
    EXPECT_EQ(names, QStringList{"settings.ini"});
    // The temporary folder's removal goes by names that cannot carry the byte.
    ::unlink((folder + "/settings.ini").constData());
    ::rmdir(folder.constData());
}

// Where a save cannot be made, UpdateFile raises EWriteError with the file
// name and nothing is created.
TEST_F(IniFileTest, SaveFailureRaisesWriteError)
{
    WriteFile(Path("plain"), "x");
    // The first path uses a plain file as a folder, the second a folder that does not exist. A
    // read-only folder joins them below unless root runs the test, as root may write there anyway.
    QStringList targets = {Path("plain/settings.ini"), Path("nofolder/settings.ini")};
    if (::geteuid() != 0) {
        ASSERT_TRUE(QDir(Dir.path()).mkdir("ro"));
        ASSERT_EQ(::chmod(QFile::encodeName(Path("ro")).constData(), 0555), 0);
        targets << Path("ro/settings.ini");
    }
    for (const QString &f : targets) {
        SCOPED_TRACE(f.toStdString());
        // Opening does not fail for these paths: the object starts empty, and the error comes with
        // the save.
        auto w = TUnicodeIniFile::CreateForWrite(f, true);
        w.WriteString("Global", "A", "1");
        try {
            w.UpdateFile();
            ADD_FAILURE() << "no error";
        } catch (const EWriteError &e) {
            EXPECT_EQ(e.Message(), QString("Error writing to \"%1\"").arg(f));
            EXPECT_NE(e.Code(), 0);
        }
        EXPECT_FALSE(QFileInfo::exists(f));
    }
    EXPECT_THROW(WriteIniString(Path("nofolder/x.cfg"), "A", "B", "C"), EWriteError);
}

// A disk that fills up during the save: the old file stays whole. The file
// size limit stands in for a full disk (it stops root too).
TEST_F(IniFileTest, FailedSaveLeavesOldFileIntact)
{
    const QString f = Path("task.buj");
    auto w = TUnicodeIniFile::CreateForWrite(f, true);
    w.WriteString("Global", "A", "1");
    w.UpdateFile();
    const QByteArray before = ReadFile(f);

    // 200 lines of at least 45 characters, two bytes each, make more than 18000 bytes, well past
    // the limit of 1024 set below.
    for (int i = 0; i < 200; ++i)
        w.WriteString("Global", QString("Key%1").arg(i), QString(40, QLatin1Char('v')));

    struct rlimit old;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Crossing the limit raises SIGXFSZ, which ends the process by default; when it is ignored,
    // the write fails with an error instead.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered, so that any user may raise it again afterwards.
    small.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The outcome is just noted and checked once the limit and the handler are back, since the
    // limit holds for each file this process writes, a test report included.
    bool raised = false;
    try {
        w.UpdateFile();
    } catch (const EWriteError &) {
        raised = true;
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_TRUE(raised);
    EXPECT_EQ(ReadFile(f), before);
    EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files), QStringList({"task.buj"}));
}

TEST_F(IniFileTest, OneShotRoutinesKeepTheFileEncoding)
{
    // A plain 8-bit file stays plain: no mark, no [Unicode].
    const QString cfg = Path("Voskarex.cfg");
    WriteFile(cfg, "[Language]\r\nCode=de\r\n");
    // The 8-bit file takes "ü" as 0xFC and the euro sign as 0x80, as in Windows-1252. Unlike
    // CreateForWrite, the one-shot routines add no [Unicode] section.
    WriteIniString(cfg, "Config", "Style", QString::fromUtf8("Gr\u00fcn \u20ac"));
    WriteIniInteger(cfg, "Config", "Count", 7);
    WriteIniBool(cfg, "Config", "Flag", true);
    EXPECT_EQ(ReadFile(cfg), QByteArray("[Language]\r\nCode=de\r\n\r\n[Config]\r\nStyle=Gr\xFCn \x80\r\nCount=7\r\nFlag=1\r\n\r\n"));
    EXPECT_EQ(ReadIniString(cfg, "config", "style", ""), QString::fromUtf8("Gr\u00fcn \u20ac"));
    EXPECT_EQ(ReadIniInteger(cfg, "Config", "Count", 0), 7);
    EXPECT_TRUE(ReadIniBool(cfg, "Config", "Flag", false));
    EXPECT_EQ(ReadIniString(Path("none.cfg"), "A", "B", "dflt"), "dflt");

    // Characters the code page lacks are not lost: the file becomes UTF-8
    // with a mark.
    WriteIniString(Path("new.cfg"), "A", "B", QString::fromUtf8("\u4e2d\U0001F600x"));
    EXPECT_EQ(ReadFile(Path("new.cfg")), QByteArray("\xEF\xBB\xBF[A]\r\nB=") + QString::fromUtf8("\u4e2d\U0001F600x").toUtf8()
                                             + QByteArray("\r\n\r\n"));
    EXPECT_EQ(ReadIniString(Path("new.cfg"), "A", "B", ""), QString::fromUtf8("\u4e2d\U0001F600x"));

    // A UTF-16LE file stays UTF-16LE.
    const QString ini = Path("Voskarex.ini");
    // Opening for writing and saving gives a UTF-16LE file with a mark. The one-shot write keeps
    // that form, so a character outside the code page needs no change of encoding.
    auto w = TUnicodeIniFile::CreateForWrite(ini, true);
    w.UpdateFile();
    WriteIniString(ini, "Config", "ErrorCount", QString::fromUtf8("\u4e2d"));
    EXPECT_EQ(DecodeUtf16LE(ReadFile(ini)),
              QString::fromUtf8("[Unicode]\r\nEncoding=UTF-16LE\r\n\r\n[Config]\r\nErrorCount=\u4e2d\r\n\r\n"));
}

TEST_F(IniFileTest, AnsiBytesSurviveRoundTrip)
{
    // Every byte, the five the code page leaves undefined included.
    QByteArray value;
    // Left out are the blank and control characters below 0x21, DEL, and three signs with a
    // meaning in ini lines; the rest must come back byte for byte.
    for (int b = 0x21; b < 0x100; ++b)
        if (b != '=' && b != ';' && b != '[' && b != 0x7F)
            value.append(char(b));
    const QString f = Path("bytes.cfg");
    WriteFile(f, "[A]\r\nB=" + value + "\r\n\r\n");
    // Writing another key makes the whole file be written again, so the bytes of B go through
    // decoding and encoding.
    WriteIniString(f, "A", "C", "1");
    EXPECT_EQ(ReadFile(f), "[A]\r\nB=" + value + "\r\nC=1\r\n\r\n");
}

TEST_F(IniFileTest, AnsiFileThatWouldReadBackOtherwiseBecomesUtf8)
{
    // What is written into an 8-bit file, and what the file holds before.
    const struct {
        const char *What;
        QByteArray Before;
        QString Value;
    } cases[] = {
        // The only byte that is no UTF-8 stands before the first section and
        // is dropped: "\xC3\xA9" alone would then read as one character.
        {"stray byte dropped", "\xFC\r\n[A]\r\nB=caf\xC3\xA9\r\n", QString::fromUtf8("caf\u00c3\u00a9")},
        {"bytes of a mark in a name", "\xFC\r\n[\xEF\xBB\xBF]\r\n", QString()},
        {"character the code page lacks", "[A]\r\nB=\xFC\r\n", QString::fromUtf8("\u4e2d")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        const QString f = Path("old.ini");
        WriteFile(f, c.Before);
        TMemIniFile before(f);
        // The byte 0xFC as it stands here is not UTF-8, so each of the three files starts out as
        // 8-bit.
        ASSERT_EQ(before.Encoding(), TIniEncoding::Ansi);
        if (!c.Value.isEmpty())
            before.WriteString("A", "C", c.Value);
        before.UpdateFile();
        // What counts is not which bytes were written but that reading them again gives the lines
        // the object holds in memory.
        EXPECT_EQ(TMemIniFile(f).GetLines(), before.GetLines());
    }
    // A file that reads back the same stays 8-bit.
    const QString f = Path("plain.ini");
    WriteFile(f, "[A]\r\nB=\xFC\r\n");
    TMemIniFile ini(f);
    // 0xFC and 0xE9 in front of a line end are not UTF-8, so the saved file is still recognised as
    // 8-bit and needs no mark.
    ini.WriteString("A", "C", QString::fromUtf8("\u00e9"));
    ini.UpdateFile();
    EXPECT_EQ(ReadFile(f), "[A]\r\nB=\xFC\r\nC=\xE9\r\n\r\n");
}

TEST_F(IniFileTest, UnmarkedFilesAreUtf8WhenTheirBytesAre)
{
    // The value of [Global] Path as bytes without a mark; what it reads as.
    const struct {
        const char *What;
        QByteArray Value;
        QString Text;
        TIniEncoding Encoding;
    } cases[] = {
        {"UTF-8 from a Linux editor", "/home/j\xC3\xBCrgen/B\xC3\xBC" "cher \xE2\x82\xAC", QString::fromUtf8("/home/j\u00fcrgen/B\u00fccher \u20ac"), TIniEncoding::Utf8NoBom},
        {"UTF-8 outside the code page", "\xE4\xB8\xAD\xF0\x9F\x98\x80", QString::fromUtf8("\u4e2d\U0001F600"), TIniEncoding::Utf8NoBom},
        {"Windows-1252", "/home/j\xFCrgen \x80", QString::fromUtf8("/home/j\u00fcrgen \u20ac"), TIniEncoding::Ansi},
        {"UTF-8 with one stray byte", "\xC3\xBC and \xFC", QString::fromUtf8("\u00c3\u00bc and \u00fc"), TIniEncoding::Ansi},
        {"overlong form", "\xC0\xAF", QString::fromUtf8("\u00c0\u00af"), TIniEncoding::Ansi},
        {"encoded surrogate", "\xED\xA0\x80", QString::fromUtf8("\u00ed\u00a0\u20ac"), TIniEncoding::Ansi},
        {"cut sequence at the end", "ab\xC3", QString::fromUtf8("ab\u00c3"), TIniEncoding::Ansi},
        {"plain ASCII", "/srv/data", "/srv/data", TIniEncoding::Ansi},
    };
    // An unmarked file counts as UTF-8 only if its whole content is valid UTF-8 and holds
    // something beyond ASCII. One stray, overlong, surrogate or cut sequence makes all of it
    // Windows-1252: C3 BC reads as "ü" in the first case, but as two characters in the case with a
    // stray FC.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        const QString f = Path("task.buj");
        WriteFile(f, "[Global]\nPath=" + c.Value + "\n");
        const auto r = TUnicodeIniFile::CreateForRead(f);
        EXPECT_EQ(r.Encoding(), c.Encoding);
        EXPECT_EQ(r.ReadString("Global", "Path", ""), c.Text);

        // The counters written back after a run keep the text: UTF-16LE.
        auto w = TUnicodeIniFile::CreateForWrite(f, false);
        w.WriteInteger("Global", "BackupCount", 2);
        w.UpdateFile();
        const QByteArray out = ReadFile(f);
        ASSERT_TRUE(out.startsWith("\xFF\xFE"));
        EXPECT_EQ(TUnicodeIniFile::CreateForRead(f).ReadString("Global", "Path", ""), c.Text);
    }

    // A single value written into an unmarked UTF-8 file keeps it UTF-8
    // without a mark, so nothing outside the code page is lost.
    const QString cfg = Path("Voskarex.cfg");
    WriteFile(cfg, "[Language]\nName=Fran\xC3\xA7" "ais\n");
    WriteIniString(cfg, "Config", "Style", QString::fromUtf8("\u4e2d"));
    EXPECT_EQ(ReadFile(cfg), QByteArray("[Language]\r\nName=Fran\xC3\xA7" "ais\r\n\r\n[Config]\r\nStyle=\xE4\xB8\xAD\r\n\r\n"));
}

TEST_F(IniFileTest, NamesThatWouldAddLinesAreRefused)
{
    const struct {
        QString Section, Key;
        QString Named; // the name the message must hold
    } refused[] = {
        {"Global\r\n[Evil", "Key", "Global\r\n[Evil"},
        {"Global\nEvil=1", "Key", "Global\nEvil=1"},
        {"Dir]x", "Key", "Dir]x"},
        {"Global", "Key\nEvil=1", "Key\nEvil=1"},
        {"Global", "A\rB", "A\rB"},
        {"Global", "Key=Value", "Key=Value"},
        {"Global", "[Evil", "[Evil"},
    };
    const QString f = Path("names.ini");
    auto w = TUnicodeIniFile::CreateForWrite(f, true);
    w.WriteString("Global", "Destination", "/backup");
    const QStringList before = w.GetLines();
    // Refused are line breaks in either name, a closing bracket in a section name, and an equals
    // sign or a leading bracket in a key, as each would read back as something else. Key=Value
    // with the value 1 would return as the key Key with the value Value=1.
    for (const auto &c : refused) {
        SCOPED_TRACE(c.Named.toStdString());
        try {
            w.WriteString(c.Section, c.Key, "1");
            ADD_FAILURE() << "not refused";
        } catch (const EIniNameError &e) {
            EXPECT_TRUE(e.Message().contains(c.Named)) << e.Message().toStdString();
        }
        EXPECT_THROW(w.WriteInteger(c.Section, c.Key, 1), EIniNameError);
        EXPECT_THROW(w.WriteBool(c.Section, c.Key, true), EIniNameError);
    }
    // A refused write must leave no trace in memory either, not even an empty section.
    EXPECT_EQ(w.GetLines(), before);

    // Brackets inside a key or section name read back as written.
    w.WriteString("A[b", "x]y", "1");
    w.UpdateFile();
    EXPECT_EQ(TMemIniFile(f).ReadString("a[B", "X]Y", ""), "1");
}

TEST_F(IniFileTest, LookupsFollowTheFileAfterEveryChange)
{
    const QString f = Path("index.ini");
    WriteFile(f, "[Dir000]\nSource=/a\nsource=/second\nKey\n"
                 "[\xC3\x84rger]\n\xC3\x9C" "ber=1\n"
                 "[dir000]\nSource=/later\n"
                 "[Dir001]\nSource=/b\n");
    TMemIniFile ini(f);
    // The first of several equal names wins, for sections and keys alike: /a, and neither /second
    // nor /later.
    EXPECT_EQ(ini.ReadString("DIR000", "SOURCE", ""), "/a");
    EXPECT_EQ(ini.ReadString(QString::fromUtf8("\u00e4RGER"), QString::fromUtf8("\u00fcBER"), ""), "1");
    EXPECT_EQ(ini.ReadSection("Dir000"), QStringList({"Source", "source"}));

    // Deleting the first of two equal keys finds the second; a deleted
    // section leaves the next one of that name to be found.
    ini.DeleteKey("Dir000", "Source");
    EXPECT_EQ(ini.ReadString("Dir000", "Source", ""), "/second");
    ini.WriteString("Dir000", "Enabled", "1");
    // The line without an equals sign keeps its place, and the new key goes to the end of the
    // section.
    EXPECT_EQ(ini.ReadSectionValues("Dir000"), QStringList({"source=/second", "Key", "Enabled=1"}));
    ini.EraseSection("Dir000");
    EXPECT_EQ(ini.ReadString("Dir000", "Source", ""), "/later");
    EXPECT_EQ(ini.ReadString("Dir001", "Source", ""), "/b");
    // Erases the second section of that name; one call takes one section, so SectionExists is
    // false only after this one.
    ini.EraseSection("DIR000");
    EXPECT_FALSE(ini.SectionExists("Dir000"));
    EXPECT_EQ(ini.ReadString("Dir001", "Source", ""), "/b");

    // New sections go to the end; the file keeps its order.
    ini.WriteString("Dir000", "Source", "/new");
    EXPECT_EQ(ini.ReadSections(), QStringList({QString::fromUtf8("\u00c4rger"), "Dir001", "Dir000"}));
    ini.Clear();
    EXPECT_FALSE(ini.SectionExists("Dir001"));
    // After Clear a lookup must not find old positions: this write has to make a new section, with
    // nothing of the former one in it.
    ini.WriteString("Dir001", "Source", "/c");
    EXPECT_EQ(ini.GetLines(), QStringList({"[Dir001]", "Source=/c", ""}));
}

// Small sections are searched entry by entry, large ones through an index:
// both give the same answers, before and after changes.
TEST_F(IniFileTest, SmallAndLargeSectionsAnswerAlike)
{
    for (const int count : {1, 2, 23, 24, 25, 100, 1022, 1023, 1024, 3000}) {
        SCOPED_TRACE(count);
        QByteArray text = "[S]\nNoKeyLine\n";
        for (int i = 0; i < count; ++i)
            text += "Key" + QByteArray::number(i) + "=v" + QByteArray::number(i) + "\n";
        text += "KEY0=second\n";
        const QString f = Path(QStringLiteral("size%1.ini").arg(count));
        WriteFile(f, text);
        TMemIniFile ini(f);
        EXPECT_EQ(ini.ReadString("s", "key0", "-"), "v0"); // the first of two
        EXPECT_EQ(ini.ReadString("S", QStringLiteral("kEY%1").arg(count - 1), "-"), QStringLiteral("v%1").arg(count - 1));
        EXPECT_EQ(ini.ReadString("S", "NoKeyLine", "-"), "-");
        EXPECT_FALSE(ini.ValueExists("S", QStringLiteral("Key%1").arg(count)));

        ini.WriteString("S", "key1", "changed"); // in place, where it stands
        ini.WriteString("S", "Added", "new");
        EXPECT_EQ(ini.ReadString("S", "ADDED", "-"), "new");
        ini.DeleteKey("S", "Key0");
        EXPECT_EQ(ini.ReadString("S", "Key0", "-"), "second");
        EXPECT_EQ(ini.ReadString("S", "Key1", "-"), "changed");
        // For count 2 the lines NoKeyLine, Key0, Key1 and KEY0 become NoKeyLine, key1, KEY0 and
        // Added: one deleted, one added, so count + 2 again. For count 1 key1 is an addition as
        // well, which makes 4.
        const QStringList values = ini.ReadSectionValues("S");
        // The line without a key and the second KEY0 stay; key1 is new where
        // the section had none.
        EXPECT_EQ(values.size(), count + 2 + (count == 1 ? 1 : 0));
        EXPECT_EQ(values.first(), "NoKeyLine");
        EXPECT_EQ(values.last(), "Added=new");
    }
}

// Values rewritten in place, longer, shorter or the same length, in the
// middle and at the end of a section, with keys deleted between, and many
// times over: the section reads and is written as the same changes made to
// a plain list of its lines; a copy taken before keeps its own lines.
TEST_F(IniFileTest, RewrittenEntriesKeepTheirPlaceAndText)
{
    for (const int count : {3, 30, 1500}) {
        SCOPED_TRACE(count);
        QByteArray text = "[Before]\nA=1\n[S]\n";
        QStringList model;
        for (int i = 0; i < count; ++i) {
            text += "K" + QByteArray::number(i) + "=value" + QByteArray::number(i) + "\n";
            model.append(QStringLiteral("K%1=value%1").arg(i));
        }
        text += "[After]\nB=2\n";
        const QString f = Path(QStringLiteral("rewrite%1.ini").arg(count));
        WriteFile(f, text);
        TMemIniFile ini(f);
        // Taken before the first write; rewriting entries in ini must not show in this copy, even
        // if the two share data.
        const TMemIniFile before = ini;
        const auto write = [&](int Key, const QString &Value) {
            ini.WriteString("S", QStringLiteral("k%1").arg(Key), Value);
            // The search ignores case, since a write leaves a small k in place of the K. The
            // pattern has to match the whole line, and the equals sign after the number keeps K1
            // from finding K10.
            model[model.indexOf(QRegularExpression(QStringLiteral("K%1=.*").arg(Key), QRegularExpression::CaseInsensitiveOption))] = QStringLiteral("k%1=").arg(Key) + Value;
        };
        for (int round = 0; round < 4; ++round) {
            // Steps of 1, 4 and 151 for the three counts keep the number of writes small and still
            // reach the middle of the section.
            for (int i = 0; i < count; i += 1 + count / 10) {
                // The length changes with round and i. In round 0 with i = 0 the value is "a end",
                // 5 characters, and the two writes further down make it "v0" and then "w0".
                write(i, QString(round + 1 + i % 7, QLatin1Char('a' + round)) + QStringLiteral(" end"));
                // The last entry swings between 40 characters in even rounds and 1 in odd rounds,
                // so it both grows and shrinks.
                write(count - 1, QString(round % 2 ? 1 : 40, QLatin1Char('z')));
                write(i, QStringLiteral("v%1").arg(round)); // shorter than before
                write(i, QStringLiteral("w%1").arg(round)); // the same length
            }
        }
        if (count > 2) {
            ini.DeleteKey("S", "K1");
            model.removeAt(1);
        }
        ini.WriteString("S", "New", "x");
        model.append("New=x");
        // Comes after a delete and an append, so an entry much longer than before must still be
        // read and saved at the first place.
        write(0, QString(200, QLatin1Char('L')));

        EXPECT_EQ(ini.ReadSectionValues("S"), model);
        EXPECT_EQ(ini.ReadString("S", "K0", "-"), QString(200, QLatin1Char('L')));
        EXPECT_EQ(ini.ReadString("After", "B", "-"), "2");
        EXPECT_EQ(before.ReadString("S", "K0", "-"), "value0");
        EXPECT_EQ(before.ReadSectionValues("S").size(), count);

        // The file is plain ASCII and was read as 8-bit; the form is set here so that the saved
        // bytes can be compared as UTF-8 without a mark.
        ini.SetEncoding(TIniEncoding::Utf8NoBom);
        ini.UpdateFile();
        const QString expected = QStringLiteral("[Before]\r\nA=1\r\n\r\n[S]\r\n") + model.join(QStringLiteral("\r\n"))
                                 + QStringLiteral("\r\n\r\n[After]\r\nB=2\r\n\r\n");
        EXPECT_EQ(QString::fromUtf8(ReadFile(f)), expected);
        EXPECT_EQ(TMemIniFile(f).ReadSectionValues("S"), model);
    }
}

// The file written in each Unicode form is the lines of every section, each
// ended by CR LF, behind the form's mark; characters beyond 16 bits too.
TEST_F(IniFileTest, EveryUnicodeFormIsWrittenAsItsLines)
{
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");
    const QString lines = QStringLiteral("[A]\r\nName=") + smile + QStringLiteral("\r\n\r\n[B ") + smile
                          + QStringLiteral("]\r\nX=1\r\n\r\n");
    const struct {
        TIniEncoding Encoding;
        QByteArray Expected;
    } cases[] = {
        {TIniEncoding::Utf8, QByteArray("\xEF\xBB\xBF") + lines.toUtf8()},
        {TIniEncoding::Utf8NoBom, lines.toUtf8()},
        {TIniEncoding::Utf16LE, Utf16LE(lines)},
        {TIniEncoding::Utf16BE, QByteArray("\xFE\xFF") + QStringEncoder(QStringConverter::Utf16BE)(lines)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.Encoding));
        const QString f = Path(QStringLiteral("form%1.ini").arg(int(c.Encoding)));
        // The file does not exist yet, so the object starts empty. TMemIniFile adds no [Unicode]
        // section, which is why the expected text has none.
        TMemIniFile ini(f);
        ini.SetEncoding(c.Encoding);
        ini.WriteString("A", "Name", smile);
        ini.WriteString(QStringLiteral("B ") + smile, "X", "1");
        ini.UpdateFile();
        // Compared as hex digits, so that a difference in the mark or the byte order can be read
        // in the failure message.
        EXPECT_EQ(ReadFile(f).toHex(), c.Expected.toHex());
        EXPECT_EQ(TMemIniFile(f).ReadString("A", "Name", ""), smile);
    }
}

TEST_F(IniFileTest, Utf16FilesReadAsTheirDecodedText)
{
    // A UTF-16 file is read in place: it must give the lines of its text as
    // the decoder reads it (a mark behind the file's own dropped, half a unit
    // at the end a replacement character), read as UTF-8.
    const QString text = QStringLiteral("[A]\r\nk=1\r\n[B]\r\n x = \u00E4 \r\nlast=\u00FC");
    const QByteArray le = QStringEncoder(QStringConverter::Utf16LE)(text);
    const QByteArray be = QStringEncoder(QStringConverter::Utf16BE)(text);
    // Some cases have a second mark, some half a unit at the end, and one has both. FF FE FE FF is
    // different: read as little-endian, its second pair is U+FFFE and no mark.
    const QByteArray cases[] = {
        "\xFF\xFE" + le,
        "\xFE\xFF" + be,
        "\xFF\xFE" + le + "x",
        "\xFE\xFF" + be + "x",
        "\xFF\xFE\xFF\xFE" + le,
        "\xFE\xFF\xFE\xFF" + be,
        "\xFF\xFE\xFE\xFF" + le,
        "\xFF\xFE\xFF\xFE",
        "\xFF\xFEx",
        "\xFF\xFE\xFF\xFEx",
        "\xFE\xFF" + be.left(be.size() - 1),
    };
    for (const QByteArray &bytes : cases) {
        SCOPED_TRACE(bytes.toHex().left(16).toStdString());
        const bool little = bytes.startsWith("\xFF\xFE");
        // Stateless, so the decoder does not hold back half a unit for a next call but turns it
        // into a replacement character, which the reader has to match.
        const QString decoded = QStringDecoder(little ? QStringConverter::Utf16LE : QStringConverter::Utf16BE,
                                               QStringConverter::Flag::Stateless)(bytes.mid(2));
        WriteFile(Path("wide.ini"), bytes);
        WriteFile(Path("utf8.ini"), "\xEF\xBB\xBF" + decoded.toUtf8());
        const TMemIniFile wide(Path("wide.ini"));
        EXPECT_EQ(wide.Encoding(), little ? TIniEncoding::Utf16LE : TIniEncoding::Utf16BE);
        EXPECT_EQ(wide.GetLines(), TMemIniFile(Path("utf8.ini")).GetLines());
    }
}

TEST(IniNumberedNames, OnlyNamesInTheFileBelowTheCount)
{
    // Pads to at least three digits: 5 gives Dir005, and 1000 gives Dir1000.
    const auto dir = [](int I) { return QStringLiteral("Dir%1").arg(I, 3, 10, QLatin1Char('0')); };
    const struct {
        QStringList Names;
        int Count;
        QList<int> Numbers;
    } cases[] = {
        {{"Global", "Dir000", "Dir001", "Dir002"}, 2000000000, {0, 1, 2}},
        {{"Dir000", "Dir002", "Dir005"}, 3, {0, 2}},
        {{"Dir002", "dir000", "DIR001", "Dir000"}, 10, {0, 1, 2}},
        {{"Dir1000", "Dir999"}, 1001, {999, 1000}},
        {{"Dir0001", "Dir1", "Dir-01", "Dir", "Dir99999999999999", "XDir001"}, 2000000000, {}},
        {{"Dir000"}, 0, {}},
        {{"Dir000"}, -5, {}},
    };
    // A number counts if it is from 0 to below Count and the name built from it is in the list, in
    // any letter case. So Dir0001 and Dir1 fail, as 1 is written Dir001; a number found twice
    // appears once, and the result is in ascending order. With a Count of 2000000000 the work has
    // to go by the names, as counting up would take far too long.
    for (const auto &c : cases)
        EXPECT_EQ(NumberedNames(c.Names, c.Count, dir), c.Numbers) << c.Names.join(',').toStdString();
}

} // namespace
