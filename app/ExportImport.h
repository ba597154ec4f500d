// Export and import of the program settings and all task files: one zip
// archive ("VxSave.zip") holding the settings file first and every task file
// of the task folder as "Tasks/<name>", so that both move to another
// computer. The workers here do the file work and give a result; the main
// window asks the questions and shows the reports.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class TBuMainForm;

inline const QString ExportArchiveName = QStringLiteral("VxSave.zip");
// The entry folder of the task files and the prefix an import looks for.
inline const QString ExportTaskFolder = QStringLiteral("Tasks");
// The task files that are exported, mask by mask.
inline const QString ExportTaskMasks = QStringLiteral("*.buj;*.rsj;*.vfj;*.cuj;*.mxj");

// What an import does with an archive entry other than the first.
enum class TImportEntryKind {
    NoTask,  // its name does not begin with "Tasks" (any case): not looked at
    Task,    // written into the task folder as FileName
    Refused, // begins with "Tasks" but its file name is no task file name
};
struct TImportEntry
{
    TImportEntryKind Kind = TImportEntryKind::NoTask;
    QString FileName;

    bool operator==(const TImportEntry &) const = default;
};
// The file name is the part after the last "/" or "\". An archive comes from
// outside: only a plain task file name (one of the exported extensions, no
// leading dot, no control character) may land in the task folder, never a
// key file, a dot-file or a path.
TImportEntry ClassifyImportEntry(const QString &EntryName);

struct TExportResult
{
    int Count = 0;       // task files written
    QStringList Failed;  // "file: error" of each task file left out
    QString ZipError;    // the archive could not be written ("" when it was)
};
// Writes SettingsFile and the task files of TaskFolder (not its subfolders)
// into ZipName: under a staging name first, renamed over ZipName only when
// complete, so a failed export never replaces an older archive.
TExportResult ExportToArchive(const QString &ZipName, const QString &SettingsFile, const QString &TaskFolder);

struct TImportResult
{
    int Count = 0;        // task files written
    QStringList Skipped;  // entries not imported, each with its reason
    QString ZipError;     // the archive could not be read, or the settings not replaced
    bool NoSettings = false; // preferences asked for, but the first entry is none
    QString TaskFolder;   // the task folder the tasks went to
};
// Reads ZipName. With ImportPrefs the first entry must be a settings file
// (".ini", readable, with a [Config] section): it is extracted beside
// SettingsFile, checked, then renamed over it, and ReloadSettings (when set)
// reads it and gives the task folder now in effect. Every further entry that
// ClassifyImportEntry calls a task is written into the task folder (through
// a staging name; a file of that name is replaced). An entry that cannot be
// extracted is skipped with its error; the others go on. ReloadSettings runs
// once more after the tasks, since the settings' lists keep only tasks that
// exist.
TImportResult ImportFromArchive(const QString &ZipName, bool ImportPrefs, const QString &SettingsFile,
                                const QString &TaskFolder, const std::function<QString()> &ReloadSettings);

// The settings of the program read again from its settings file after an
// import: the settings, the lists and schedules, the task folder (created);
// returns the task folder in effect.
QString ReloadProgramSettings(TBuMainForm &Form);

// The text of a zip error: its system text when there is one, else its
// message.
class EZipError;
QString ZipErrorText(const EZipError &E);
