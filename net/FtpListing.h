// Folder listings as FTP servers send them: MLSD facts, Unix "ls -l" lines
// (with a year or a time of day, links, blanks in names) and MS-DOS/IIS
// lines. Names come back exactly as listed.
#pragma once

#include "core/fs/FileUtils.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>

// A folder may list millions of these: the flags sit together.
struct TFtpListItem
{
    QString Name;
    qint64 Size = 0;
    TDateTime Modified = 0;    // local time; 0 when unknown
    TDateTime ModifiedGMT = 0; // UTC; 0 when unknown
    // Permission bits as listed (MLSD unix.mode, LIST "-rwxr-x---"); none
    // when the listing tells none. They fit 16 bits: an entry of 56 bytes.
    std::optional<std::uint16_t> Mode;
    bool IsDir = false;
    bool IsLink = false; // listed as a symbolic link (LIST "l", MLSD OS.unix=slink)
    // The times tell the second (MLSD); a LIST line tells the minute or only
    // the day.
    bool ExactTime = false;
};
// Moved as bytes: a growing list of entries is reallocated in place.
Q_DECLARE_TYPEINFO(TFtpListItem, Q_RELOCATABLE_TYPE);
static_assert(sizeof(void *) != 8 || sizeof(TFtpListItem) <= 56, "a folder may list millions of entries");

enum class TFtpListFormat { Mlsd, List };

// One MLSD line ("fact=value;...; name"); false for a line that lists no
// entry of the folder itself (cdir, pdir, blank, no facts).
bool ParseMlsdLine(const QString &Line, TFtpListItem &Item);
// One LIST line in the Unix or the MS-DOS form; false for "total" lines and
// anything else that is no entry. A Unix time without a year lies in the
// twelve months up to Now (local).
bool ParseListLine(const QString &Line, TFtpListItem &Item, const QDateTime &Now);
// The text of a listed name's bytes in the connection's encoding.
using TFtpNameDecoder = std::function<QString(QByteArrayView Bytes)>;
// Every entry of a listing as the server sent it (lines ending in CR LF or
// LF): the bytes are cut into lines first, the fields of a line read as
// ASCII, and each name is Decode of its own bytes, so a name in another
// encoding (or no encoding at all) stays in its line. Dropped, when given,
// receives the lines of entries left out because their name ran on into the
// next line.
QList<TFtpListItem> ParseFtpListing(QByteArrayView Data, TFtpListFormat Format, const QDateTime &Now,
                                    const TFtpNameDecoder &Decode, QStringList *Dropped = nullptr);
// The same of a listing read as it comes off the data connection, in
// pieces cut anywhere: each line becomes its entry once its line end has
// come, so the listing's text is never held whole. A line longer than
// MaxLine bytes lists no entry any server makes: its bytes up to the next
// line end are passed over and its start is among the lines left out.
class TFtpListingReader
{
public:
    static constexpr qsizetype MaxLine = 64 * 1024;

    TFtpListingReader(TFtpListFormat Format, const QDateTime &Now, TFtpNameDecoder Decode);
    void Add(QByteArrayView Piece);
    // The listing has ended: a last line without its line end counts.
    void Finish();
    // The entries so far (all of them after Finish), and the lines left out.
    QList<TFtpListItem> &Items() { return FItems; }
    const QStringList &Dropped() const { return FDropped; }

private:
    void TakeLine(QByteArrayView Line);
    // Passes over the line that begins with FPartial and Head.
    void DropLongLine(QByteArrayView Head);

    TFtpListFormat FFormat;
    QDateTime FNow;
    TFtpNameDecoder FDecode;
    QList<TFtpListItem> FItems;
    QStringList FDropped;
    QByteArray FPartial; // a line whose end has not come yet
    QByteArray FPrevLine;
    bool FPrevWasItem = false;
    bool FSkipping = false; // in a line too long, up to its end
};
// The same of a text whose names hold their bytes as core/text/NameBytes.h
// keeps them.
QList<TFtpListItem> ParseFtpListing(const QString &Text, TFtpListFormat Format, const QDateTime &Now,
                                    QStringList *Dropped = nullptr);

// The permission bits of an MLSD unix.mode value ("0644", "644", "0o644",
// "100644"), or of the nine permission letters of a LIST line ("rwxr-s---");
// none for anything else.
std::optional<mode_t> ParseUnixModeFact(const QString &Value);
std::optional<mode_t> ParsePermissionLetters(QStringView Letters);
// The OPTS MLST command that adds unix.mode to the facts a server's MLSD
// gives (its FEAT line "MLST type*;size*;...;unix.mode;" names it without
// the "*" of a fact already given), keeping those it gives; empty when the
// server gives it already or offers no such fact.
QString MlstModeOptsCommand(const QStringList &Features);
// Whether the permission letters of a server's LIST lines tell the files'
// modes: Windows servers (SYST "Windows_NT") list made-up ones.
bool ListedLettersTellModes(const QString &System);

// An MLS time stamp "YYYYMMDDHHMMSS[.fff]" (UTC) as a date-time value;
// false when the text is none.
bool ParseMlsTime(const QString &Text, TDateTime &Value);

// Whether a server's MDTM answers in UTC (so a local time is made of it):
// servers that offer MFMT or announce the time-zone form of MDTM in FEAT,
// and old Serv-U and BulletProof servers, told by their greeting (after
// the reply code) and their SYST answer.
bool MdtmAnswersInUtc(const QStringList &Features, const QString &Greeting, const QString &System);
