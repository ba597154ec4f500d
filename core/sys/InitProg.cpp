/*
 * Finds out where the running program lies and what it calls itself, and keeps the answers in
 * globals that the functions here share. Folder and base name are read from the process's own link
 * during static initialisation. ProgramInfo and ProgramDate stay empty until InitProgramInfo is
 * called; GetProgramVersionText works before that too, by asking the program file. Settings
 * folders fall back to ProgramDir when the user's own folder can't be used.
 */
#include "core/sys/InitProg.h"

#include "core/fs/FileUtils.h"
#include "core/text/StringUtils.h"
#include "core/text/Translate.h"
#include "core/sys/WinShell.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <optional>

namespace {

// The running program file, read from the process's own link.
QString ProgramFile()
{
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    return exe;
}

} // namespace

// Set during static initialisation, so initialisers of globals in other source files can't rely on
// it being filled yet.
QString ProgramDir = [] {
    const QString exe = ProgramFile();
    return exe.isEmpty() ? QString() : QFileInfo(exe).absolutePath() + QLatin1Char('/');
}();
// Only the last suffix is cut: "tool.v2.bin" gives "tool.v2".
QString ProgramName = QFileInfo(ProgramFile()).completeBaseName();
QString ConfigFileName;
TFileVersionInfo ProgramInfo;
QString ProgramDate;

namespace {

std::optional<QStringList> &StoredArguments()
{
    // Created at the first call, so it is ready whenever it is needed. The optional tells "never
    // set" from a list that was set but is empty.
    static std::optional<QStringList> Words;
    return Words;
}

} // namespace

QStringList ProgramArguments()
{
    const std::optional<QStringList> &Words = StoredArguments();
    return Words ? *Words : QCoreApplication::arguments().mid(1);
}

void SetProgramArguments(const QStringList &Words)
{
    StoredArguments() = Words;
}

QString GetAppDataDir()
{
    return TrimRightChar(GetSpecialFolder(CSIDL_APPDATA), QLatin1Char('/'));
}

QString GetAppDataSubDir(const QString &SubDir, bool Create)
{
    const QString base = GetAppDataDir();
    if (base.isEmpty())
        return ProgramDir;
    const QString dir = base + QLatin1Char('/') + SubDir;
    // Without Create the folder is returned even if it doesn't exist.
    if (Create && !ForceDirectories(dir))
        return ProgramDir;
    return dir;
}

QString GetMyDocumentsDir()
{
    return TrimRightChar(GetSpecialFolder(CSIDL_PERSONAL), QLatin1Char('/'));
}

QString GetProgramFilesDir()
{
    return TrimRightChar(GetSpecialFolder(CSIDL_PROGRAM_FILES), QLatin1Char('/'));
}

QString FormatVersionText(const QString &Version, int Parts)
{
    const QStringList parts = Version.split(QLatin1Char('.'));
    return Tr("Version") + QLatin1Char(' ') + parts.mid(0, qMax(Parts, 1)).join(QLatin1Char('.'));
}

QString GetProgramVersionText(int Parts, const QString &Default)
{
    const QString version = ProgramInfo.Version.isEmpty() ? GetShortFileVersion(ProgramFile(), Default)
                                                          : ProgramInfo.Version;
    return FormatVersionText(version, Parts);
}

void InitProgramInfo(const QString &Name, const QString &Version, const QString &LegalNotice, bool Flag,
                     int Parts, QString &Caption, QString &Date)
{
    Q_UNUSED(Flag);
    const QString exe = ProgramFile();
    if (ReadFileVersionInfo(exe, ProgramInfo)) {
        // A version missing from the block is not filled from Version here; GetProgramVersionText
        // then asks the program file.
        if (ProgramInfo.InternalName.isEmpty())
            ProgramInfo.InternalName = Name;
    } else {
        ProgramInfo.InternalName = Name;
        ProgramInfo.Version = Version;
        ProgramInfo.Copyright = LegalNotice;
    }
    // Has to follow the steps above, because the text is built from ProgramInfo.Version. It
    // replaces any comment read from the file.
    ProgramInfo.Comments = GetProgramVersionText(Parts, QStringLiteral("0.0.0.0"));
    Caption = ProgramInfo.InternalName + QStringLiteral(" (") + ProgramInfo.Comments + QLatin1Char(')');
    Date = QLocale().toString(QFileInfo(exe).lastModified().date(), QLocale::ShortFormat);
    ProgramDate = Date;
}

QString GetBuildVersion()
{
    const QString app = QCoreApplication::applicationVersion();
    if (!app.isEmpty())
        return app;
#ifdef VX_VERSION
    return QStringLiteral(VX_VERSION);
#else
    return QStringLiteral("6.0.0");
#endif
}
