// Folders, option texts and small helpers of the program-wide services.

#include "core/settings/VxUtils.h"

#include "core/sys/InitProg.h"
#include "core/text/NameBytes.h"
#include "core/fs/PathUtils.h"
#include "core/text/StringUtils.h"
#include "core/text/Translate.h"
#include "core/sys/WinApiUtils.h"
#include "core/sys/WinExecute.h"
#include "core/fs/WinDevUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

// ---- Folders ----------------------------------------------------------------

void GetUserDirs(QString &SettingsDir, QString &DocumentsDir, QString &ProgramFilesDir)
{
    const QString appData = GetAppDataDir();
    // The "/" at the end of the literal provides the trailing delimiter that callers rely on when
    // they append a file name directly.
    SettingsDir = appData.isEmpty() ? ProgramDir : JoinPath(appData, QStringLiteral("Voskarex6/"));
    DocumentsDir = IncludeTrailingDelimiter(GetMyDocumentsDir());
    ProgramFilesDir = IncludeTrailingDelimiter(GetProgramFilesDir());
}

TIniLocation ChooseIniLocation(const QString &IniOption, bool Portable, const QString &RegistryIniPath)
{
    TIniLocation result;
    QString defaultDir, documents, programFiles;
    GetUserDirs(defaultDir, documents, programFiles);
    // A file named on the command line is taken as it is: this branch returns before any folder is
    // created or old settings are copied.
    if (!IniOption.isEmpty()) {
        result.FileName = IniOption;
        result.Dir = IncludeTrailingDelimiter(GetParentDir(IniOption));
        result.Loc = ilCommand;
        return result;
    }
    // Loc keeps its initial value ilNormal here and in the default case, so the caller cannot tell
    // the two apart by Loc.
    if (Portable || defaultDir.isEmpty() || GetPathDriveType(ProgramDir) == DRIVE_REMOVABLE) {
        result.Dir = ProgramDir;
    } else if (!RegistryIniPath.isEmpty()) {
        result.Dir = IncludeTrailingDelimiter(RegistryIniPath);
        result.Loc = ilRegistry;
    } else {
        result.Dir = defaultDir;
    }
    const QString name = ProgramName + QStringLiteral(".ini");
    // The empty default turns ForceDirOrDefault into a test: an empty result means that the folder
    // could not be created. Loc must then go back to ilNormal, or it would still name the registry
    // as the source of a folder that is not used.
    if (ForceDirOrDefault(result.Dir, QString()).isEmpty()) {
        result.Dir = defaultDir;
        result.Loc = ilNormal;
    } else {
        CopyOldSettingsFile(GetAppDataDir(), result.Dir + name);
    }
    result.FileName = result.Dir + name;
    return result;
}

QString ForceDirOrDefault(const QString &Dir, const QString &Default)
{
    if (Dir.isEmpty())
        return Default;
    return ForceDirectories(Dir) ? Dir : Default;
}

void CopyOldSettingsFile(const QString &BaseDir, const QString &FileName)
{
    // An existing settings file is never replaced, so repeated starts do not undo the user's
    // changes.
    if (FileName.isEmpty() || FileExists(FileName))
        return;
    // Only the file name of FileName is used: BaseDir "/cfg" and FileName "/x/App.ini" look for
    // "/cfg/Voskarex5/App.ini".
    const QString old = JoinPath(JoinPath(BaseDir, QStringLiteral("Voskarex5")), ExtractLastDir(FileName));
    if (!FileExists(old))
        return;
    try {
        CopyFileWithAttributes(old, FileName, -1, 262144);
    } catch (...) {
        // The old settings are a convenience; without them the defaults hold.
    }
}

QString GetLogDir()
{
    QString dir = ProgSettings.Directories.LogDir;
    if (dir.isEmpty())
        dir = IniDir;
    if (dir.isEmpty())
        dir = GetAppDataDir();
    return IncludeTrailingDelimiter(dir);
}

// ---- Command-line options -----------------------------------------------------

QString MakeOption(const QString &Name)
{
    return QStringLiteral(" -") + Name;
}

QString MakeValueOption(const QString &Name, const QString &Value)
{
    // The quoting covers the whole option, not just the value: name "ini" and value "/a b/x" give
    // "-ini:/a b/x" inside one pair of quotes. The separating blank stays outside them.
    return QLatin1Char(' ') + DoubleQuoteCommandArg(QLatin1Char('-') + Name + QLatin1Char(':') + Value);
}

QString MakeIntOption(const QString &Name, int Value)
{
    return MakeValueOption(Name, QString::number(Value));
}

// ---- Small helpers ------------------------------------------------------------

QString GetCommaItemAt(const QString &Text, int Pos)
{
    // In "ab,cd,ef", Pos 5 becomes index 4; the comma before it is at 2 and the next at 5, which
    // gives "cd". A position on a comma belongs to the item before it.
    const int index = qBound(0, Pos - 1, int(Text.size()));
    // Index 0 is handled apart because lastIndexOf takes a start of -1 as the last character and
    // would search the whole text.
    const int start = index == 0 ? 0 : int(Text.lastIndexOf(QLatin1Char(','), index - 1)) + 1;
    int end = int(Text.indexOf(QLatin1Char(','), index));
    if (end < 0)
        end = int(Text.size());
    return Text.mid(start, end - start);
}

QString GetTaskKindText(const QString &TaskFiles)
{
    QString rest = TaskFiles;
    // CutNextQuotedItem shortens its argument, hence the copy. The first name alone decides, and
    // an empty list or an unknown extension ends as "Backup task".
    const QString ext = GetExtension(CutNextQuotedItem(rest, QLatin1Char(','), QLatin1Char('"')).trimmed());
    if (ext.compare(QLatin1String("vfj"), Qt::CaseInsensitive) == 0)
        return Tr("Verify task");
    if (ext.compare(QLatin1String("rsj"), Qt::CaseInsensitive) == 0)
        return Tr("Restore task");
    if (ext.compare(QLatin1String("cuj"), Qt::CaseInsensitive) == 0)
        return Tr("Cleanup task");
    return Tr("Backup task");
}

QString GetDefaultZipName()
{
    return QStringLiteral("VX-Zip-%date%");
}

void WaitProcessingMessages(int Seconds)
{
    const int steps = qMax(1, Seconds) * 10;
    for (int i = 0; i < steps; ++i) {
        QThread::msleep(100);
        // Event handlers run inside this call, so the caller's state can change while it waits,
        // and slow handlers lengthen the wait beyond Seconds.
        QCoreApplication::processEvents();
    }
}

void WriteFormPosKeys(TMemIniFile &Ini, const QString &Section, const TFormPos &Pos)
{
    Ini.WriteInteger(Section, QStringLiteral("PixelsPerInch"), Pos.dpi);
    Ini.WriteInteger(Section, QStringLiteral("Left"), Pos.xprim);
    Ini.WriteInteger(Section, QStringLiteral("MultLeft"), Pos.xmult);
    Ini.DeleteKey(Section, QStringLiteral("DualMonPos"));
    Ini.WriteInteger(Section, QStringLiteral("Top"), Pos.yprim);
    Ini.WriteInteger(Section, QStringLiteral("MultTop"), Pos.ymult);
    // With w 800 and wdiff 20 the key holds 780, while Height takes h unchanged; code that
    // restores w from the key has to add wdiff again.
    Ini.WriteInteger(Section, QStringLiteral("Width"), Pos.w - Pos.wdiff);
    Ini.WriteInteger(Section, QStringLiteral("Height"), Pos.h);
}
