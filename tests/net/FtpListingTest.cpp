/*
 * Checks how FTP directory listings become entries: single MLSD and LIST lines, whole listings,
 * and listings fed in pieces through TFtpListingReader. Table tests run their lines through the
 * two line parsers with ListedAt as the fixed "now", so LIST dates without a year come out the
 * same on whatever day the test runs. The whole-listing tests add what one line can't show: names
 * broken over two lines, undecodable bytes and the report of dropped lines. The reader is then
 * held to the result of ParseFtpListing on the same bytes. Further tables cover the commands and
 * guesses drawn from a server's features, greeting and system answer.
 */
#include "net/FtpListing.h"

#include "core/text/NameBytes.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Gives the wall-clock time as a TDateTime. The time is built as UTC because UTC has no
// daylight-saving gaps, so an hour and minute in a table is valid whatever zone the test runs in.
TDateTime Local(int Y, int M, int D, int h, int m)
{
    TDateTime V = 0;
    TryQDateTimeToDateTime(QDateTime(QDate(Y, M, D), QTime(h, m), Qt::UTC), V);
    return V;
}

// The "now" that LIST lines are read against. Seen from 15 March 2024, "Mar 14 10:30" is in 2024
// while "Dec 24 18:00" falls in 2023, so moving this date changes the years expected in the tables
// below.
const QDateTime ListedAt(QDate(2024, 3, 15), QTime(12, 0));

// One line and what it should give. With Entry false the remaining fields are not looked at, so
// such rows fill them with blanks and zeros.
struct Expect
{
    const char *Line;
    bool Entry;
    const char *Name;
    bool IsDir;
    qint64 Size;
    TDateTime Time; // local; 0: not checked
};

// Runs a table through the line parser of one format. It has to return void, since ASSERT_EQ
// leaves the function with a plain return; that ends this table only, and the calling test goes on
// after it.
void CheckTable(TFtpListFormat Format, std::initializer_list<Expect> Cases)
{
    for (const Expect &c : Cases) {
        // A fresh item for each line, so that a field the parser leaves alone can't pass with the
        // value of the line before.
        TFtpListItem Item;
        const QString Line = QString::fromUtf8(c.Line);
        // Just the LIST parser takes ListedAt: an MLSD time carries its own year.
        const bool Entry = Format == TFtpListFormat::Mlsd ? ParseMlsdLine(Line, Item) : ParseListLine(Line, Item, ListedAt);
        ASSERT_EQ(Entry, c.Entry) << c.Line;
        if (!Entry)
            continue;
        EXPECT_EQ(Item.Name, QString::fromUtf8(c.Name)) << c.Line;
        EXPECT_EQ(Item.IsDir, c.IsDir) << c.Line;
        EXPECT_EQ(Item.Size, c.Size) << c.Line;
        // Rows whose time isn't the point, or which depends on the machine's zone as with the MLSD
        // ones, give 0 here.
        if (c.Time != 0) {
            EXPECT_DOUBLE_EQ(Item.Modified, c.Time) << c.Line;
        }
    }
}

} // namespace

TEST(FtpListing, MlsdFacts)
{
    TFtpListItem Item;
    // The facts end at the first blank. All after it is the name, even where it holds blanks,
    // semicolons or an equals sign that look like further facts.
    ASSERT_TRUE(ParseMlsdLine("type=file;size=1234;modify=20200102030405.123;perm=r; a name; with=odd", Item));
    EXPECT_EQ(Item.Name, "a name; with=odd");
    EXPECT_EQ(Item.Size, 1234);
    EXPECT_FALSE(Item.IsDir);
    TDateTime Utc = 0;
    ASSERT_TRUE(ParseMlsTime("20200102030405.123", Utc));
    EXPECT_DOUBLE_EQ(Item.ModifiedGMT, Utc);
    // Ties the value to a written date. The comparison above sets two parsed values against each
    // other and would not notice a mistake both share.
    EXPECT_EQ(DateTimeToQDateTime(Utc).toString("yyyy-MM-dd hh:mm:ss.zzz"), "2020-01-02 03:04:05.123");
    // Modified is the same moment in local time, so it is turned back to UTC here to hold in any
    // zone.
    EXPECT_DOUBLE_EQ(LocalToUtcDateTime(Item.Modified), Utc);

    // Fact names and type values count in any case. The folder itself (cdir) and its parent (pdir)
    // are no entries, nor is a line without a type. A folder's size fact is not kept: "Size=4096"
    // gives 0. Exactly one blank parts facts and name, so of two blanks the second belongs to the
    // name.
    CheckTable(TFtpListFormat::Mlsd, {
        {"type=dir;modify=20200102030405; sub", true, "sub", true, 0, 0},
        {"Type=DIR;Size=4096; Upper", true, "Upper", true, 0, 0},
        {"type=cdir; /here", false, "", false, 0, 0},
        {"type=pdir; ..", false, "", false, 0, 0},
        {"type=OS.unix=slink:/target;size=7; link", true, "link", false, 7, 0},
        {"size=1; no type", false, "", false, 0, 0},
        {"nofacts", false, "", false, 0, 0},
        {"type=file;size=0;  two blanks", true, " two blanks", false, 0, 0},
    });
}

TEST(FtpListing, UnixLines)
{
    // The name starts one blank after the year or time, so "2001  leading blank" keeps its second
    // blank. A missing group column does not shift the fields, and a link loses its " -> target"
    // but keeps its size. Unlike MLSD, a folder here keeps the listed size of 4096. A date with a
    // year has no time of day and means midnight.
    CheckTable(TFtpListFormat::List, {
        {"-rw-r--r--   1 owner group     1234 Jan 02  2019 with year.txt", true, "with year.txt", false, 1234,
         Local(2019, 1, 2, 0, 0)},
        {"-rw-r--r--   1 owner group       10 Mar 14 10:30 recent", true, "recent", false, 10, Local(2024, 3, 14, 10, 30)},
        // a time of day in a month after now belongs to last year
        {"-rw-r--r--   1 owner group       10 Dec 24 18:00 last year", true, "last year", false, 10,
         Local(2023, 12, 24, 18, 0)},
        {"drwxr-xr-x   2 owner group     4096 Feb  3 09:05 folder", true, "folder", true, 0 + 4096,
         Local(2024, 2, 3, 9, 5)},
        {"lrwxrwxrwx   1 owner group        7 Feb  3 09:05 link -> target", true, "link", false, 7, 0},
        {"-rw-r--r--   1 owner         5 Feb  3  2001 no group", true, "no group", false, 5, 0},
        {"-rw-r--r--   1 1000 1000     5 Feb  3  2001  leading blank", true, " leading blank", false, 5, 0},
        {"total 12", false, "", false, 0, 0},
        {"garbage line", false, "", false, 0, 0},
    });
}

TEST(FtpListing, LinksAreMarked)
{
    // One item serves all three lines on purpose; see the last of them.
    TFtpListItem Item;
    ASSERT_TRUE(ParseListLine("lrwxrwxrwx 1 u g 7 Feb  3 09:05 link -> target", Item, ListedAt));
    EXPECT_TRUE(Item.IsLink);
    ASSERT_TRUE(ParseMlsdLine("type=OS.unix=slink:/t; l", Item));
    EXPECT_TRUE(Item.IsLink);
    // The item still has IsLink set from the line before, so this passes only if the parser writes
    // the flag for plain entries too.
    ASSERT_TRUE(ParseMlsdLine("type=dir; d", Item));
    EXPECT_FALSE(Item.IsLink);
}

TEST(FtpListing, MsDosLines)
{
    // Dates are month, day, year, with two or four digits for the year: "01-02-20" is 2 January
    // 2020. 03:04PM becomes 15:04 and 12:00AM becomes 0:00. Without AM or PM the time is taken as
    // it stands, and the letters "ampm" inside a file name are not mistaken for the marker.
    CheckTable(TFtpListFormat::List, {
        {"01-02-20  03:04PM       <DIR>          Some Folder", true, "Some Folder", true, 0, Local(2020, 1, 2, 15, 4)},
        {"12-31-1999  12:00AM              1234 file name.txt", true, "file name.txt", false, 1234,
         Local(1999, 12, 31, 0, 0)},
        {"06-15-21  11:59             99 nampm.bin", true, "nampm.bin", false, 99, Local(2021, 6, 15, 11, 59)},
    });
}

// A name cut in two (a lone CR turned into a line break) is left out whole.
TEST(FtpListing, EntriesWhoseNameRunsOnAreLeftOut)
{
    // Filled by ParseFtpListing through the pointer. The cdir line below is no entry either, yet
    // it is not reported: it was understood and passed over, not lost.
    QStringList Dropped;
    const QList<TFtpListItem> Mlsd = ParseFtpListing(
        "type=file;size=1; cr\nname\r\ntype=cdir; .\r\ntype=file;size=2; ok\r\n", TFtpListFormat::Mlsd, ListedAt,
        &Dropped);
    ASSERT_EQ(Mlsd.size(), 1);
    EXPECT_EQ(Mlsd.first().Name, "ok");
    // What was left out is told, so the caller can log it.
    EXPECT_EQ(Dropped, QStringList{"type=file;size=1; cr\rname"});
    // The MLSD line is still in the list, and the check below expects the LIST line alone.
    Dropped.clear();
    const QList<TFtpListItem> List = ParseFtpListing(
        "total 2\r\n-rw-r--r-- 1 u g 1 Jan 01  2020 cr\nname\r\n-rw-r--r-- 1 u g 2 Jan 01  2020 ok\r\n",
        TFtpListFormat::List, ListedAt, &Dropped);
    ASSERT_EQ(List.size(), 1);
    EXPECT_EQ(List.first().Name, "ok");
    EXPECT_EQ(Dropped, QStringList{"-rw-r--r-- 1 u g 1 Jan 01  2020 cr\rname"});
}

// A name whose bytes are no UTF-8 stays in its own line and keeps its
// bytes; its neighbours are untouched. Fields of non-ASCII bytes (owners)
// do not move the name.
TEST(FtpListing, NamesAreTheirBytesLineByLine)
{
    // Decodes one name's bytes. Handing the parser bytes and a decoder lets it split lines and
    // fields before any decoding, so one bad name can't affect its neighbours.
    const TFtpNameDecoder decode = [](QByteArrayView Bytes) { return BytesToName(Bytes); };
    // A byte that is no UTF-8 is kept as a lone low surrogate, 0xDC00 plus the byte: 0xFF becomes
    // U+DCFF. NameToBytes can turn that back.
    const QString raw = u"raw"_s + QChar(0xDCFF) + u".bin"_s;
    struct Case
    {
        TFtpListFormat Format;
        QByteArray Data;
    };
    // The owner and group hold the bytes 0xA0 and 0x85, which are white space when read as
    // Latin-1. Splitting fields on them would add columns and move the size and the name.
    const Case cases[] = {
        {TFtpListFormat::List, "-rw-r--r--   1 owner group        5 Mar 10  2024 plain.txt\r\n"
                               "-rw-r--r--   1 owner group        3 Mar 10  2024 raw\xFF.bin\r\n"
                               "-rw-r--r--   1 m\xC3\xA0rio gr\xC2\x85p    4 Mar 10 10:00 \xC3\xA4 \xE9.txt\r\n"},
        {TFtpListFormat::Mlsd, "type=file;size=5;modify=20240310100000; plain.txt\r\n"
                               "type=file;size=3;modify=20240310100000; raw\xFF.bin\r\n"
                               "type=file;size=4;unix.owner=m\xC3\xA0rio; \xC3\xA4 \xE9.txt\r\n"},
    };
    for (const Case &c : cases) {
        QStringList dropped;
        const QList<TFtpListItem> items = ParseFtpListing(c.Data, c.Format, ListedAt, decode, &dropped);
        EXPECT_TRUE(dropped.isEmpty()) << dropped.join('|').toStdString();
        ASSERT_EQ(items.size(), 3);
        EXPECT_EQ(items[0].Name, "plain.txt");
        EXPECT_EQ(items[1].Name, raw);
        // This name mixes valid UTF-8 with a stray 0xE9, so it is compared as bytes: what matters
        // is that the server would get back the very name it listed.
        EXPECT_EQ(NameToBytes(items[2].Name), QByteArray("\xC3\xA4 \xE9.txt"));
        EXPECT_EQ(items[2].Size, 4);
        // The same listing decoded whole first, as a text.
        EXPECT_EQ(ParseFtpListing(BytesToName(c.Data), c.Format, ListedAt).size(), 3);
    }
}

// MLSD tells the second; a LIST line a minute or only the day.
TEST(FtpListing, WhetherTheTimeTellsTheSecond)
{
    // Reused for all the lines, so the second one also shows that a missing modify fact clears the
    // flag the first one set.
    TFtpListItem Item;
    ASSERT_TRUE(ParseMlsdLine("type=file;size=1;modify=20240310100000; a", Item));
    EXPECT_TRUE(Item.ExactTime);
    ASSERT_TRUE(ParseMlsdLine("type=file;size=1; no time", Item));
    EXPECT_FALSE(Item.ExactTime);
    ASSERT_TRUE(ParseListLine("-rw-r--r-- 1 u g 1 Mar 10 10:00 a", Item, ListedAt));
    EXPECT_FALSE(Item.ExactTime);
    ASSERT_TRUE(ParseListLine("-rw-r--r-- 1 u g 1 Mar 10  2024 a", Item, ListedAt));
    EXPECT_FALSE(Item.ExactTime);
    ASSERT_TRUE(ParseListLine("12-31-1999  12:00AM 1234 dos.txt", Item, ListedAt));
    EXPECT_FALSE(Item.ExactTime);
}

// The permission bits a listing tells, or none where it tells none.
TEST(FtpListing, ModesAsListed)
{
    // The three modes in octal: Private is 0600, Shared 0644 and Script 0755.
    constexpr mode_t Private = S_IRUSR | S_IWUSR;
    constexpr mode_t Shared = S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH;
    constexpr mode_t Script = S_IRWXU | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH;
    struct Case
    {
        TFtpListFormat Format;
        const char *Line;
        // No value means the listing told no mode. That differs from mode 0, which "----------"
        // does tell.
        std::optional<mode_t> Mode;
    };
    using enum TFtpListFormat;
    // In MLSD the digits are octal with or without a leading 0 or 0o, and file type bits are cut
    // off: 100600 gives 0600. One wrong digit voids the whole fact. In LIST a small s or t means
    // the special bit and execute, a capital S or T the special bit alone, so "rwS" is set-uid
    // with read and write. A letter out of its place voids all nine.
    const Case Cases[] = {
        // MLSD unix.mode as servers write it, any case of the fact's name.
        {Mlsd, "type=file;size=6;modify=20240101000000;unix.mode=0600; private.txt", Private},
        {Mlsd, "type=file;size=6;UNIX.mode=0755; run.sh", Script},
        {Mlsd, "type=file;size=6;unix.mode=0o644; pyftpdlib", Shared},
        {Mlsd, "type=file;size=6;unix.mode=644; three digits", Shared},
        {Mlsd, "type=file;size=6;unix.mode=100600; with the type", Private},
        {Mlsd, "type=file;size=6;unix.mode=4755; set-uid", S_ISUID | Script},
        {Mlsd, "type=file;size=6;unix.mode=0x1ff; not octal", std::nullopt},
        {Mlsd, "type=file;size=6;unix.mode=0986; not octal either", std::nullopt},
        {Mlsd, "type=file;size=6;unix.mode=; empty", std::nullopt},
        {Mlsd, "type=file;size=6;perm=adfrw; no mode fact", std::nullopt},
        // LIST permission letters.
        {List, "-rw-------   1 owner group        6 Jan 02  2019 private.txt", Private},
        {List, "-rwxr-xr-x   1 owner group        6 Jan 02  2019 run.sh", Script},
        {List, "-rw-r--r--+  1 owner group        6 Jan 02  2019 with acl", Shared},
        {List, "-rwsr-x--T   1 owner group        6 Jan 02  2019 special",
         S_ISUID | S_IRWXU | S_IRGRP | S_IXGRP | S_ISVTX},
        {List, "-rwSr-Sr-t   1 owner group        6 Jan 02  2019 special unset",
         S_ISUID | S_IRUSR | S_IWUSR | S_ISGID | S_IRGRP | S_IROTH | S_IXOTH | S_ISVTX},
        {List, "----------   1 owner group        6 Jan 02  2019 nothing", mode_t(0)},
        {List, "-rwxrwxrwx   1 owner group        6 Jan 02  2019 open", S_IRWXU | S_IRWXG | S_IRWXO},
        {List, "-wrxrwxrwx   1 owner group        6 Jan 02  2019 letters out of place", std::nullopt},
        {List, "12-31-1999  12:00AM              1234 dos.txt", std::nullopt},
    };
    for (const Case &c : Cases) {
        TFtpListItem Item;
        const QString Line = QString::fromUtf8(c.Line);
        // A mode that can't be read does not cost the entry: the line must still parse, just
        // without a mode.
        ASSERT_TRUE(c.Format == Mlsd ? ParseMlsdLine(Line, Item) : ParseListLine(Line, Item, ListedAt)) << c.Line;
        EXPECT_EQ(Item.Mode, c.Mode) << c.Line;
    }
}

// MLSD gives unix.mode only when asked: the facts it gives stay.
TEST(FtpListing, ModeFactIsAskedForWhereOffered)
{
    // In a MLST feature line a star marks a fact that is switched on. OPTS MLST replaces the whole
    // set, so the command repeats the starred facts in the server's spelling and adds the mode:
    // from "type*;unique;unix.mode" it would keep type, leave out unique and add unix.mode.
    const struct
    {
        QStringList Features;
        // Empty where nothing is to be sent: the mode is already on, is not offered, or there is
        // no MLST at all.
        const char *Command;
    } Cases[] = {
        {{" MLST type*;perm*;size*;modify*;unique;unix.mode;unix.uid;unix.gid;", " MFMT"},
         "OPTS MLST type;perm;size;modify;unix.mode;"},
        {{" MLST type*;size*;modify*;UNIX.mode*;"}, ""},
        {{" MLST type*;size*;modify*;"}, ""},
        {{" mlst Type*;Size*;UNIX.mode;"}, "OPTS MLST Type;Size;UNIX.mode;"},
        {{" SIZE", " MDTM"}, ""},
    };
    for (const auto &c : Cases)
        EXPECT_EQ(MlstModeOptsCommand(c.Features), QString::fromUtf8(c.Command)) << c.Features.join('|').toStdString();
    // Windows servers list made-up letters.
    EXPECT_TRUE(ListedLettersTellModes("UNIX Type: L8"));
    // A server that doesn't name its system is taken at its letters.
    EXPECT_TRUE(ListedLettersTellModes(""));
    EXPECT_FALSE(ListedLettersTellModes("Windows_NT"));
}

TEST(FtpListing, ServersWhoseMdtmAnswersInUtc)
{
    struct Case
    {
        QStringList Features;
        const char *Greeting, *System;
        bool Utc;
    };
    // A plain MDTM feature proves nothing; MFMT, or an MDTM that takes a time zone, does, in any
    // case. Failing that, known server names are looked for in the greeting and the system answer.
    // A name must stand at the start of a word, so one that is merely the tail of a longer word
    // does not count.
    const Case Cases[] = {
        {{"Features supported:", " MDTM", " SIZE"}, "Voskara test FTP server ready.", "UNIX Type: L8", false},
        {{" MFMT"}, "ready", "UNIX", true},
        {{" MDTM YYYYMMDDHHMMSS[+-TZ];filename"}, "ready", "UNIX", true},
        {{" mdtm yyyymmddhhmmss[+-tz] filename"}, "ready", "UNIX", true},
        {{}, "Serv-U FTP Server v2.5 for WinSock ready...", "UNIX Type: L8", true},
        {{}, "serv-u ftp server ready", "", true},
        {{}, "MyServ-U ready", "", false},
        {{}, "BPFTP Server v2.5 ready", "", true},
        {{}, "FTP ready", "Windows_NT (BPFTP)", true},
        {{}, "Microsoft FTP Service", "Windows_NT", false},
    };
    for (const Case &c : Cases)
        EXPECT_EQ(MdtmAnswersInUtc(c.Features, c.Greeting, c.System), c.Utc) << c.Greeting << " / " << c.System;
}

namespace {

// Every field of two entries, for a message that names the first that differs.
std::string Differs(const TFtpListItem &A, const TFtpListItem &B)
{
    // An empty result means equal. Names are compared first, so the later messages can give one
    // name for both entries.
    if (A.Name != B.Name)
        return "name " + A.Name.toStdString() + " / " + B.Name.toStdString();
    if (A.Size != B.Size || A.IsDir != B.IsDir || A.IsLink != B.IsLink || A.ExactTime != B.ExactTime)
        return "size or kind of " + A.Name.toStdString();
    // Times are compared exactly, without tolerance: both sides come from the same bytes and the
    // same ListedAt, so any difference is a real one.
    if (A.Modified != B.Modified || A.ModifiedGMT != B.ModifiedGMT || A.Mode != B.Mode)
        return "time or mode of " + A.Name.toStdString();
    return {};
}

} // namespace

// A listing read as it comes off the data connection, cut anywhere (inside
// a line, between CR and LF, before the last line's end), gives what the
// whole text gives: the same entries, the same lines left out, and a last
// line without its line end still counts.
TEST(FtpListing, ReadInPiecesAsTheWholeText)
{
    using enum TFtpListFormat;
    struct Case
    {
        const char *What;
        TFtpListFormat Format;
        QByteArray Data;
        QStringList Names; // of the whole text
        int Dropped;
    };
    // The split names are the hard rows for a reader in pieces: whether "be" is an entry is known
    // only once "fore" has been read, which may come in a later piece. A CR left at the very end
    // must not become part of the name, and blank lines are neither entries nor dropped.
    const Case cases[] = {
        {"MLSD with its own folders", Mlsd,
         "type=cdir;modify=20240101000000; .\r\ntype=pdir; ..\r\n"
         "type=file;size=5;modify=20240101120000;unix.mode=0644; a b.txt\r\n"
         "type=dir;modify=20240101120000; sub\r\n",
         {"a b.txt", "sub"}, 0},
        {"MLSD cut in its last line", Mlsd,
         "type=file;size=5; one\r\ntype=file;size=7; tw",
         {"one", "tw"}, 0},
        {"MLSD whose last CR lost its LF", Mlsd, "type=file;size=5; one\r\ntype=file;size=7; two\r", {"one", "two"}, 0},
        {"MLSD with a name split by a CR", Mlsd,
         "type=file;size=1; be\nfore\r\ntype=file;size=2; after\r\n",
         {"after"}, 1},
        {"LIST with total, link and DOS line", List,
         "total 3\r\n"
         "-rw-r--r--   1 owner group     5 Mar  1 12:00 plain.txt\r\n"
         "lrwxrwxrwx   1 owner group     9 Mar  1 12:00 link -> plain.txt\r\n"
         "03-01-24  12:00PM       <DIR>          Folder\r\n",
         {"plain.txt", "link", "Folder"}, 0},
        {"LIST cut in its last line", List,
         "-rw-r--r--   1 owner group     5 Mar  1 12:00 whole.txt\n"
         "-rw-r--r--   1 owner group     6 Mar  1 12:00 cu",
         {"whole.txt", "cu"}, 0},
        {"LIST with a name split by a CR", List,
         "-rw-r--r--   1 owner group     5 Mar  1 12:00 be\nfore\n"
         "-rw-r--r--   1 owner group     6 Mar  1 12:00 after\n",
         {"after"}, 1},
        {"nothing but line ends", Mlsd, "\r\n\n\r\n", {}, 0},
    };
    const TFtpNameDecoder decode = [](QByteArrayView Bytes) { return BytesToName(Bytes); };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        QStringList wholeDropped;
        const QList<TFtpListItem> whole = ParseFtpListing(c.Data, c.Format, ListedAt, decode, &wholeDropped);
        QStringList names;
        for (const TFtpListItem &item : whole)
            names << item.Name;
        EXPECT_EQ(names, c.Names);
        EXPECT_EQ(wholeDropped.size(), c.Dropped);
        // Two pieces cut at every byte, and one byte at a time.
        for (qsizetype cut = 0; cut <= c.Data.size() + 1; ++cut) {
            TFtpListingReader reader(c.Format, ListedAt, decode);
            if (cut <= c.Data.size()) {
                reader.Add(QByteArrayView(c.Data).first(cut));
                reader.Add(QByteArrayView(c.Data).sliced(cut));
            } else {
                // The view points at the loop variable, which is gone after each round, so the
                // reader must copy what it keeps beyond Add.
                for (const char b : c.Data)
                    reader.Add(QByteArrayView(&b, 1));
            }
            // Tells the reader that no more data comes; a last line without its line end can't be
            // counted before this.
            reader.Finish();
            const QList<TFtpListItem> &got = reader.Items();
            // Has to stop the test, as the loop below uses the index on both lists.
            ASSERT_EQ(got.size(), whole.size()) << "cut at " << cut;
            for (qsizetype i = 0; i < got.size(); ++i)
                EXPECT_EQ(Differs(got.at(i), whole.at(i)), std::string()) << "cut at " << cut;
            EXPECT_EQ(reader.Dropped(), wholeDropped) << "cut at " << cut;
        }
    }
}

// A line longer than any entry a server makes is passed over up to its line
// end, however it comes in pieces, and told once by its start; the lines
// around it are read as ever, and a line of the bound itself still counts.
TEST(FtpListing, LinesPastTheBoundArePassedOverAndTold)
{
    using enum TFtpListFormat;
    const qsizetype Max = TFtpListingReader::MaxLine;
    // The facts and their blank are 18 bytes, so this line is Max + 18 bytes long, past the bound
    // whatever its line end.
    const QByteArray Long = "type=file;size=1; " + QByteArray(Max, 'x');
    // 18 bytes of facts and Max - 19 of name make Max - 1; the CR, which counts towards the bound,
    // brings it to Max exactly.
    const QByteArray AtBound = "type=file;size=2; " + QByteArray(Max - 19, 'y'); // with its CR
    const struct
    {
        const char *What;
        QByteArray Data;
        QStringList Names;
        int Dropped;
    } cases[] = {
        {"between two entries", "type=file;size=1; a\r\n" + Long + "\r\ntype=file;size=1; b\r\n", {"a", "b"}, 1},
        {"without a line end", "type=file;size=1; a\r\n" + Long + Long, {"a"}, 1},
        {"two of them", Long + "\n" + Long + "\ntype=file;size=1; b\n", {"b"}, 2},
        {"at the bound", AtBound + "\r\ntype=file;size=1; b\r\n", {QString(Max - 19, 'y'), "b"}, 0},
    };
    const TFtpNameDecoder decode = [](QByteArrayView Bytes) { return BytesToName(Bytes); };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        // The whole data at once, a middling piece, and one so small that an overlong line is
        // spread over very many calls.
        for (const qsizetype piece : {c.Data.size(), qsizetype(4096), qsizetype(7)}) {
            TFtpListingReader reader(Mlsd, ListedAt, decode);
            // The last piece is usually shorter, and sliced must not reach past the end of the
            // data.
            for (qsizetype at = 0; at < c.Data.size(); at += piece)
                reader.Add(QByteArrayView(c.Data).sliced(at, std::min(piece, c.Data.size() - at)));
            reader.Finish();
            QStringList names;
            for (const TFtpListItem &item : reader.Items())
                names << item.Name;
            EXPECT_EQ(names, c.Names) << "pieces of " << piece;
            ASSERT_EQ(reader.Dropped().size(), c.Dropped) << "pieces of " << piece;
            // A dropped line is told by its first 80 characters and three dots: 18 of facts, then
            // 62 of the name. All overlong lines here start alike, so one text fits them.
            for (const QString &told : reader.Dropped())
                EXPECT_EQ(told, "type=file;size=1; " + QString(80 - 18, 'x') + "...");
        }
    }
}
