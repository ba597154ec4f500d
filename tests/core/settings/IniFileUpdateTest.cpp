/*
 * Holds TIniFileUpdate, which reads a file in pieces, to the results of the whole-file class
 * TUnicodeIniFile. ExpectSameFile gives both the same starting bytes, makes the same changes
 * through each, and compares the written bytes and the access rights. The updater collects changes
 * until UpdateFile reads and rewrites the file, so open and write errors appear there, while a bad
 * name is refused as soon as the change is made. The later tests use files, folders and volumes
 * that cannot be read or written, and check that nothing is altered or left behind.
 */
#include "core/settings/IniFileUpdate.h"
#include "core/settings/IniFileUtils.h"
#include "core/settings/IniLines.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using vxtest::ReadFile;
using vxtest::WriteFile;

namespace {

// QStringEncoder writes no byte order mark unless told to, so the mark is put in front by hand.
QByteArray Utf16(QStringConverter::Encoding Encoding, const QByteArray &Mark, const QString &Text)
{
    return Mark + QStringEncoder(Encoding)(Text);
}

// The same changes made through the whole-file class and through the
// updater, in the same order.
struct TChanges
{
    // Each function gets an object for its own copy of the file. The order of the calls must
    // match, as later changes see the result of earlier ones.
    std::function<void(TUnicodeIniFile &)> Whole;
    std::function<void(TIniFileUpdate &)> Update;
};

// A task of three and a bit pieces of the update's reads (64 KiB from the
// text's start behind the mark), padded so that each piece ends inside one
// of the Items: an item is its text and where in it a piece ends, as a
// count of whole characters and then bytes into the next one.
struct TStraddle
{
    QString Text;
    // Counted in QString's 16-bit units, so a count can also end between the two halves of a
    // surrogate pair.
    qsizetype Chars;
    qsizetype Bytes = 0;
};
// Positions are counted without the mark, since the pieces start behind it. For the first UTF-8
// item, 12 characters make 12 bytes, so it begins at 65536 - 12 = 65524, and the first piece ends
// after "[Dir007]", the line end and "De".
QByteArray AcrossPieces(QStringConverter::Encoding Encoding, const QByteArray &Mark, const QList<TStraddle> &Items)
{
    constexpr qsizetype Piece = 65536;
    const auto encode = [Encoding](const QString &Text) { return QByteArray(QStringEncoder(Encoding)(Text)); };
    QByteArray text = encode("[Unicode]\r\nEncoding=UTF-16LE\r\n\r\n[Global]\r\nBackupCount=7\r\n");
    int section = 100; // none the changes touch: the header of an item is
    for (qsizetype k = 0; k < Items.size(); ++k) {
        const TStraddle &item = Items[k];
        const qsizetype into = encode(item.Text.left(item.Chars)).size() + item.Bytes;
        const qsizetype at = Piece * (k + 1) - into; // where the item begins
        // Folder sections, then one comment line that fills the rest.
        for (;;) {
            const QByteArray next = encode(QStringLiteral("[Dir%1]\r\nSource=/home/user/Folder %1\r\nFileCount=3\r\n")
                                               .arg(section, 3, 10, QLatin1Char('0')));
            // The 64 bytes kept free leave room for the comment line, which needs at least a
            // semicolon and a line end: 3 characters, or 6 bytes in UTF-16.
            if (text.size() + next.size() + 64 > at)
                break;
            text += next;
            ++section;
        }
        const qsizetype unit = encode("x").size();
        // The room left is a multiple of the unit, because the UTF-16 items are cut at whole
        // units. Three of the characters are the semicolon, CR and LF, hence gap - 3 below.
        const qsizetype gap = (at - text.size()) / unit; // characters of the comment line
        text += encode(";" + QString(gap - 3, QLatin1Char('c')) + "\r\n");
        EXPECT_EQ(text.size(), at) << "item " << k;
        text += encode(item.Text);
    }
    text += encode(QStringLiteral("\r\n[Dir%1]\r\nFileCount=1\r\n").arg(section, 3, 10, QLatin1Char('0')));
    return Mark + text;
}

class IniFileUpdateTest : public ::testing::Test
{
protected:
    QString Path(const QString &Name) const { return Dir.filePath(Name); }

    // The bytes and the access rights of what both write from Content.
    void ExpectSameFile(const QByteArray &Content, const TChanges &Changes, const char *What)
    {
        SCOPED_TRACE(What);
        const QString whole = Path("whole.ini");
        const QString update = Path("update.ini");
        // Files of the case before are removed first. A null QByteArray stands for no file, while
        // an empty one that is not null makes an empty file.
        for (const QString &f : {whole, update}) {
            QFile::remove(f);
            if (!Content.isNull())
                WriteFile(f, Content);
        }
        // False keeps the content. Opening also adds a missing [Unicode] section, so the updater
        // has to come to the same result by itself.
        TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(whole, false);
        Changes.Whole(ini);
        ini.UpdateFile();
        TIniFileUpdate up(update);
        Changes.Update(up);
        up.UpdateFile();
        const QByteArray expected = ReadFile(whole);
        const QByteArray got = ReadFile(update);
        // Used only for the failure text: both files are written as UTF-16LE, so the two bytes of
        // the mark are cut off before decoding.
        const auto text = [](const QByteArray &Bytes) {
            return QString(QStringDecoder(QStringConverter::Utf16LE)(Bytes.mid(2))).toStdString();
        };
        EXPECT_TRUE(got == expected) << "expected:\n" << text(expected) << "\ngot:\n" << text(got);
        // NoteSecret can narrow the access rights, so equal bytes alone are not enough.
        EXPECT_EQ(QFileInfo(update).permissions(), QFileInfo(whole).permissions());
    }

    QTemporaryDir Dir;
};

// The counters of a run: program information, keys deleted, [Global]
// written, and the four counters of the folder sections the file has.
const TChanges Counters{
    [](TUnicodeIniFile &Ini) {
        Ini.WriteProgramInfo("Program", "Voskara");
        Ini.WriteProgramInfo("Version", "6.1");
        Ini.DeleteKey("Global", "Program");
        Ini.DeleteKey("Global", "Version");
        Ini.WriteBool("Global", "ChangedEnc", false);
        Ini.WriteInteger("Global", "BackupCount", 8);
        Ini.WriteString("Global", "LastBackup", "2026-12-16 02:40:00");
        // The folder counters go only into sections that exist. The updater reaches the same
        // through its last argument, false, as it has not read the file when the change is made.
        for (const char *dir : {"Dir000", "Dir001", "Dir007"})
            if (Ini.SectionExists(dir)) {
                Ini.WriteInteger(dir, "FileCount", 12);
                Ini.WriteInteger(dir, "ByteCountH", 0);
                Ini.WriteInteger(dir, "ByteCountL", -5);
                Ini.WriteInteger(dir, "SyncCount", 1);
            }
        Ini.NoteSecret("Global", "TaskPwd");
        Ini.NoteSecret("User", "Password");
    },
    [](TIniFileUpdate &Ini) {
        Ini.WriteString("Unicode", "Program", "Voskara");
        Ini.WriteString("Unicode", "Version", "6.1");
        Ini.DeleteKey("Global", "Program");
        Ini.DeleteKey("Global", "Version");
        Ini.WriteBool("Global", "ChangedEnc", false);
        Ini.WriteInteger("Global", "BackupCount", 8);
        Ini.WriteString("Global", "LastBackup", "2026-12-16 02:40:00");
        for (const char *dir : {"Dir000", "Dir001", "Dir007"}) {
            Ini.WriteInteger(dir, "FileCount", 12, false);
            Ini.WriteInteger(dir, "ByteCountH", 0, false);
            Ini.WriteInteger(dir, "ByteCountL", -5, false);
            Ini.WriteInteger(dir, "SyncCount", 1, false);
        }
        Ini.NoteSecret("Global", "TaskPwd");
        Ini.NoteSecret("User", "Password");
    },
};

TEST_F(IniFileUpdateTest, WritesWhatTheWholeFileWrites)
{
    // A task as the program writes it, with a folder section of more keys
    // than the reader indexes.
    QString task = "[Unicode]\r\nEncoding=UTF-16LE\r\nProgram=Voskara\r\nVersion=6.0\r\n\r\n"
                   "[Global]\r\nDestination=/backup\r\nBackupCount=7\r\nDirCount=2\r\n\r\n";
    // Each folder section gets 30 keys and then four counters, 34 entries, so the entries to
    // change stand behind many others.
    for (int d = 0; d < 2; ++d) {
        task += QStringLiteral("[Dir%1]\r\n").arg(d, 3, 10, QLatin1Char('0'));
        for (int k = 0; k < 30; ++k)
            task += QStringLiteral("Key%1=value %1\r\n").arg(k);
        task += "FileCount=3\r\nByteCountH=0\r\nByteCountL=99\r\nSyncCount=0\r\n\r\n";
    }
    // Collects lines that a reader could take in more than one way: text before the first section,
    // blanks inside a header, a key twice in different case, repeated section names, an empty
    // section name, a header without its closing bracket, and several kinds of line end. No result
    // is spelled out; what the whole-file class writes is the expected one.
    const QString odd = " ; a comment\nbefore=the first section\n[ Global ]\n  Destination =  /b  \r\r\n"
                        "Program=old\nversion=old\nProgram=second\nno equals sign\n=empty name\n"
                        "[dir000]\nfilecount=1\nFileCount=2\n[Dir000]\nFileCount=in a later section\n"
                        "[]\nempty=section name\n[Dir001\nnot=a header\n[Dir007]\n\n;x\n"
                        "[User]\nPassword=secret\n";
    struct Case
    {
        const char *What;
        QByteArray Content;
    };
    // The same Counters run over each content. Marks and bytes vary how the encoding is
    // recognised, and some contents have a 16-bit unit or a UTF-8 sequence cut short.
    const Case cases[] = {
        {"the program's own file", Utf16(QStringConverter::Utf16LE, "\xFF\xFE", task)},
        {"no file", QByteArray()},
        {"an empty file", QByteArray("")},
        {"only a mark", QByteArray("\xFF\xFE")},
        {"odd lines, 8-bit", odd.toLatin1() + "\xE4\xFC=\xF6"},
        {"odd lines, UTF-8 without a mark", odd.toUtf8() + "Name=M\xC3\xBCller\n"},
        {"odd lines, UTF-8 with a mark", "\xEF\xBB\xBF" + odd.toUtf8() + "x=\xE2\x82\n\xFF\n"},
        {"odd lines, UTF-16 big-endian, odd length", Utf16(QStringConverter::Utf16BE, "\xFE\xFF", odd) + "x"},
        {"odd lines, UTF-16LE with a split pair and no end",
         Utf16(QStringConverter::Utf16LE, "\xFF\xFE", odd + QString::fromUtf8("k=\xF0\x9F\x98\x80\r\x00"))},
        {"no [Unicode], no [Global]", QByteArray("[Dir001]\r\nFileCount=1\r\n[Other]\r\nA=1")},
        {"a secret in a section the changes do not touch",
         Utf16(QStringConverter::Utf16LE, "\xFF\xFE", "[Global]\r\nTaskPwd=stored\r\n[User]\r\nPassword=\r\n")},
        {"a secret only in a later section of its name",
         QByteArray("[User]\r\nName=a\r\n[User]\r\nPassword=x\r\n[Global]\r\nTaskPwd=\r\n")},
        {"byte order marks that start lines within the file",
         Utf16(QStringConverter::Utf16LE, "\xFF\xFE", QString::fromUtf8("[Global]\r\n\xEF\xBB\xBFno value\r\n[Dir000]\r\n"
                                                                        "\xEF\xBB\xBF" "FileCount=1\r\n"))},
        {"a second mark behind the file's own, UTF-16LE",
         Utf16(QStringConverter::Utf16LE, "\xFF\xFE", QChar(QChar::ByteOrderMark) + task)},
        {"a second mark behind the file's own, UTF-16BE",
         Utf16(QStringConverter::Utf16BE, "\xFE\xFF", QChar(QChar::ByteOrderMark) + task)},
        {"a second mark behind the file's own, UTF-8", "\xEF\xBB\xBF\xEF\xBB\xBF" + task.toUtf8()},
        {"byte order marks that start lines, UTF-8",
         QByteArray("\xEF\xBB\xBF[Global]\r\n\xEF\xBB\xBFno value\r\n[Dir000]\r\n\xEF\xBB\xBFx=\xC3\xBC\r\n")},
    };
    for (const Case &c : cases)
        ExpectSameFile(c.Content, Counters, c.What);

    // Three pieces each ending inside a line, a UTF-8 sequence or between
    // the units of a surrogate pair, and in a header of a changed section.
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");
    // The second item is cut one byte into the two of "ü", 6 + 1 = 7 bytes from its start; the
    // third is cut two bytes into the four of its first emoji.
    const QList<TStraddle> across8 = {
        {"[Dir007]\r\nDestination=/a long line\r\n", 12},
        {QString::fromUtf8("Name=M\xC3\xBCller ") + smile + "\r\n", 6, 1},
        {"Name=" + smile + smile + "\r\n", 5, 2},
    };
    // Four units end the piece after "[Dir", inside the header. In the third item six units are
    // "Name=" and the first half of a surrogate pair, so the piece ends between the halves.
    const QList<TStraddle> across16 = {
        {"[Dir007]\r\nDestination=/a long line\r\n", 4},
        {QString::fromUtf8("Name=M\xC3\xBCller ") + smile + "\r\n", 6},
        {"Name=" + smile + smile + "\r\n", 6},
    };
    const Case pieces[] = {
        {"three pieces, UTF-16LE", AcrossPieces(QStringConverter::Utf16LE, "\xFF\xFE", across16)},
        {"three pieces, UTF-16BE", AcrossPieces(QStringConverter::Utf16BE, "\xFE\xFF", across16)},
        {"three pieces, UTF-8 with a mark", AcrossPieces(QStringConverter::Utf8, "\xEF\xBB\xBF", across8)},
        {"three pieces, UTF-8 without a mark", AcrossPieces(QStringConverter::Utf8, "", across8)},
    };
    for (const Case &c : pieces) {
        // Guards the cases themselves: with 3 * 65536 = 196608 bytes or fewer, nothing would stand
        // behind the end of the third piece.
        ASSERT_GT(c.Content.size(), 3 * 65536) << c.What;
        ExpectSameFile(c.Content, Counters, c.What);
    }
}

TEST_F(IniFileUpdateTest, ChangesOfOneSectionAreMadeInTheirOrder)
{
    const QByteArray content = "[A]\nk=1\nK=2\nx=3\n[B]\ny=1\n";
    const TChanges changes{
        [](TUnicodeIniFile &Ini) {
            // Names match in any letter case and the first match counts: this removes k=1, and the
            // write after it turns K=2 into k=new. The other way round, the write would change k=1
            // and the delete would remove that same entry.
            Ini.DeleteKey("a", "K");
            Ini.WriteString("A", "k", "new");
            Ini.WriteString("C", "c", "added");
            Ini.DeleteKey("b", "y");
            Ini.WriteString("B", "y", "again");
            Ini.WriteString("D", "d", "added\r\nlater");
            // Deletes what an earlier change added to a section the file did not have, so changes
            // must also apply to sections that exist only in the update.
            Ini.DeleteKey("C", "c");
            Ini.NoteSecret("D", "d");
        },
        [](TIniFileUpdate &Ini) {
            Ini.DeleteKey("a", "K");
            Ini.WriteString("A", "k", "new");
            Ini.WriteString("C", "c", "added");
            Ini.DeleteKey("b", "y");
            Ini.WriteString("B", "y", "again");
            Ini.WriteString("D", "d", "added\r\nlater");
            Ini.DeleteKey("C", "c");
            Ini.NoteSecret("D", "d");
        },
    };
    ExpectSameFile(content, changes, "changes in order");
    // The secret of an added section keeps the file to its owner.
    EXPECT_EQ(QFileInfo(Path("update.ini")).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);

    // These names are refused at the call itself; no UpdateFile is needed to get the error.
    TIniFileUpdate bad(Path("update.ini"));
    EXPECT_THROW(bad.WriteString("A", "k=v", "x"), EIniNameError);
    EXPECT_THROW(bad.WriteString("A]", "k", "x"), EIniNameError);
}

TEST_F(IniFileUpdateTest, KeysFoundAsTheWholeFileFindsThem)
{
    // Sections with keys twice, in other cases, and without "=", changed by
    // writes and deletes that find the first, then the next of a name; a
    // section of few entries and one of many with many changes.
    QString content = "[Unicode]\nencoding=UTF-8\nEncoding=second\n"
                      "[A]\nk=1\nK=2\nk\nx=3\nK=4\n\u00C4=5\n\u00E4=6\n"
                      "[Big]\n";
    // Makes 800 entries: Key0 to Key399 once each, and behind each one a repeat of key0 to key6 in
    // turn, so these seven names occur many times.
    for (int k = 0; k < 400; ++k)
        content += QStringLiteral("Key%1=%1\nkey%2=again\n").arg(k).arg(k % 7);
    const auto change = [](auto &Ini) {
        // The calls on this name work down the list: k=1 goes, K=2 becomes k=third and goes, then
        // K=4 goes. The line "k" has no equals sign and is not found as a key, so the next write
        // adds a new entry.
        Ini.DeleteKey("A", "K");
        Ini.WriteString("a", "k", "third");
        Ini.DeleteKey("A", "k");
        Ini.DeleteKey("A", "k");
        Ini.WriteString("A", "K", "new at the end");
        // Case folding covers letters beyond ASCII: this removes Ä=5, the first match, and the
        // write then changes the entry with the value 6.
        Ini.DeleteKey("A", "\u00E4");
        Ini.WriteString("A", "\u00E4", "folded");
        Ini.WriteString("A", "k ", "a blank in the name");
        Ini.DeleteKey("A", "nothing");
        // The writes go to key0, key13 and so on up to key377, while the 30 deletes take four or
        // five entries from each of the seven repeated names.
        for (int k = 0; k < 30; ++k) {
            Ini.WriteString("BIG", QStringLiteral("key%1").arg(k * 13), "w");
            Ini.DeleteKey("Big", QStringLiteral("KEY%1").arg(k % 7));
        }
        Ini.WriteString("Big", "Added", "1");
    };
    ExpectSameFile(content.toUtf8(),
                   TChanges{[&](TUnicodeIniFile &Ini) { change(Ini); }, [&](TIniFileUpdate &Ini) { change(Ini); }},
                   "keys found by name");
}

// What stands in a settings or task file's place but is no plain file is
// refused by both readers at once with the system's reason: a pipe would
// hold the reader for ever, a device or a file past the readers' limit
// would fill the memory. Nothing is written in its place.
TEST_F(IniFileUpdateTest, WhatIsNoPlainFileIsRefusedByBothReaders)
{
    struct Case
    {
        const char *What;
        std::function<void(const QByteArray &Path)> Make;
        const char *Reason;
    };
    const Case cases[] = {
        {"a pipe", [](const QByteArray &P) { ASSERT_EQ(::mkfifo(P.constData(), S_IRUSR | S_IWUSR), 0); },
         "no regular file"},
        {"a link to an endless device", [](const QByteArray &P) { ASSERT_EQ(::symlink("/dev/zero", P.constData()), 0); },
         "no regular file"},
        {"a folder", [](const QByteArray &P) { ASSERT_EQ(::mkdir(P.constData(), S_IRWXU), 0); }, "Is a directory"},
        {"a link to itself", [](const QByteArray &P) { ASSERT_EQ(::symlink("self.ini", P.constData()), 0); },
         "Too many levels of symbolic links"},
        {"a file past the readers' limit (sparse)",
         [](const QByteArray &P) {
             // One byte past the limit, made by ftruncate so that hardly any disk space is used.
             // O_EXCL makes the call fail if something is still there under that name.
             const int fd = ::open(P.constData(), O_WRONLY | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(::ftruncate(fd, MaxIniFileBytes + 1), 0);
             ::close(fd);
         },
         "File too large"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        const QString f = Path("self.ini");
        // The system calls take the name as bytes. What the case before made is removed by unlink,
        // or by rmdir if it is a folder; the call that does not fit just fails.
        const QByteArray native = QFile::encodeName(f);
        ::unlink(native.constData());
        ::rmdir(native.constData());
        c.Make(native);
        struct stat before;
        // lstat looks at a link itself and does not follow it. An ASSERT inside Make only leaves
        // that function, so this check is what stops the test if nothing was made.
        ASSERT_EQ(::lstat(native.constData(), &before), 0);
        try {
            const TMemIniFile ini(f);
            ADD_FAILURE() << "the whole-file reader took it";
        } catch (const EFOpenError &E) {
            EXPECT_TRUE(E.Message().contains(f)) << E.Message().toStdString();
            EXPECT_TRUE(E.Message().contains(c.Reason)) << E.Message().toStdString();
        }
        TIniFileUpdate up(f);
        up.WriteInteger("Global", "BackupCount", 2);
        try {
            up.UpdateFile();
            ADD_FAILURE() << "the update took it";
        } catch (const EFOpenError &E) {
            EXPECT_TRUE(E.Message().contains(c.Reason)) << E.Message().toStdString();
        }
        struct stat after;
        ASSERT_EQ(::lstat(native.constData(), &after), 0);
        // The same inode and mode mean that no new file was put in its place.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        // The System flag brings pipes and broken links into the list, so self.ini shows up in
        // each case, and a leftover temporary file would too.
        EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::Dirs | QDir::NoDotAndDotDot),
                  QStringList{"self.ini"});
    }
}

TEST_F(IniFileUpdateTest, AFileThatCannotBeReadOrWrittenStaysAsItWas)
{
    const QString f = Path("task.ini");
    WriteFile(f, "[Global]\r\nBackupCount=1\r\n");
    {
        // A folder of that name cannot be read.
        ASSERT_TRUE(QDir().mkpath(Path("folder.ini")));
        TIniFileUpdate up(Path("folder.ini"));
        up.WriteInteger("Global", "BackupCount", 2);
        EXPECT_THROW(up.UpdateFile(), EFOpenError);
    }
    // Root may write regardless of the mode bits, so the folder without write permission is tried
    // only as another user.
    if (::geteuid() != 0) {
        // The file's own mode is not changed. Without write permission on the folder no new file
        // can be made beside it, and the save needs one.
        ASSERT_EQ(::chmod(QFile::encodeName(Dir.path()).constData(), S_IRUSR | S_IXUSR), 0);
        TIniFileUpdate up(f);
        up.WriteInteger("Global", "BackupCount", 2);
        EXPECT_THROW(up.UpdateFile(), EWriteError);
        ::chmod(QFile::encodeName(Dir.path()).constData(), S_IRWXU);
        EXPECT_EQ(ReadFile(f), "[Global]\r\nBackupCount=1\r\n");
    }
    EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"task.ini"});
}

// A volume with no room left for the new file: the old one stays whole and
// no half-written file is left beside it.
TEST_F(IniFileUpdateTest, AFullVolumeLeavesTheFileAsItWas)
{
    ASSERT_TRUE(QDir().mkpath(Path("small")));
    const QByteArray mount = QFile::encodeName(Path("small"));
    if (::mount("tmpfs", mount.constData(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    // Runs however the test ends, before the fixture removes its folder. MNT_DETACH unhooks the
    // volume even while something still uses it.
    const auto unmount = qScopeGuard([&] { ::umount2(mount.constData(), MNT_DETACH); });
    QByteArray content = "[Global]\r\nBackupCount=1\r\n[Pad]\r\n";
    // Some 18 KB of 8-bit text, which fits the 64 KB volume. The new file, in UTF-16LE, needs
    // about twice that, and by then fill has taken the rest.
    for (int i = 0; i < 600; ++i)
        content += "K" + QByteArray::number(i) + "=xxxxxxxxxxxxxxxxxxxxxxxx\r\n";
    const QString f = Path("small/task.ini");
    WriteFile(f, content);
    const int fd = ::open(QFile::encodeName(Path("small/fill")).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const QByteArray block(4096, '0');
    // Writes block after block until the volume has no room and write reports an error.
    while (::write(fd, block.constData(), size_t(block.size())) > 0) {
    }
    ::close(fd);

    TIniFileUpdate up(f);
    up.WriteInteger("Global", "BackupCount", 2);
    EXPECT_THROW(up.UpdateFile(), EWriteError);
    EXPECT_EQ(ReadFile(f), content);
    EXPECT_EQ(QDir(Path("small")).entryList(QDir::Files | QDir::Hidden), (QStringList{"fill", "task.ini"}));
}

} // namespace
