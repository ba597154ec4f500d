// The export and import workers: the zip writer and reader of the suite,
// staging names beside the files they replace.
#include "app/ExportImport.h"

#include "app/BuMainForm.h"
#include "core/fs/PathUtils.h"
#include "core/fs/StagingFiles.h"
#include "core/fs/XlFileUtils.h"
#include "core/settings/IniFileUtils.h"
#include "core/settings/VxUtils.h"
#include "core/sys/InitProg.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/FileErrors.h"
#include "core/text/Translate.h"
#include "core/transfer/ZipRead.h"
#include "core/transfer/ZipWrite.h"

#include <QFileInfo>

#include <memory>

namespace {

// The settings file's section every saved settings file has.
const QString SettingsSection = QStringLiteral("Config");

bool HasTaskExtension(const QString &FileName)
{
    // The first two characters of each mask are cut off before the comparison, so a mask has to
    // look like "*.buj". The comparison is case-sensitive.
    const QString Ext = QFileInfo(FileName).suffix();
    for (const QString &Mask : ExportTaskMasks.split(QLatin1Char(';')))
        if (Mask.mid(2) == Ext)
            return true;
    return false;
}

bool HasControlChar(const QString &Name)
{
    for (const QChar C : Name)
        if (C.unicode() < 0x20 || C.unicode() == 0x7F)
            return true;
    return false;
}

// A settings file that the settings reader can use.
bool IsSettingsFile(const QString &FileName)
{
    // A file the reader throws on counts as unusable, just like one that lacks the section.
    try {
        return TMemIniFile(FileName).SectionExists(SettingsSection);
    } catch (const Exception &) {
        return false;
    }
}

// Extracts entry Index to a staging name beside Dest and renames it over
// Dest once it is whole; Check (when set) must accept the staged file.
void ExtractReplacing(TZipRead &Zip, int Index, const QString &Dest, const std::function<bool(const QString &)> &Check,
                      const QString &CheckError)
{
    // Dest stays untouched until the last step: extraction, check and rename all work from the
    // staging file, so a failure in the first two leaves the old file in place.
    const QString Stage = CopyStagingName(Dest, NewStagingTag());
    try {
        Zip.ExtractToFile(Index, Stage, false);
        if (Check && !Check(Stage))
            throw EZipError(CheckError, esError | errRead);
        // A result other than 0 is a system error code; its text travels in the exception, where
        // ZipErrorText prefers it to the general message.
        if (const int r = XlReplaceFile(Stage, Dest))
            throw EZipError(SafeFormat(Tr("Error writing to \"%s\""), {Dest}), esError | errWrite,
                            FormatSystemError(static_cast<std::uint32_t>(r)));
    } catch (...) {
        // Whatever was thrown, the partial staging file goes first and the caller still gets the
        // original exception.
        XlDeleteFileIfExists(Stage, true);
        throw;
    }
}

} // namespace

QString ZipErrorText(const EZipError &E)
{
    return E.SysErrorMsg().isEmpty() ? E.Message() : E.SysErrorMsg();
}

TImportEntry ClassifyImportEntry(const QString &EntryName)
{
    if (!EntryName.startsWith(ExportTaskFolder, Qt::CaseInsensitive))
        return {};
    // Both separators count, and only the part after the last one is kept, so subfolders are
    // flattened: "sub/a.buj" below the task folder becomes "a.buj". Of two entries with the same
    // last part, the later one replaces the earlier.
    const qsizetype Cut = std::max(EntryName.lastIndexOf(QLatin1Char('/')), EntryName.lastIndexOf(QLatin1Char('\\')));
    const QString Name = EntryName.mid(Cut + 1);
    // An entry ending in a separator has an empty name and is refused; the leading dot test also
    // covers "..".
    if (Name.isEmpty() || Name.startsWith(QLatin1Char('.')) || HasControlChar(Name) || !HasTaskExtension(Name))
        return {TImportEntryKind::Refused, QString()};
    return {TImportEntryKind::Task, Name};
}

TExportResult ExportToArchive(const QString &ZipName, const QString &SettingsFile, const QString &TaskFolder)
{
    TExportResult Result;
    const QString Stage = ArchiveStagingName(ZipName, NewStagingTag());
    std::unique_ptr<TZipWrite> Zip;
    try {
        Zip = std::make_unique<TZipWrite>(Stage, QString(), QByteArray(), 0, 0);
        // The settings file must be added first: the import takes entry 0 for the settings and
        // looks for tasks from entry 1 on.
        Zip->AddFile(SettingsFile, QFileInfo(SettingsFile).fileName(), true);
        Zip->AddFiles(TaskFolder, ExportTaskMasks, ExportTaskFolder, Result.Count, &Result.Failed);
        Zip->WriteDirectory();
        // Ends the writer before its file is renamed. It also leaves Zip empty, so a failed rename
        // skips DeleteZipFile in the handler and only the staging file is removed.
        Zip.reset();
        // An older archive is replaced only by a complete one.
        if (const int r = XlReplaceFile(Stage, ZipName))
            throw EZipError(SafeFormat(Tr("Error writing to \"%s\""), {ZipName}), esError | errWrite,
                            FormatSystemError(static_cast<std::uint32_t>(r)));
    } catch (const EZipError &E) {
        Result.ZipError = ZipErrorText(E);
        // Zip is empty here when the constructor threw or the rename failed.
        if (Zip) {
            try {
                Zip->DeleteZipFile();
            } catch (const EZipError &) {
                // What cannot be deleted is a staging name only.
            }
        }
        Zip.reset();
        XlDeleteFileIfExists(Stage, true);
    }
    return Result;
}

TImportResult ImportFromArchive(const QString &ZipName, bool ImportPrefs, const QString &SettingsFile,
                                const QString &TaskFolder, const std::function<QString()> &ReloadSettings)
{
    TImportResult Result;
    Result.TaskFolder = TaskFolder;
    try {
        TZipRead Zip(ZipName, QByteArray(), 0, 0);
        Zip.ReadDirectory();
        if (ImportPrefs) {
            // Settings are wanted, so an archive that does not begin with an ini file ends the
            // import before a single task is written.
            if (Zip.Count() == 0 || QFileInfo(Zip.Filename(0)).suffix().compare(QLatin1String("ini"), Qt::CaseInsensitive) != 0) {
                Result.NoSettings = true;
                return Result;
            }
            // A damaged entry must not replace the settings in use.
            try {
                // The check text is empty because the handler drops it: every zip error here, a
                // failed write included, is reported as NoSettings.
                ExtractReplacing(Zip, 0, SettingsFile, IsSettingsFile, QString());
            } catch (const EZipError &) {
                Result.NoSettings = true;
                return Result;
            }
            if (ReloadSettings)
                Result.TaskFolder = ReloadSettings();
        }
        // Comes after the reload, since the imported settings may name another task folder and the
        // tasks go there.
        XlForceDirectories(Result.TaskFolder);
        // Starts at 1 even without ImportPrefs, as entry 0 is the place of the settings file.
        for (int i = 1; i < Zip.Count(); ++i) {
            const QString Name = Zip.Filename(i);
            const TImportEntry Entry = ClassifyImportEntry(Name);
            if (Entry.Kind == TImportEntryKind::NoTask)
                continue;
            if (Entry.Kind == TImportEntryKind::Refused) {
                Result.Skipped << SafeFormat(Tr("%s: no task file name"), {Name});
                continue;
            }
            // Caught for each entry, so one that fails is listed in Skipped and the rest are still
            // imported.
            try {
                ExtractReplacing(Zip, i, JoinPath(Result.TaskFolder, Entry.FileName), nullptr, QString());
                ++Result.Count;
            } catch (const EZipError &E) {
                Result.Skipped << Name + QStringLiteral(": ") + ZipErrorText(E);
            }
        }
        // The task lists of the settings hold only tasks that exist.
        if (ImportPrefs && ReloadSettings && Result.Count > 0)
            ReloadSettings();
    } catch (const EZipError &E) {
        // Reached when the archive cannot be opened or its directory cannot be read; errors of
        // single entries are handled above.
        Result.ZipError = ZipErrorText(E);
    }
    return Result;
}

QString ReloadProgramSettings(TBuMainForm &Form)
{
    // The window's size and position are carried over from the running program; the other main
    // settings start from their defaults and come from the ini file.
    const TMainSettings Old = Form.Main;
    TMainSettings Fresh;
    Fresh.MinWidth = Old.MinWidth;
    Fresh.MinHeight = Old.MinHeight;
    Fresh.DefWidth = Old.DefWidth;
    Fresh.DefHeight = Old.DefHeight;
    Fresh.FormPos = Old.FormPos;
    // The defaults go in before the load, so that it does not start from the settings in use until
    // now.
    DefaultSettings(ProgSettings, Form.DefTaskDir, GetDefaultDriveIdent());
    LoadFromIni(IniName, TStartFolders{Form.CmdTaskDir, Form.CmdLogDir, Form.CmdTempDir, Form.DefTaskDir}, ProgSettings,
                Fresh);
    // Set after both calls above, so the form's value holds whatever they put there.
    ProgSettings.Directories.IniLoc = Form.FIniLoc;
    Form.Main = Fresh;
    // Read only after the load; ImportFromArchive uses the returned folder as the target of the
    // tasks.
    return TaskDir;
}
