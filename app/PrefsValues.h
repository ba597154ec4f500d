// How the preferences dialog turns the settings record into what its pages
// show and back: the rules that need no window.
#pragma once

#include <QString>
#include <QStringList>

// Radio button of the default compression: 0 none, 2 gz, anything else zip.
int CompModeButton(int CompMode);
// What the pages store for an empty security-copy edit.
QString SecCopyText(const QString &Text, const QString &Default);
// A drive identifier with the placeholder "?" appended when it has none.
QString DriveIdWithPlaceholder(const QString &Text);
// Margins: hundredths of a centimetre from centimetres (nearest, a half to
// the even one) and back.
int MarginFromCm(double Cm);
double MarginToCm(int Margin);
// Buffer sizes: the KiB an edit shows for a byte count, and back.
int BufferKiB(int Bytes);
int BufferBytes(int KiB);
// The password as the read-only edit shows it: one dot per character.
QString PasswordDots(const QString &Password);

// The log preference word of the log page's controls (no other bit).
struct TLogPageState
{
    int Level = 0; // 0..3
    bool Verify = false, Restore = false, Cleanup = false;
    bool TaskLog = false, DelLog = false;
    bool PrintEnabled = false, Print = false;
    bool WarningVisible = false, Warning = false;
};
int LogPreferenceWord(const TLogPageState &State);

// The colour dialog's custom colours as the settings keep them: entries
// "ColorA=BBGGRR" (a Windows colour value as six hex digits; "FFFFFFFF" a
// free slot), comma-separated.
QString ColorEntryValue(int Color);
// Adds Color: nothing when an entry holds it already; else it takes the
// first free slot, else a new entry ("Color" + the next letter) while there
// are fewer than 16, else it replaces entry Slot (0-based).
void AddCustomColor(QStringList &Entries, int Color, int Slot);
