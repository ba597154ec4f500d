// Placeholders in paths, file names, archive and log names and command
// lines: names between percent signs for today's date and its parts, the
// time, counters, user and computer name, user folders and environment
// variables.
//
// Names match without regard to case and every occurrence is replaced at
// once; tables are processed in order, entry by entry. Folder values carry
// no trailing "/".
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// Date names (ExpandDatePlaceholders), 14 entries.
extern const QStringList DatePlaceholders;
// Time names, counters and names that are removed (ExpandDatePlaceholders,
// after the date table), 11 entries.
extern const QStringList TimePlaceholders;
// Folder, user and computer names (ExpandPathPlaceholders), 11 entries.
extern const QStringList PathPlaceholders;
// Folder names of the environment (ExpandPathPlaceholders, after the path
// table), 10 entries.
extern const QStringList EnvPlaceholders;
// Names a notification mail may contain; the mail code fills them.
extern const QStringList MailPlaceholders;
// "%device%" and the first twelve date names; listed by the placeholder dialog.
extern const QStringList DevicePlaceholders;

// The user and program folders placeholders stand for.
enum class TPlaceholderFolder { Documents, AppData, LocalAppData, Profile, Desktop, Favorites, ProgramFiles };

// Where placeholders get the user, the machine, the user folders and the
// time from. The default asks the system (user folders from the XDG
// settings, the home folder as profile, no favourites folder); tests may
// install another.
class TPlaceholderEnvironment
{
public:
    virtual ~TPlaceholderEnvironment() = default;

    // The logon name of the current user.
    virtual QString UserName() const;
    // The name of this computer (its host name).
    virtual QString ComputerName() const;
    // A user or system folder; "" when there is none.
    virtual QString SpecialFolder(TPlaceholderFolder Folder) const;
    // The local date and time now.
    virtual QDateTime Now() const;
};

// Installs Env for all expansions; nullptr restores the default. The caller
// keeps ownership.
void SetPlaceholderEnvironment(const TPlaceholderEnvironment *Env);
const TPlaceholderEnvironment &GetPlaceholderEnvironment();

// Expands DatePlaceholders, then (when Count > 0) the first counter of each
// kind ("%d#n%", "%w#n%", "%m#n%", "%v#n%": day of year, ISO week, month,
// Count cycled through 1..n), then TimePlaceholders. A counter with n = 0 or
// no number gives "". Count is the backup count of the task.
QString ExpandDatePlaceholders(const QString &Text, int Count);

// Expands PathPlaceholders, then EnvPlaceholders. "" stays "". A folder that
// is unknown here leaves its name in the text, so the rest of a path never
// moves to the root.
QString ExpandPathPlaceholders(const QString &Text);

// "%volume%" replaced by VolumeName (made safe with SafeVolumeName), every
// "%evar(NAME)%" by the environment variable NAME when it is set and not
// empty, then ExpandDatePlaceholders with Counter.
QString ExpandVolumeAndEnvVars(const QString &Text, const QString &VolumeName, int Counter);

// A volume label as it may go into a path: "/", "\" and "%" become "_", control
// characters are dropped, and a label of dots alone becomes underscores, so
// a label from a medium can neither add folders nor climb out of one nor
// bring in placeholders.
QString SafeVolumeName(const QString &VolumeName);

// Every name between two percent signs replaced by the environment variable
// of that name when it is set and not empty; otherwise kept with its signs.
QString ReplaceEnvVars(const QString &Text);

// The fixed part of a path with placeholders: the components before the
// first one with a "%", each followed by "/"; Path itself when it has no "%".
QString CutPathAtPlaceholder(const QString &Path);

// Whether a name changes from run to run: it holds a date or time name or
// the start of a counter.
bool HasDatePlaceholder(const QString &Text);

// Text with every "." removed.
QString RemoveDots(const QString &Text);

// Year and ISO 8601 week as "yyyy-ww", the year being the ISO week-numbering
// year (30 December 2024 gives "2025-01").
QString FormatYearAndWeek(const QDate &Date);
