/*
 * Checks how settings files are read, changed and saved, mostly by comparing the whole saved file.
 * The usual path: raw bytes go into a file in a temporary folder, CreateForRead or CreateForWrite
 * loads them, entries change in memory, and UpdateFile brings them to disk. Objects from
 * CreateForWrite save as UTF-16LE and make sure of an Encoding entry, while the one-shot routines
 * such as WriteIniString load and save in one call and keep the encoding they find. The failure
 * tests expect an exception and an untouched folder.
 */
#include "core/IniFileUtils.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using vxtest::ReadFile;
using vxtest::WriteFile;

namespace {

// The encoder writes no byte order mark unless told to, so the two bytes are put in front by hand.
QByteArray Utf16LE(const QString &S)
{
    return QByteArray("\xFF\xFE") + QStringEncoder(QStringConverter::Utf16LE)(S);
}

// Cuts off two bytes without looking at them: text without a mark would lose its first character
// and fail the comparison.
QString DecodeUtf16LE(const QByteArray &Bytes)
{
    return QStringDecoder(QStringConverter::Utf16LE)(Bytes.mid(2));
}

// gtest builds a new fixture for each test, so each one starts with an empty folder, which
// QTemporaryDir removes afterwards.
class IniFileTest : public ::testing::Test
{
protected:
    QString Path(const QString &Name) const { return Dir.filePath(Name); }
    QTemporaryDir Dir;
};

TEST_F(IniFileTest, NewFileIsUtf16LEWithUnicodeSectionFirst)
{
    const QString f = Path("new.ini");
    // The second argument tells whether to drop what the file holds. With false a file that does
    // not exist yet is no error, and UpdateFile writes the Encoding entry though the test set
    // nothing.
    auto ini = TUnicodeIniFile::CreateForWrite(f, false);
    ini.UpdateFile();

    const QByteArray bytes = ReadFile(f);
    ASSERT_TRUE(bytes.startsWith("\xFF\xFE"));
    EXPECT_EQ(DecodeUtf16LE(bytes), QString("[Unicode]\r\nEncoding=UTF-16LE\r\n\r\n"));

    // Program info lands in [Unicode] although [Global] was written before it: that section exists
    // from creation on and so stays first.
    auto w = TUnicodeIniFile::CreateForWrite(f, true);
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
    // The ansi literal is split after \xDF because the "e" that follows would otherwise count as
    // another hex digit.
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
        auto w = TUnicodeIniFile::CreateForWrite(f, false);
        w.UpdateFile();
        const QByteArray out = ReadFile(f);
        ASSERT_TRUE(out.startsWith("\xFF\xFE"));
        // The unchanged file comes back normalized: CR, LF and CRLF all become CRLF, a blank line
        // closes each section, and [Unicode], absent from the input, is appended at the end
        // instead of put first.
        EXPECT_EQ(DecodeUtf16LE(out),
                  QString::fromUtf8("[Global]\r\nName=Gr\u00f6\u00dfe \u20ac\r\nOther=1\r\n\r\n"
                                    "[Second]\r\nKey=x\r\n\r\n[Unicode]\r\nEncoding=UTF-16LE\r\n\r\n"));
    }
}

TEST_F(IniFileTest, LineRules)
{
    const QString f = Path("rules.ini");
    // The checks below rely on these lines: an entry before the first section is dropped, as are
    // comments and blank lines; blanks around names, values and section names are trimmed; only
    // the first "=" splits an entry.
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
    // Lookups ignore case and stop at the first matching section, so "Value" wins over the "second
    // section" entry under [global].
    EXPECT_EQ(ini.ReadString("global", "name", "?"), "Value");
    EXPECT_EQ(ini.ReadString("GLOBAL", "Expr", "?"), "a=b");
    EXPECT_EQ(ini.ReadString("Global", "Empty", "?"), "");
    EXPECT_TRUE(ini.ValueExists("Global", "empty"));
    EXPECT_FALSE(ini.ValueExists("Global", "orphan"));
    EXPECT_EQ(ini.ReadString("spaced", "k", "?"), "first");
    // ReadSection gives only the keys, so the line without "=" is missing here; ReadSectionValues
    // below still returns it. ReadSections lists [global] separately, and Unicode last because
    // CreateForWrite added it.
    EXPECT_EQ(ini.ReadSection("Global"), QStringList({"Name", "Empty", "Expr"}));
    EXPECT_EQ(ini.ReadSections(), QStringList({"Global", "Spaced", "global", "Unicode"}));
    EXPECT_EQ(ini.ReadSectionValues("Global"),
              QStringList({"Name=Value", "no equals sign here", "Empty=", "Expr=a=b"}));

    // Writing replaces the first entry of the key with the caller's spelling.
    ini.WriteString("GLOBAL", "NAME", "new");
    ini.WriteString("Added", "A", "1");
    ini.DeleteKey("Global", "Expr");
    ini.EraseSection("Spaced");
    // A replaced entry keeps its position and the section header its old spelling, although the
    // caller wrote "GLOBAL". The second [global] is untouched, and a new section goes to the end,
    // after [Unicode].
    EXPECT_EQ(ini.GetLines(), QStringList({"[Global]", "NAME=new", "no equals sign here", "Empty=", "",
                                           "[global]", "Name=second section", "",
                                           "[Unicode]", "Encoding=UTF-16LE", "",
                                           "[Added]", "A=1", ""}));
}

TEST_F(IniFileTest, ValueWithLineBreakCannotAddLines)
{
    const QString f = Path("inject.ini");
    auto w = TUnicodeIniFile::CreateForWrite(f, true);
    // CR and LF each turn into one blank, so "\r\n" leaves two blanks and "\n" one. Kept as they
    // are, they would make [Evil] a real section at the next load.
    w.WriteString("Global", "Note", "one\r\n[Evil]\nKey=1");
    w.UpdateFile();
    auto r = TUnicodeIniFile::CreateForRead(f);
    EXPECT_FALSE(r.SectionExists("Evil"));
    EXPECT_EQ(r.ReadString("Global", "Note", ""), "one  [Evil] Key=1");
}

TEST_F(IniFileTest, CreateForWriteKeepsOtherEncodingEntry)
{
    const QString f = Path("enc.ini");
    // The entry is only added where it is lacking: the UTF-8 text here survives, even though the
    // bytes saved are UTF-16LE.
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
    // The default -99 is not a value in the file, so it marks whatever was refused: trailing
    // characters, a prefix without digits, an empty value, or a number out of range. The 32-bit
    // reader takes hex by its bits, so $FFFFFFFF gives -1, while decimal 2147483648, one past the
    // maximum, gives the default instead of wrapping.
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
    // A non-zero number such as 31 counts as true; a missing or malformed value gives the caller's
    // default.
    EXPECT_TRUE(ini.ReadBool("N", "hex", false));
    EXPECT_TRUE(ini.ReadBool("N", "missing", true));
    EXPECT_FALSE(ini.ReadBool("N", "bad", false));

    auto w = TUnicodeIniFile::CreateForWrite(Path("w.ini"), true);
    w.WriteInt64("N", "I", -1234567890123LL);
    w.WriteBool("N", "B", true);
    w.WriteBool("N", "C", false);
    // Booleans are stored as 1 and 0. These reads see the entries in memory, before any
    // UpdateFile.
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
    // The section is found regardless of case and its header stays, followed directly by its blank
    // line. An unknown name does nothing and adds no section.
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
    // Neither call raises an error on a read-only object; the file simply keeps its bytes.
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
    // A folder of that name exists but cannot be read as a file. That is an error, unlike a
    // missing file, which reads as empty.
    ASSERT_TRUE(QDir(Dir.path()).mkdir("folder.ini"));
    EXPECT_THROW(TUnicodeIniFile::CreateForRead(Path("folder.ini")), EFOpenError);
}

TEST_F(IniFileTest, SaveKeepsPermissions)
{
    const QString f = Path("mode.ini");
    WriteFile(f, "[A]\r\nB=1\r\n");
    // Under the common umask 022 a newly created file would get 0644, so 0640 shows whether the
    // old mode was carried over.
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

// Where a save cannot be made, UpdateFile raises EWriteError with the file
// name and nothing is created.
TEST_F(IniFileTest, SaveFailureRaisesWriteError)
{
    WriteFile(Path("plain"), "x");
    // The first target has a plain file as its parent, the second a folder that does not exist.
    QStringList targets = {Path("plain/settings.ini"), Path("nofolder/settings.ini")};
    // Root may write to a folder despite mode 0555, so this case would not fail there and is left
    // out.
    if (::geteuid() != 0) {
        ASSERT_TRUE(QDir(Dir.path()).mkdir("ro"));
        ASSERT_EQ(::chmod(QFile::encodeName(Path("ro")).constData(), 0555), 0);
        targets << Path("ro/settings.ini");
    }
    for (const QString &f : targets) {
        SCOPED_TRACE(f.toStdString());
        auto w = TUnicodeIniFile::CreateForWrite(f, true);
        w.WriteString("Global", "A", "1");
        // Caught by hand, not with EXPECT_THROW, because the message and the error code are
        // checked too.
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

    // Each line has at least 47 characters, or 94 bytes in UTF-16LE, so the 200 entries need over
    // 18000 bytes, far beyond the limit of 1024 set below.
    for (int i = 0; i < 200; ++i)
        w.WriteString("Global", QString("Key%1").arg(i), QString(40, QLatin1Char('v')));

    struct rlimit old;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Writing past the limit sends SIGXFSZ, which ends the process by default. Ignored, it lets
    // the write fail with an error that UpdateFile can report.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered; the hard one stays, so the old value can be set again
    // without privileges.
    small.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is only noted here and checked later: the limit holds for the whole process and
    // must be lifted first, whether or not the save raised.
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
    // Each call loads and saves the file by itself. In the code page "ü" is the byte FC and "€"
    // the byte 80, as the comparison below expects.
    WriteIniString(cfg, "Config", "Style", QString::fromUtf8("Gr\u00fcn \u20ac"));
    WriteIniInteger(cfg, "Config", "Count", 7);
    WriteIniBool(cfg, "Config", "Flag", true);
    EXPECT_EQ(ReadFile(cfg), QByteArray("[Language]\r\nCode=de\r\n\r\n[Config]\r\nStyle=Gr\xFCn \x80\r\nCount=7\r\nFlag=1\r\n\r\n"));
    EXPECT_EQ(ReadIniString(cfg, "config", "style", ""), QString::fromUtf8("Gr\u00fcn \u20ac"));
    EXPECT_EQ(ReadIniInteger(cfg, "Config", "Count", 0), 7);
    EXPECT_TRUE(ReadIniBool(cfg, "Config", "Flag", false));
    EXPECT_EQ(ReadIniString(Path("none.cfg"), "A", "B", "dflt"), "dflt");

    // Characters the code page lacks become "?" in a plain file.
    WriteIniString(Path("new.cfg"), "A", "B", QString::fromUtf8("\u4e2d\U0001F600x"));
    EXPECT_EQ(ReadFile(Path("new.cfg")), QByteArray("[A]\r\nB=??x\r\n\r\n"));

    // A UTF-16LE file stays UTF-16LE.
    const QString ini = Path("Voskarex.ini");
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
    // Starts above the blank, which leaves out CR and LF, since they would end the line. With the
    // four exclusions, 219 of the 223 values remain.
    for (int b = 0x21; b < 0x100; ++b)
        if (b != '=' && b != ';' && b != '[' && b != 0x7F)
            value.append(char(b));
    const QString f = Path("bytes.cfg");
    WriteFile(f, "[A]\r\nB=" + value + "\r\n\r\n");
    // Adding C makes the whole file go through decoding and encoding, so B is tested although
    // nobody writes to it.
    WriteIniString(f, "A", "C", "1");
    EXPECT_EQ(ReadFile(f), "[A]\r\nB=" + value + "\r\nC=1\r\n\r\n");
}

} // namespace
