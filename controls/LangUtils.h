// The language of the user interface: chosen at start (command line, the
// cfg file's [Language] LangID, else the user's locale), kept in the cfg
// file, offered as a list and a radio menu, and switched while the program
// runs (open forms are translated again).
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class QAction;
class QLocale;
class QActionGroup;
class QMenu;

// A language code of at most two characters ("de"); empty = system default.
using TLangCodeString = QString;

// The language list file beside the programs.
inline const QString LanguageListFile = QStringLiteral("Language.cfg");

// A code packed as the list stores it: first character in the low byte, the
// second in the next; 0 for a code shorter than two characters.
std::uint32_t PackLangCode(const TLangCodeString &Code);
TLangCodeString UnpackLangCode(std::uint32_t Packed);

// The languages of a list file ("code=name # comment" per line), sorted by
// name, with the entry "&System default" first among them.
class TLanguageList
{
public:
    using TLanguageMenuEvent = std::function<void(QMenu *Sender, const TLangCodeString &LangCode)>;

    // Loads APath/Filename; a missing file gives an empty list.
    TLanguageList(const QString &APath, const QString &Filename);

    int Count() const { return static_cast<int>(FEntries.size()); }
    QString Name(int Index) const;
    // The code of entry Index (empty for the system default).
    TLangCodeString GetLangCode(int Index) const;
    int IndexOfCode(const TLangCodeString &Code) const;

    // Reloads the list and takes the display names from the file of the same
    // name in <path>/locale/<LangCode>/LC_MESSAGES/ when there is one; then
    // selects LangCode. False for an empty code (nothing changes) or when the
    // localised file is missing.
    bool LoadLanguageNames(const TLangCodeString &LangCode);

    // Selects the entry of Value (exact); a code not in the list changes
    // nothing.
    void SetSelectedLanguageCode(const TLangCodeString &Value);
    TLangCodeString SelectedLanguageCode() const { return FLangCode; }
    QString CurrentLanguage() const { return FCurrentLanguage; }

    // Appends the languages as radio items to Menu (after a separator when it
    // holds items); the items of a previous menu are removed first.
    void SetMenu(QMenu *Value);
    QMenu *Menu() const { return FMenu; }
    // Called with the code of a clicked item.
    TLanguageMenuEvent OnLanguageItemClick;

private:
    struct TEntry
    {
        QString Name;
        std::uint32_t Code;
    };

    bool LoadList();
    void AddMenuItems();
    void RemoveMenuItems();
    void LanguageItemClick(QAction *Item);

    QList<TEntry> FEntries;
    QMenu *FMenu = nullptr;
    QActionGroup *FGroup = nullptr;
    QList<QAction *> FItems;
    TLangCodeString FLangCode;
    QString FCurrentLanguage;
    QString FPath;
    QString FName;
};

// The language in force.
extern TLangCodeString CurrentLangCode;

// Start of the translation: names the cfg file (IniName, else
// "<program>.cfg", in SettingsDir; a relative SettingsDir lies in the
// application-data folder), binds the catalogues in <program folder>/locale
// for the default domain, "dialogs" and Domains, and switches to
// GetLanguageCode().
void InitLanguage(const QString &SettingsDir, const QString &IniName, const QStringList &Domains);
// The language to start with: "-lang:<code>", else [Language] LangID of the
// cfg file (which "-ini:<path>" and "-portable" move), else the user's
// locale. Sets CurrentLangCode.
TLangCodeString GetLanguageCode();
// The same over the words Args (without the program name).
TLangCodeString GetLanguageCode(const QStringList &Args);
// CurrentLangCode := LangCode, written to the cfg file unless the language
// came from the command line.
void SaveLanguageCode(const TLangCodeString &LangCode);
// SaveLanguageCode, then translates into LangCode and retranslates every
// open window.
void ChangeLanguage(const TLangCodeString &LangCode);
// The code of the user's interface language (LANGUAGE, LC_ALL, LC_MESSAGES,
// LANG as the program found them); "en" for the C locale.
TLangCodeString GetSystemLangCode();
// The code of a Windows primary language number (LangId and 0x3FF); "en"
// for numbers without one.
TLangCodeString LangIdToCode(std::uint16_t LangId);
// The locale of numbers, dates and Qt's own texts for the language Code:
// FormatLocale (the user's LC_ALL, LC_NUMERIC or LANG) when it speaks that
// language, so its region stays; else the language's own. Never the
// language of LANGUAGE with the formats of LANG.
QLocale LocaleForLanguage(const TLangCodeString &Code, const QString &FormatLocale);
// The user's format locale as the program found it: LC_ALL, else
// LC_NUMERIC, else LANG.
QString StartFormatLocale();
// True when S names a full path (begins with "/").
bool IsFullPath(const QString &S);
