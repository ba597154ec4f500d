/*
 * Decides which language the program runs in, applies it and offers the choice in a menu. At start
 * InitLanguage sets the settings path, lets GetLanguageCode choose from command line, settings
 * file and locale variables in that order, and hands the code to the translation functions and to
 * Qt. ChangeLanguage later saves a new code, applies it the same way and has the windows
 * retranslate. TLanguageList reads the language names from text files and reports a menu click
 * through OnLanguageItemClick; it doesn't switch the language itself. An empty code stands for the
 * system default.
 */
#include "controls/LangUtils.h"

#include "core/settings/IniFileUtils.h"
#include "core/text/ExtSysUtils.h"
#include "core/sys/InitProg.h"
#include "core/fs/PathUtils.h"
#include "core/text/StringUtils.h"
#include "core/text/Translate.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QMenu>
#include <QStringDecoder>
#include <QTranslator>
#include <QWidget>

#include <algorithm>
#include <map>

TLangCodeString CurrentLangCode;

namespace {

const QString LanguageSection = QStringLiteral("Language");
const QString LanguageKey = QStringLiteral("LangID");
constexpr int LanguageGroupIndex = 123;

// False when the language came from the command line: it holds for that run only.
bool WriteBackLanguage = true;

// The user's locale variables as the program found them (before it set LANGUAGE).
const QStringList &StartLocaleValues()
{
    // Filled once, on the first call, so InitLanguage calls this before SetTranslationLanguage.
    // GetSystemLangCode looks through the values in this order; an unset variable gives an empty
    // string, which it skips.
    static const QStringList values = [] {
        QStringList v;
        for (const char *name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"})
            v << qEnvironmentVariable(name);
        return v;
    }();
    return values;
}

const QString &StartFormatLocaleValue()
{
    static const QString value = [] {
        // The first variable with a value counts: with LC_ALL unset, LC_NUMERIC=de_DE wins over
        // LANG=en_US.
        for (const char *name : {"LC_ALL", "LC_NUMERIC", "LANG"})
            if (!qEnvironmentVariableIsEmpty(name))
                return qEnvironmentVariable(name);
        return QString();
    }();
    return value;
}

// Lines "code=name # comment" of a text file (byte-order mark honoured, else UTF-8).
QList<std::pair<TLangCodeString, QString>> ReadLanguageLines(const QString &FileName, bool &Exists)
{
    QList<std::pair<TLangCodeString, QString>> lines;
    QFile f(FileName);
    Exists = f.open(QIODevice::ReadOnly);
    if (!Exists)
        return lines;
    QByteArray data = f.readAll();
    auto encoding = QStringConverter::encodingForData(data).value_or(QStringConverter::Utf8);
    QStringDecoder decode(encoding);
    QString text = decode(data);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    const QStringList all = text.split(QLatin1Char('\n'));
    for (QString line : all) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        // Codes are cut to two characters, so a line that starts with pt_BR= counts as pt.
        TLangCodeString code = line.left(std::min<qsizetype>(eq, 2)).trimmed();
        QString name = line.mid(eq + 1);
        qsizetype hash = name.indexOf(QLatin1Char('#'));
        if (hash >= 0)
            name.truncate(hash);
        name = name.trimmed();
        if (!code.isEmpty() && !name.isEmpty())
            lines.append({code, name});
    }
    return lines;
}

} // namespace

// Puts two characters into the low 16 bits, the first one lowest: d is 0x64 and e is 0x65, so de
// gives 0x6564. Anything shorter gives 0, the value of the system default entry. Case counts, so
// DE and de differ.
std::uint32_t PackLangCode(const TLangCodeString &Code)
{
    if (Code.size() < 2)
        return 0;
    return std::uint32_t(Code[0].unicode() & 0xFF) | std::uint32_t(Code[1].unicode() & 0xFF) << 8;
}

TLangCodeString UnpackLangCode(std::uint32_t Packed)
{
    if (Packed == 0)
        return {};
    return QString(QChar(char16_t(Packed & 0xFF))) + QChar(char16_t((Packed >> 8) & 0xFF));
}

// ---- TLanguageList ---------------------------------------------------------------

TLanguageList::TLanguageList(const QString &APath, const QString &Filename)
    : FPath(IncludeTrailingDelimiter(APath)), FName(Filename)
{
    LoadList();
}

QString TLanguageList::Name(int Index) const
{
    return Index >= 0 && Index < FEntries.size() ? FEntries[Index].Name : QString();
}

TLangCodeString TLanguageList::GetLangCode(int Index) const
{
    return Index >= 0 && Index < FEntries.size() ? UnpackLangCode(FEntries[Index].Code) : QString();
}

// An empty code packs to 0 and so finds the system default entry; with duplicate codes the first
// entry wins.
int TLanguageList::IndexOfCode(const TLangCodeString &Code) const
{
    std::uint32_t packed = PackLangCode(Code);
    for (int i = 0; i < FEntries.size(); ++i) {
        if (FEntries[i].Code == packed)
            return i;
    }
    return -1;
}

// A missing file leaves the former entries and menu as they were. Otherwise the list is rebuilt
// from the base names, which also undoes the names LoadLanguageNames put in.
bool TLanguageList::LoadList()
{
    bool exists = false;
    auto lines = ReadLanguageLines(FPath + FName, exists);
    if (!exists)
        return false;
    FEntries.clear();
    FEntries.append({Tr("&System default"), 0});
    for (const auto &[code, name] : lines)
        FEntries.append({name, PackLangCode(code)});
    std::stable_sort(FEntries.begin(), FEntries.end(), [](const TEntry &a, const TEntry &b) {
        return a.Name.compare(b.Name, Qt::CaseInsensitive) < 0;
    });
    // The actions carry positions in FEntries, so a new order needs new actions.
    if (FMenu) {
        RemoveMenuItems();
        AddMenuItems();
    }
    return true;
}

bool TLanguageList::LoadLanguageNames(const TLangCodeString &LangCode)
{
    if (LangCode.isEmpty())
        return false;
    // Starts again from the base names, so that a language missing from the translated file
    // doesn't keep its name from the language shown before.
    LoadList();
    bool exists = false;
    auto lines = ReadLanguageLines(FPath + QStringLiteral("locale/") + LangCode + QStringLiteral("/LC_MESSAGES/") + FName,
                                   exists);
    if (exists) {
        for (const auto &[code, name] : lines) {
            int i = IndexOfCode(code);
            if (i >= 0 && FEntries[i].Code != 0)
                FEntries[i].Name = name;
        }
        std::stable_sort(FEntries.begin(), FEntries.end(), [](const TEntry &a, const TEntry &b) {
            return a.Name.compare(b.Name, Qt::CaseInsensitive) < 0;
        });
        if (FMenu) {
            RemoveMenuItems();
            AddMenuItems();
        }
    }
    // Has to follow the sort, because it finds entry and menu item by position. It also runs when
    // there is no translated file.
    SetSelectedLanguageCode(LangCode);
    return exists;
}

void TLanguageList::SetSelectedLanguageCode(const TLangCodeString &Value)
{
    int i = IndexOfCode(Value);
    if (i < 0)
        return;
    // The exclusive group unchecks the previous item. setChecked doesn't emit triggered, so
    // OnLanguageItemClick isn't called from here.
    if (i < FItems.size())
        FItems[i]->setChecked(true);
    FLangCode = Value;
    FCurrentLanguage = FEntries[i].Name;
}

void TLanguageList::SetMenu(QMenu *Value)
{
    if (!Value)
        return;
    if (FMenu)
        RemoveMenuItems();
    FMenu = Value;
    AddMenuItems();
}

void TLanguageList::RemoveMenuItems()
{
    for (QAction *a : std::as_const(FItems)) {
        FMenu->removeAction(a);
        delete a;
    }
    FItems.clear();
    // Goes last: the language actions are children of the group, and deleting it first would leave
    // dangling pointers in FItems.
    delete FGroup;
    FGroup = nullptr;
}

void TLanguageList::AddMenuItems()
{
    FGroup = new QActionGroup(FMenu);
    FGroup->setExclusive(true);
    if (!FMenu->actions().isEmpty())
        FItems.append(FMenu->addSeparator());
    const std::uint32_t selected = PackLangCode(FLangCode);
    for (int i = 0; i < FEntries.size(); ++i) {
        QAction *a = new QAction(FEntries[i].Name, FGroup);
        a->setCheckable(true);
        a->setChecked(FEntries[i].Code == selected);
        // One more than the position, because toInt gives 0 for an action without data;
        // LanguageItemClick takes the 1 off again.
        a->setData(i + 1);
        QObject::connect(a, &QAction::triggered, FMenu, [this, a] { LanguageItemClick(a); });
        FMenu->addAction(a);
        FItems.append(a);
    }
    // The separator, when there is one, leads the items: keep indexes aligned.
    if (FItems.size() > FEntries.size()) {
        // With three entries this turns separator, a, b, c into a, b, c, separator, in FItems
        // alone; the menu keeps its order. SetSelectedLanguageCode relies on FItems[i] belonging
        // to FEntries[i].
        QAction *sep = FItems.takeFirst();
        FItems.append(sep);
    }
}

// The system default entry hands the handler an empty code. FLangCode isn't touched here; it
// changes through SetSelectedLanguageCode.
void TLanguageList::LanguageItemClick(QAction *Item)
{
    if (!OnLanguageItemClick)
        return;
    Item->setChecked(true);
    int n = Item->data().toInt();
    if (n > 0)
        OnLanguageItemClick(FMenu, GetLangCode(n - 1));
}

// ---- Module functions -----------------------------------------------------------

bool IsFullPath(const QString &S)
{
    return S.startsWith(QLatin1Char('/'));
}

TLangCodeString LangIdToCode(std::uint16_t LangId)
{
    static const std::map<int, const char *> codes = {
        {1, "ar"}, {2, "bg"}, {3, "ca"}, {4, "zh"}, {5, "cs"}, {6, "da"}, {7, "de"}, {8, "el"},
        {9, "en"}, {10, "es"}, {11, "fi"}, {12, "fr"}, {14, "hu"}, {15, "is"}, {16, "it"}, {17, "ja"},
        {18, "ko"}, {19, "nl"}, {20, "no"}, {21, "pl"}, {22, "pt"}, {23, "rm"}, {24, "ro"}, {25, "ru"},
        {26, "hr"}, {27, "sk"}, {28, "sq"}, {29, "sv"}, {30, "th"}, {31, "tr"}, {32, "ur"}, {33, "id"},
        {34, "uk"}, {35, "be"}, {36, "sl"}, {37, "et"}, {38, "lv"}, {39, "lt"}, {41, "fa"}, {42, "vi"},
        {43, "hy"}, {47, "mk"}, {48, "st"}, {51, "ve"}, {52, "xh"}, {53, "zu"}, {54, "af"}, {55, "ka"},
        {56, "fo"}, {57, "hi"}, {58, "mt"}, {59, "se"}, {60, "ga"}, {63, "kk"}, {64, "ky"}, {65, "sw"},
        {66, "tk"}, {67, "uz"}, {68, "tt"}, {70, "pa"}, {72, "or"}, {73, "ta"}, {79, "sa"}, {80, "mn"},
        {81, "bo"}, {82, "cy"}, {84, "lo"}, {86, "gl"}, {97, "ne"}, {98, "fy"}, {99, "ps"}, {106, "yo"},
        {110, "lb"}, {114, "om"}, {119, "so"}, {120, "ii"}, {128, "ug"}, {129, "mi"}, {131, "co"},
        {136, "wo"}, {145, "gd"}, {146, "ku"},
    };
    // The low 10 bits hold the language and the rest the regional variant: 0x0407 and 0x0C07 both
    // give 7 and so de.
    auto it = codes.find(LangId & 0x3FF);
    return QString::fromLatin1(it != codes.end() ? it->second : "en");
}

// Takes the first variable with a value: de_AT.UTF-8 gives de. The C and POSIX locales count as
// English, as does having none set.
TLangCodeString GetSystemLangCode()
{
    for (const QString &value : StartLocaleValues()) {
        // LANGUAGE may list several ("de:en"); the first counts.
        QString first = value.section(QLatin1Char(':'), 0, 0).trimmed();
        if (first.isEmpty())
            continue;
        if (first == QLatin1String("C") || first.startsWith(QLatin1String("C.")) || first == QLatin1String("POSIX"))
            return QStringLiteral("en");
        return first.left(2).toLower();
    }
    return QStringLiteral("en");
}

QString StartFormatLocale()
{
    return StartFormatLocaleValue();
}

QLocale LocaleForLanguage(const TLangCodeString &Code, const QString &FormatLocale)
{
    const QLocale chosen(Code);
    // "de_AT.UTF-8@euro" names the locale de_AT.
    const QString name = FormatLocale.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);
    if (name.isEmpty() || name == QLatin1String("C") || name == QLatin1String("POSIX"))
        return chosen;
    const QLocale user(name);
    // The user's region is kept only if it fits the language: de with de_AT gives de_AT, but en
    // with de_AT gives the plain en locale, so texts and formats don't mix languages.
    return user.language() == chosen.language() ? user : chosen;
}

TLangCodeString GetLanguageCode()
{
    return GetLanguageCode(ProgramArguments());
}

// Does more than return a code: it can move ConfigFileName by the ini and portable options, and it
// sets WriteBackLanguage and CurrentLangCode. The path is settled before the saved language is
// read, since it decides which file that is. Of repeated lang or ini options the last with a value
// counts.
TLangCodeString GetLanguageCode(const QStringList &Args)
{
    TLangCodeString code;
    QString iniPath;
    bool portable = false;
    for (QString arg : Args) {
        if (!StripOptionPrefix(arg) || arg.isEmpty())
            continue;
        QString value = arg;
        if (CutOptionValue(value, QStringLiteral("lang"))) {
            if (!value.isEmpty())
                code = value.left(2);
        } else if (value = arg; CutOptionValue(value, QStringLiteral("ini"))) {
            if (!value.isEmpty())
                iniPath = ExpandEnvVars(value);
        } else if (MatchesOptionName(arg, QStringLiteral("portable"))) {
            portable = true;
            // An ini path given earlier stays, and one given later replaces this.
            if (iniPath.isEmpty())
                iniPath = ProgramDir;
        }
    }

    if (!iniPath.isEmpty()) {
        QFileInfo current(ConfigFileName);
        QString name = current.fileName();
        QString folder;
        if (iniPath.endsWith(QLatin1Char('/'))) {
            folder = iniPath;
        } else {
            // A portable run names the file after iniPath, so my.ini gives my.cfg; otherwise the
            // current name stays and only the folder can change.
            if (portable)
                name = QFileInfo(iniPath).completeBaseName() + QStringLiteral(".cfg");
            bool hasFolder = iniPath.contains(QLatin1Char('/'));
            if (IsFullPath(iniPath))
                folder = QFileInfo(iniPath).absolutePath();
            else if (!portable)
                folder = hasFolder ? GetParentDir(ExpandRelativePath(GetCurrentDir(), iniPath)) : current.absolutePath();
            else
                folder = hasFolder ? QFileInfo(QDir(ProgramDir), iniPath).absolutePath() : ProgramDir;
        }
        ConfigFileName = JoinPath(QDir::cleanPath(folder), name);
    }

    WriteBackLanguage = code.isEmpty();
    if (code.isEmpty() && !ConfigFileName.isEmpty())
        code = ReadIniString(ConfigFileName, LanguageSection, LanguageKey, QString()).left(2);
    if (code.isEmpty())
        code = GetSystemLangCode();
    CurrentLangCode = code;
    return code;
}

namespace {

// Qt's own texts (file dialogs, edit menus, standard buttons) and the
// program's dates and numbers follow the chosen language.
void ApplyQtLanguage(const QString &Code)
{
    const QLocale locale =
        LocaleForLanguage(Code.isEmpty() ? GetSystemLangCode() : Code, StartFormatLocaleValue());
    QLocale::setDefault(locale);
    ResetFormatSettings();
    static QTranslator *qtTexts = nullptr;
    // Translators need the application object; without one this function stops after the locale
    // and format settings.
    if (!QCoreApplication::instance())
        return;
    // Taken out first, since the old texts would otherwise stay when the new language has no
    // qtbase file.
    if (qtTexts) {
        QCoreApplication::removeTranslator(qtTexts);
        delete qtTexts;
        qtTexts = nullptr;
    }
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))
        && QCoreApplication::installTranslator(translator)) {
        qtTexts = translator;
        return;
    }
    delete translator;
}

} // namespace

// The order matters: the locale variables are read before SetTranslationLanguage, and
// ConfigFileName is set before GetLanguageCode reads or moves it. A relative SettingsDir is taken
// below GetAppDataDir.
void InitLanguage(const QString &SettingsDir, const QString &IniName, const QStringList &Domains)
{
    StartLocaleValues();
    StartFormatLocaleValue();
    QString name = IniName.isEmpty() ? ProgramName + QStringLiteral(".cfg") : IniName;
    QString folder = SettingsDir;
    if (!IsFullPath(folder))
        folder = JoinPath(GetAppDataDir(), folder);
    ConfigFileName = JoinPath(folder, name);
    InitTranslation(ProgramDir + QStringLiteral("locale"), Domains);
    const QString code = GetLanguageCode();
    SetTranslationLanguage(code);
    ApplyQtLanguage(code);
}

void SaveLanguageCode(const TLangCodeString &LangCode)
{
    CurrentLangCode = LangCode;
    // After a start with a language from the command line, a change holds for this run only and
    // the file keeps its code.
    if (WriteBackLanguage && !ConfigFileName.isEmpty())
        WriteIniString(ConfigFileName, LanguageSection, LanguageKey, LangCode);
}

void ChangeLanguage(const TLangCodeString &LangCode)
{
    SaveLanguageCode(LangCode);
    SetTranslationLanguage(LangCode);
    ApplyQtLanguage(LangCode);
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget *w : windows) {
        QEvent change(QEvent::LanguageChange);
        // Sent last and handled before sendEvent returns, so the windows fetch their texts with
        // the new language already set.
        QCoreApplication::sendEvent(w, &change);
    }
}
