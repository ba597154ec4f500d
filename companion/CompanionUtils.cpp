/*
 * Helps a companion program find the main program, start with seeded settings and describe itself.
 * The functions are independent of each other and share only ProgramDir and the registry store,
 * which they read. Failures come back as an empty text or False, or are passed over, so callers
 * get no exception from a failed settings copy.
 */
#include "companion/CompanionUtils.h"

#include "controls/StartScreen.h"
#include "core/fs/FileUtils.h"
#include "core/fs/PathUtils.h"
#include "core/settings/VxUtils.h"
#include "core/sys/InitProg.h"
#include "core/sys/WinApiUtils.h"
#include "core/text/Translate.h"
#include "platform/RegistryStore.h"

#include <QDir>

namespace {

const QString MainProgramName = QStringLiteral("Voskarex");
constexpr int SettingsCopyBuffer = 262144;

// With links, "." and ".." resolved as far as the path exists: two names of
// one file give the same text.
QString ComparablePath(const QString &Path)
{
    const QString real = GetRealPath(Path);
    if (!real.isEmpty())
        return real;
    // A file still to be created has no real path, so its folder is resolved and the name put
    // back: with "link" pointing to "/data", "link/new.ini" gives "/data/new.ini". If the folder
    // is missing too, the text alone is cleaned.
    const QString parent = GetRealPath(GetParentDir(Path));
    return parent.isEmpty() ? QDir::cleanPath(ExpandRelativePath(GetCurrentDir(), Path))
                            : JoinPath(parent, ExtractLastDir(Path));
}

} // namespace

QString GetMainProgramPath()
{
    const QString besideUs = JoinPath(ProgramDir, MainProgramName);
    // The test of ProgramDir keeps the current folder out of the search.
    if (!ProgramDir.isEmpty() && FileExists(besideUs))
        return besideUs;
    QString stored;
    if (GetRegistryStore()->ReadString(VoskaraRegKey, QStringLiteral("Program"), stored) && !stored.isEmpty()
        && FileExists(stored))
        return stored;
    return QString();
}

bool CopyDefaultSettingsFile(const QString &AIniName)
{
    const QString appData = GetAppDataDir();
    const QString name = ExtractLastDir(AIniName);
    if (appData.isEmpty() || name.isEmpty())
        return false;
    const QString defaultName = JoinPath(JoinPath(appData, QStringLiteral("Voskarex6")), name);
    // Compared before any test for existence, so the default file itself gives True even when it
    // is missing.
    if (ComparablePath(defaultName) == ComparablePath(AIniName))
        return true;
    // An existing settings file is never overwritten.
    if (FileExists(AIniName) || !FileExists(defaultName))
        return false;
    try {
        CopyFileWithAttributes(defaultName, AIniName, -1, SettingsCopyBuffer);
    } catch (...) {
        // The companion starts with its own defaults then.
    }
    return true;
}

QString GetPackageInfoText(const QString &AMainProg, const QString &AVersDate, int ALevel)
{
    const QString lineBreak = QStringLiteral("\r\n");
    QString text = GetProgVersionText(0) + QStringLiteral(" (") + GetProgramVersionText(4, QStringLiteral("0.0.0.0"))
                   + QStringLiteral(") - ") + AVersDate + lineBreak + GetAboutText();
    TFileVersionInfo info;
    // Without a readable version block the text ends after the about lines.
    if (AMainProg.isEmpty() || !ReadFileVersionInfo(AMainProg, info))
        return text;
    QString package = info.InternalName + GetBitnessText();
    if (ALevel > 0)
        package += QStringLiteral(" (") + FormatVersionText(info.Version, ALevel) + QLatin1Char(')');
    if (!package.isEmpty())
        text += lineBreak + Tr("Part of program package:") + lineBreak + package;
    return text;
}

void GetUserSettingsDirs(QString &SettingsDir, QString &DocumentsDir)
{
    // GetUserDirs fills three folders; this one is dropped.
    QString programFiles;
    GetUserDirs(SettingsDir, DocumentsDir, programFiles);
}
