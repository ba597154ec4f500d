/*
 * Converts single settings between their stored form and the form the preferences pages show. The
 * functions keep no state between calls and work on their arguments alone; AddCustomColor()
 * changes the caller's list in place.
 */
#include "app/PrefsValues.h"

#include "core/settings/LogMode.h"

#include <cmath>

namespace {

constexpr int MaxCustomColors = 16;
const QString FreeSlot = QStringLiteral("FFFFFFFF");

} // namespace

int CompModeButton(int CompMode)
{
    return CompMode == 0 || CompMode == 2 ? CompMode : 1;
}

QString SecCopyText(const QString &Text, const QString &Default)
{
    return Text.isEmpty() ? Default : Text;
}

QString DriveIdWithPlaceholder(const QString &Text)
{
    return Text.contains(QLatin1Char('?')) ? Text : Text + QLatin1Char('?');
}

int MarginFromCm(double Cm)
{
    // nearbyint rounds a half to the even neighbour in the default mode.
    return static_cast<int>(std::nearbyint(Cm * 100.0));
}

double MarginToCm(int Margin)
{
    return Margin / 100.0;
}

int BufferKiB(int Bytes)
{
    // The remainder is dropped: 1535 bytes show as 1.
    return Bytes / 1024;
}

int BufferBytes(int KiB)
{
    return KiB * 1024;
}

QString PasswordDots(const QString &Password)
{
    return QString(Password.size(), QChar(0x25CF));
}

int LogPreferenceWord(const TLogPageState &S)
{
    // The mask keeps the level out of the option bits added below.
    int Word = S.Level & LogLevelMask;
    if (S.Restore)
        Word |= LogRestoreTasks;
    if (S.Cleanup)
        Word |= LogCleanupTasks;
    if (S.Verify)
        Word |= LogVerifyTasks;
    // An own log file needs a level above llOff, and deleting the previous log counts only
    // together with it.
    if (S.TaskLog && S.Level > llOff) {
        Word |= LogOwnFileForNewTasks;
        if (S.DelLog)
            Word |= LogDeletePrevious;
    }
    if (S.PrintEnabled && S.Print)
        Word |= LogPrintAfterRun;
    if (S.WarningVisible && S.Warning)
        Word |= LogWarnings;
    return Word;
}

QString ColorEntryValue(int Color)
{
    // Masked to 24 bits and padded with zeros: 255 gives "0000FF". Six digits can never equal the
    // eight of FreeSlot.
    return QStringLiteral("%1").arg(static_cast<uint>(Color) & 0xFFFFFFu, 6, 16, QLatin1Char('0')).toUpper();
}

void AddCustomColor(QStringList &Entries, int Color, int Slot)
{
    const QString Value = ColorEntryValue(Color);
    for (QString &Entry : Entries) {
        // Without a "=" Eq is -1, so the whole entry is compared and, if free, replaced.
        const int Eq = Entry.indexOf(QLatin1Char('='));
        const QString Old = Entry.mid(Eq + 1);
        if (Old.compare(Value, Qt::CaseInsensitive) == 0)
            return;
        if (Old.compare(FreeSlot, Qt::CaseInsensitive) == 0) {
            Entry = Entry.left(Eq + 1) + Value;
            return;
        }
    }
    if (Entries.size() < MaxCustomColors) {
        // The letter follows from the count: after two entries the next one is ColorC.
        Entries << QStringLiteral("Color") + QChar(char16_t(u'A' + Entries.size())) + QLatin1Char('=') + Value;
        return;
    }
    // A Slot outside the list leaves the entries as they are.
    if (Slot >= 0 && Slot < Entries.size()) {
        QString &Entry = Entries[Slot];
        Entry = Entry.left(Entry.indexOf(QLatin1Char('=')) + 1) + Value;
    }
}
