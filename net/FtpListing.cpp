/*
 * Cuts the raw bytes of a folder listing into lines and each line into an entry. TFtpListingReader
 * collects pieces through Add until a line end comes, and Finish must follow the last piece to
 * take a line without one. ParseLineBytes reads the fields from an ASCII copy that has one
 * character per byte, so the name's position found there also fits the original bytes, which alone
 * are decoded. The reader remembers the line before, because a line that makes no sense takes back
 * the entry it broke off from. The other functions read what a server says about itself in its
 * FEAT, SYST and greeting texts.
 */
#include "net/FtpListing.h"

#include "core/text/NameBytes.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <cstring>
#include <utility>

#include <sys/stat.h>

namespace {

// Gives 0, the mark for an unknown time, when the fields make no date or time, as 30 February or
// hour 25. UTC is used only to keep the clock fields as they are, free of daylight-saving gaps;
// whether the result means local time or UTC is up to the caller.
TDateTime FromCalendar(int Year, int Month, int Day, int Hour, int Minute, int Second, int Msec)
{
    const QDate D(Year, Month, Day);
    const QTime T(Hour, Minute, Second, Msec);
    TDateTime V = 0;
    if (!D.isValid() || !T.isValid() || !TryQDateTimeToDateTime(QDateTime(D, T, Qt::UTC), V))
        return 0;
    return V;
}

// An unknown name gives index -1 and so 0; "Mar" gives index 2 and so 3.
int MonthOf(const QString &Name)
{
    static const QStringList Months = {"jan", "feb", "mar", "apr", "may", "jun",
                                       "jul", "aug", "sep", "oct", "nov", "dec"};
    return int(Months.indexOf(Name.toLower())) + 1;
}

// Where a line's name lies (in code units of the line).
struct TNameSpan
{
    qsizetype From = 0;
    qsizetype Length = 0;
};

bool ParseUnixLine(const QString &Line, TFtpListItem &Item, const QDateTime &Now, TNameSpan &Span)
{
    // type+perms, links, owner [group], size, month day (HH:MM | year), name
    static const QRegularExpression Re(QStringLiteral(
        R"(^([-dlbcps])([-rwxsStTlL]{9})\S*\s+\d+\s+(?:\S+\s+){1,2}?(\d+)\s+([A-Za-z]{3})\s+(\d{1,2})\s+(?:(\d{1,2}):(\d{2})|(\d{4})) (.*)$)"));
    // The pattern takes exactly one blank between the date and the name, so further blanks stay
    // part of the name. The owner may stand with or without a group. Either groups 6 and 7 (the
    // time) or group 8 (the year) are filled.
    const QRegularExpressionMatch M = Re.match(Line);
    if (!M.hasMatch())
        return false;
    const int Month = MonthOf(M.captured(4));
    if (Month == 0)
        return false;
    const QChar Type = M.captured(1).at(0);
    Span = {M.capturedStart(9), M.capturedLength(9)};
    if (Type == 'l') {
        // A link is listed with its target: of "lib -> lib.so.1" only the first three characters
        // stay in the span.
        const qsizetype Arrow = M.capturedView(9).indexOf(QStringLiteral(" -> "));
        if (Arrow >= 0)
            Span.Length = Arrow;
    }
    const int Day = M.captured(5).toInt();
    int Year = 0, Hour = 0, Minute = 0;
    if (M.capturedLength(8) > 0) {
        Year = M.captured(8).toInt();
    } else {
        Hour = M.captured(6).toInt();
        Minute = M.captured(7).toInt();
        // With Now at 10 January 2024, "Dec 31 23:50" would be 31 December 2024, beyond 11
        // January, so it becomes 2023. The day of leeway keeps a file in this year when the
        // server's clock runs somewhat ahead.
        Year = Now.date().year();
        // Without a year the entry lies within the last twelve months.
        if (QDate(Year, Month, 1).isValid() && QDateTime(QDate(Year, Month, Day), QTime(Hour, Minute)) > Now.addDays(1))
            --Year;
    }
    Item = TFtpListItem();
    Item.IsDir = Type == 'd';
    Item.IsLink = Type == 'l';
    Item.Size = M.captured(3).toLongLong();
    // Letters in an impossible order leave Mode empty, but the line still counts as an entry.
    Item.Mode = ParsePermissionLetters(M.capturedView(2));
    Item.Modified = FromCalendar(Year, Month, Day, Hour, Minute, 0, 0);
    // 0 has to stay 0: converted as if it were a time, it would no longer read as unknown.
    Item.ModifiedGMT = Item.Modified != 0 ? LocalToUtcDateTime(Item.Modified) : 0;
    return true;
}

bool ParseDosLine(const QString &Line, TFtpListItem &Item, TNameSpan &Span)
{
    static const QRegularExpression Re(QStringLiteral(
        R"(^(\d{2})-(\d{2})-(\d{2}|\d{4})\s+(\d{1,2}):(\d{2})\s*([AaPp][Mm])?\s+(<DIR>|\d+)\s+(.+)$)"));
    const QRegularExpressionMatch M = Re.match(Line);
    if (!M.hasMatch())
        return false;
    int Year = M.captured(3).toInt();
    // Two digits below 70 belong to this century: 69 gives 2069, 70 gives 1970.
    if (M.capturedLength(3) == 2)
        Year += Year < 70 ? 2000 : 1900;
    int Hour = M.captured(4).toInt();
    const QString AmPm = M.captured(6).toUpper();
    // 3 PM becomes 15 and 12 AM becomes 0, while 12 PM stays 12. Without a suffix the hour is
    // taken as a 24-hour one.
    if (AmPm == "PM" && Hour < 12)
        Hour += 12;
    else if (AmPm == "AM" && Hour == 12)
        Hour = 0;
    Item = TFtpListItem();
    Span = {M.capturedStart(8), M.capturedLength(8)};
    Item.IsDir = M.captured(7) == "<DIR>";
    Item.Size = Item.IsDir ? 0 : M.captured(7).toLongLong();
    Item.Modified = FromCalendar(Year, M.captured(1).toInt(), M.captured(2).toInt(), Hour, M.captured(5).toInt(), 0, 0);
    Item.ModifiedGMT = Item.Modified != 0 ? LocalToUtcDateTime(Item.Modified) : 0;
    return true;
}

bool ParseMlsdFacts(const QString &Line, TFtpListItem &Item, TNameSpan &Span)
{
    // The first blank ends the facts, and everything after it is the name, blanks included. In
    // "type=file;size=5; a b" it stands at 17, so the span starts at 18 and is 3 long.
    const qsizetype Blank = Line.indexOf(' ');
    if (Blank <= 0)
        return false;
    // Item is overwritten before the line is known to be an entry, so after false its contents
    // mean nothing.
    Item = TFtpListItem();
    Span = {Blank + 1, Line.size() - Blank - 1};
    bool Known = false;
    for (const QString &Fact : Line.left(Blank).split(';', Qt::SkipEmptyParts)) {
        const qsizetype Eq = Fact.indexOf('=');
        if (Eq <= 0)
            continue;
        const QString Key = Fact.left(Eq).toLower();
        const QString Value = Fact.mid(Eq + 1);
        if (Key == "type") {
            const QString T = Value.toLower();
            // These are the listed folder itself and its parent. Taken as entries, they would send
            // a walk through subfolders round in circles.
            if (T == "cdir" || T == "pdir")
                return false;
            Item.IsDir = T == "dir";
            // Only the start is compared, since a server may add the link's target after it.
            Item.IsLink = T.startsWith(QStringLiteral("os.unix=slink")) || T.startsWith(QStringLiteral("os.unix=symlink"));
            Known = true;
        } else if (Key == "size" || (Key == "sizd" && Item.Size == 0)) {
            // A "size" fact replaces whatever was there, but "sizd" only fills a size that is
            // still 0, so a real size wins in either order.
            Item.Size = Value.toLongLong();
        } else if (Key == "unix.mode") {
            Item.Mode = ParseUnixModeFact(Value);
        } else if (Key == "modify") {
            TDateTime V = 0;
            // A time that cannot be read leaves both times 0 and ExactTime false; the entry itself
            // is kept.
            if (ParseMlsTime(Value, V)) {
                Item.ModifiedGMT = V;
                Item.Modified = UtcToLocalDateTime(V);
                Item.ExactTime = true;
            }
        }
    }
    // Done after the loop, because the type fact may come after the size. A line with no type fact
    // at all is refused through Known.
    if (Item.IsDir)
        Item.Size = 0;
    return Known;
}

// The line as the fields are read: every byte that is no ASCII becomes "?",
// so that no byte of a name in any encoding can look like a field or a
// blank between fields, and each character stands where its byte stands.
QString FieldText(QByteArrayView Line)
{
    QString Text(Line.size(), Qt::Uninitialized);
    QChar *Out = Text.data();
    for (const char C : Line)
        *Out++ = static_cast<unsigned char>(C) < 0x80 ? QChar(QLatin1Char(C)) : QChar(u'?');
    return Text;
}

// A List line is tried as Unix first and as MS-DOS only when that fails; an Mlsd line has no
// second form. Item.Name is set only for an entry.
bool ParseLineBytes(QByteArrayView Line, TFtpListFormat Format, const QDateTime &Now, const TFtpNameDecoder &Decode,
                    TFtpListItem &Item)
{
    const QString Fields = FieldText(Line);
    TNameSpan Span;
    const bool Entry = Format == TFtpListFormat::Mlsd
                           ? ParseMlsdFacts(Fields, Item, Span)
                           : ParseUnixLine(Fields, Item, Now, Span) || ParseDosLine(Fields, Item, Span);
    // The span was measured in Fields but cuts Line itself, which works only because FieldText
    // keeps one character for each byte.
    if (Entry)
        Item.Name = Decode(Line.sliced(Span.From, Span.Length));
    return Entry;
}

QString DecodeNameBytes(QByteArrayView Bytes)
{
    return BytesToName(Bytes);
}

} // namespace

std::optional<mode_t> ParseUnixModeFact(const QString &Value)
{
    QString digits = Value.trimmed();
    if (digits.startsWith(QStringLiteral("0o"), Qt::CaseInsensitive))
        digits = digits.mid(2);
    // Up to the file type's digits ("100644"); never a value of another base.
    static const QRegularExpression Octal(QStringLiteral("^[0-7]{1,7}$"));
    if (!Octal.match(digits).hasMatch())
        return std::nullopt;
    // The mask drops the file type: "100644" becomes 0644. Set-id and sticky bits stay.
    return mode_t(digits.toUInt(nullptr, 8)) & ALLPERMS;
}

// Each group of three letters gives read, write and exec, with the last letter also able to carry
// the special bit. "rwxr-s---" gives 0700 for the owner, 0040 for the group's "r", 02010 for its
// "s" and nothing for others: 02750. One letter out of place voids the whole mode.
std::optional<mode_t> ParsePermissionLetters(QStringView Letters)
{
    if (Letters.size() != 9)
        return std::nullopt;
    struct Who
    {
        mode_t Read, Write, Exec, Special;
        char SpecialSet, SpecialOnly; // the letter with and without Exec
    };
    static const Who Whos[3] = {{S_IRUSR, S_IWUSR, S_IXUSR, S_ISUID, 's', 'S'},
                                {S_IRGRP, S_IWGRP, S_IXGRP, S_ISGID, 's', 'S'},
                                {S_IROTH, S_IWOTH, S_IXOTH, S_ISVTX, 't', 'T'}};
    mode_t mode = 0;
    for (int i = 0; i < 3; ++i) {
        const Who &w = Whos[i];
        const QChar r = Letters[3 * i], wr = Letters[3 * i + 1], e = Letters[3 * i + 2];
        if ((r != 'r' && r != '-') || (wr != 'w' && wr != '-'))
            return std::nullopt;
        mode |= (r == 'r' ? w.Read : 0) | (wr == 'w' ? w.Write : 0);
        if (e == 'x')
            mode |= w.Exec;
        else if (e == w.SpecialSet)
            mode |= w.Exec | w.Special;
        else if (e == w.SpecialOnly || (i == 1 && (e == 'l' || e == 'L'))) // "l": locking, a set-gid without exec
            mode |= w.Special;
        else if (e != '-')
            return std::nullopt;
    }
    return mode;
}

// OPTS MLST replaces the server's whole set of facts, so those already marked with "*" must be
// named again. "MLST type*;size*;modify;unix.mode;" gives "OPTS MLST type;size;unix.mode;", where
// modify is left out because it was off. The first MLST line decides.
QString MlstModeOptsCommand(const QStringList &Features)
{
    for (const QString &F : Features) {
        const QString Line = F.trimmed();
        if (Line.section(' ', 0, 0).compare(QStringLiteral("MLST"), Qt::CaseInsensitive) != 0)
            continue;
        QStringList given;
        bool offered = false;
        for (const QString &Fact : Line.section(' ', 1).split(';', Qt::SkipEmptyParts)) {
            const bool on = Fact.endsWith('*');
            const QString name = on ? Fact.chopped(1) : Fact;
            if (name.compare(QStringLiteral("unix.mode"), Qt::CaseInsensitive) == 0) {
                if (on)
                    return QString();
                offered = true;
                given << name;
            } else if (on) {
                given << name;
            }
        }
        return offered ? QStringLiteral("OPTS MLST ") + given.join(';') + ';' : QString();
    }
    return QString();
}

bool ListedLettersTellModes(const QString &System)
{
    return !System.trimmed().startsWith(QStringLiteral("Windows_NT"), Qt::CaseInsensitive);
}

bool ParseMlsTime(const QString &Text, TDateTime &Value)
{
    static const QRegularExpression Re(QStringLiteral(R"(^(\d{4})(\d{2})(\d{2})(\d{2})(\d{2})(\d{2})(?:\.(\d{1,3})\d*)?$)"));
    const QRegularExpressionMatch M = Re.match(Text.trimmed());
    if (!M.hasMatch())
        return false;
    // The fraction is filled up on the right, so ".5" means 500 ms and not 5; digits after the
    // third are ignored.
    const int Msec = M.capturedLength(7) > 0 ? M.captured(7).leftJustified(3, '0').toInt() : 0;
    const TDateTime V = FromCalendar(M.captured(1).toInt(), M.captured(2).toInt(), M.captured(3).toInt(),
                                     M.captured(4).toInt(), M.captured(5).toInt(), M.captured(6).toInt(), Msec);
    // Digits that fit the pattern but name no real date, such as month 13, end here with Value
    // untouched.
    if (V == 0)
        return false;
    Value = V;
    return true;
}

bool ParseMlsdLine(const QString &Line, TFtpListItem &Item)
{
    return ParseLineBytes(NameToBytes(Line), TFtpListFormat::Mlsd, QDateTime(), DecodeNameBytes, Item);
}

bool ParseListLine(const QString &Line, TFtpListItem &Item, const QDateTime &Now)
{
    return ParseLineBytes(NameToBytes(Line), TFtpListFormat::List, Now, DecodeNameBytes, Item);
}

TFtpListingReader::TFtpListingReader(TFtpListFormat Format, const QDateTime &Now, TFtpNameDecoder Decode)
    : FFormat(Format), FNow(Now), FDecode(std::move(Decode))
{
}

// Each turn of the loop either uses up the piece to the next line end or keeps the rest in
// FPartial and returns. "ab\ncd" followed by "e\n" gives the lines "ab" and "cde".
void TFtpListingReader::Add(QByteArrayView Piece)
{
    while (!Piece.isEmpty()) {
        const qsizetype End = Piece.indexOf('\n');
        if (FSkipping) {
            if (End < 0)
                return;
            FSkipping = false;
            Piece = Piece.sliced(End + 1);
            continue;
        }
        // Checked before anything is appended, so FPartial never grows beyond MaxLine. A line of
        // exactly MaxLine bytes still passes.
        if (FPartial.size() + (End < 0 ? Piece.size() : End) > MaxLine) {
            DropLongLine(Piece);
            if (End < 0)
                return;
            // DropLongLine has turned skipping on, but this line's end is already in the piece, so
            // the next line is read normally.
            FSkipping = false;
            Piece = Piece.sliced(End + 1);
            continue;
        }
        if (End < 0) {
            FPartial += Piece;
            return;
        }
        // A line lying whole in the piece is parsed in place, without a copy. Only a line cut by a
        // piece boundary goes through the buffer, and resize(0) keeps its memory for the next one.
        if (FPartial.isEmpty()) {
            TakeLine(Piece.first(End));
        } else {
            FPartial += Piece.first(End);
            TakeLine(FPartial);
            FPartial.resize(0);
        }
        Piece = Piece.sliced(End + 1);
    }
}

void TFtpListingReader::DropLongLine(QByteArrayView Head)
{
    // Enough of its start to tell it in a log.
    constexpr qsizetype Shown = 80;
    QByteArray Start = FPartial.left(Shown);
    // With 30 bytes in FPartial, 50 more come from Head. This cannot run into the next line: the
    // line is longer than MaxLine, so whenever FPartial is short, Head holds far more than 80
    // bytes of it.
    Start += Head.first(std::min(Head.size(), Shown - Start.size()));
    FDropped << FDecode(Start) + QStringLiteral("...");
    FPartial = QByteArray();
    // The next line then cannot take back the entry before the dropped one.
    FPrevWasItem = false;
    FSkipping = true;
}

void TFtpListingReader::Finish()
{
    FSkipping = false;
    if (FPartial.isEmpty())
        return;
    // The buffer's bytes, not the buffer: TakeLine keeps its own copy.
    const QByteArray Last = std::exchange(FPartial, QByteArray());
    TakeLine(Last);
}

void TFtpListingReader::TakeLine(QByteArrayView Line)
{
    // A listing comes in ASCII mode: libcurl turns a lone CR into a line
    // break, so a name holding one ends up split over two lines. A line that
    // is no entry at all means the entry before it lost the rest of its name;
    // that entry is left out.
    if (Line.endsWith('\r'))
        Line.chop(1);
    // A blank line returns before FPrevWasItem changes, so a broken-off name is still recognised
    // across it.
    if (Line.isEmpty())
        return;
    TFtpListItem Item;
    const bool Entry = ParseLineBytes(Line, FFormat, FNow, FDecode, Item);
    // Being no entry is not yet a sign of a split name. A "cdir" line or a "total 12" line is well
    // formed without being an entry and must not cost the entry before it its place.
    bool WellFormed = Entry;
    if (FFormat == TFtpListFormat::Mlsd) {
        const qsizetype Blank = Line.indexOf(' ');
        WellFormed = Blank > 0 && Line.first(Blank).contains('=');
    } else if (!Entry) {
        WellFormed = QLatin1StringView(Line).startsWith(QLatin1StringView("total "), Qt::CaseInsensitive);
    }
    // A name "a\rb" arrives as an entry "a" and a line "b": the entry is removed and both halves
    // are reported together. FPrevWasItem is false afterwards, so a third fragment removes nothing
    // more. The last entry must still be in FItems here, so a caller may not empty Items() between
    // calls of Add.
    if (!WellFormed && FPrevWasItem) {
        FItems.removeLast();
        FDropped << FDecode(FPrevLine) + QLatin1Char('\r') + FDecode(Line);
    }
    if (Entry)
        FItems.append(std::move(Item));
    FPrevWasItem = Entry;
    // Kept only for the next line's sake; the buffer is reused.
    FPrevLine.resize(Line.size());
    std::memcpy(FPrevLine.data(), Line.data(), size_t(Line.size()));
}

QList<TFtpListItem> ParseFtpListing(QByteArrayView Data, TFtpListFormat Format, const QDateTime &Now,
                                    const TFtpNameDecoder &Decode, QStringList *Dropped)
{
    TFtpListingReader Reader(Format, Now, Decode);
    Reader.Add(Data);
    Reader.Finish();
    if (Dropped)
        *Dropped << Reader.Dropped();
    // The entries are moved out of the local reader, so a long list is not copied. Dropped is
    // added to, not cleared.
    return std::move(Reader.Items());
}

QList<TFtpListItem> ParseFtpListing(const QString &Text, TFtpListFormat Format, const QDateTime &Now,
                                    QStringList *Dropped)
{
    return ParseFtpListing(NameToBytes(Text), Format, Now, DecodeNameBytes, Dropped);
}

bool MdtmAnswersInUtc(const QStringList &Features, const QString &Greeting, const QString &System)
{
    for (const QString &F : Features) {
        const QString Line = F.trimmed();
        // MFMT counts by its first word, while the MDTM forms must match the whole line: a bare
        // "MDTM" says nothing about time zones.
        if (Line.section(' ', 0, 0).compare(QStringLiteral("MFMT"), Qt::CaseInsensitive) == 0
            || Line.compare(QStringLiteral("MDTM YYYYMMDDHHMMSS[+-TZ];filename"), Qt::CaseInsensitive) == 0
            || Line.compare(QStringLiteral("MDTM YYYYMMDDHHMMSS[+-TZ] filename"), Qt::CaseInsensitive) == 0)
            return true;
    }
    return Greeting.startsWith(QStringLiteral("Serv-U "), Qt::CaseInsensitive)
        || Greeting.contains(QStringLiteral("BPFTP"), Qt::CaseInsensitive)
        || System.contains(QStringLiteral("BPFTP"), Qt::CaseInsensitive);
}
