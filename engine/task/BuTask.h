// The task object of a backup task: its settings, its source folders, the
// task file it came from, the run options of the command line, the task
// file's reader and writer, its task log (TTaskLog), the logged file
// operations at the destination and the programs run before and after a
// backup. It needs no display: the task window binds its
// controls to it and the run reads only it. What loading and saving need of
// other parts of the program (the volume check, the status window, the task
// log, the editor's refresh) goes through the seams below, each with a
// headless default; the status window is the installed status sink
// (core/seams/StatusSink.h).
//
// Where TBuTask is implemented:
//   BuTask.cpp         construction, defaults, counters, edit status, source
//                      checks, folder filters, WriteLog
//   BuTaskFile.cpp     reading and writing the task file, UpdateTaskCounters
//   BuTaskFileOps.cpp  logged renames, folder creation and attributes
//   BuTaskExtProg.cpp  external programs before and after the run
#pragma once

#include "core/settings/BuConsts.h"
#include "core/settings/TimePeriod.h"
#include "core/sys/WinNet.h"
#include "engine/task/BuTaskSettings.h"
#include "engine/task/ExtensionList.h"
#include "engine/task/TaskLog.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Results of the source volume check (TBuTask::CheckSourceVolume) that end a
// load: the user skipped the folder (ERROR_CONTINUE) or closed the prompt
// (ERROR_CANCELLED).
constexpr int VolumeCheckSkipped = 1246;
constexpr int VolumeCheckCanceled = 1223;

// The [Unicode] keys that name the program and version a task file was
// written by.
void WriteTaskProgramInfo(TUnicodeIniFile &Ini);

// What the task object asks of the rest of the program. Empty members take
// the headless default named with them.
struct TBuTaskSeams
{
    // Checks that the volume of a source folder is there and locates a
    // folder given by volume name: 0 with the folder's path in ResolvedPath
    // when present, another code otherwise; with Prompt it may ask for the
    // medium (VolumeCheckSkipped, VolumeCheckCanceled). Default: a
    // volume-label path (":LABEL:/rest"), or a path recorded with the label
    // VolName (unless NoVolCheck), is found on the mounted volume of that
    // label (also when it is mounted elsewhere now); a missing volume is
    // ERROR_INVALID_DRIVE, or with Prompt (and not SkipDir) asked for:
    // Retry, Ignore (skip) or Cancel. Any other path needs its volume: a
    // share is connected with the task's account, a removable medium must
    // be readable. BaseDir is the volume's mount point for a folder found
    // by label, else the root.
    std::function<int(const QString &Path, const QString &VolName, QString &RelPath, QString &BaseDir,
                      QString &ResolvedPath, bool Prompt)>
        CheckSourceVolume;
    // One line for the task log of the run. Default: the task's own log
    // when it is open, else a warning on stderr.
    std::function<void(const QString &Line)> WriteLog;
    // A load has filled the settings: the editor refreshes its controls (and
    // shows the shadow-copy option only where it can be used). Default:
    // nothing.
    std::function<void()> TaskLoaded;
    // The edit status changed (the editor enables Save unless esSaved).
    std::function<void(TEditStatus Status)> EditStatusChanged;
    // A source folder must be scanned now (a replacement folder given on
    // the command line). Default: nothing; the folder is marked DoUpdate.
    std::function<void(TExtensionList &List)> ScanDirectory;
    // The masks of a folder were applied with Refresh: the editor rebuilds
    // its subfolder tree. Default: nothing.
    std::function<void(TExtensionList &List)> DirTreeChanged;
};

class TBuTask : public TBuTaskSettings, public TTaskLog
{
public:
    TBuTask();

    TBuTask(const TBuTask &) = delete;
    TBuTask &operator=(const TBuTask &) = delete;

    TBuTaskSeams Seams;

    // ---- Identity and state ----
    QString ActTaskName;    // the task file the user works on
    QString LoadedTaskName; // the file last loaded or saved
    TEditStatus EditStatus = TEditStatus::esNew;
    bool UpdateBusy = false;  // a load is filling the settings
    bool LoadCanceled = false; // the last load ended because the user gave up on a source volume
    TFileSystem TargetType = fsNotAvail; // file system of the destination
    TDateTime StartTime = 0;  // start of the current run
    QString BaseDest;         // destination folder of the current run (volume names resolved)
    QString ActZipName;       // zip archive of the current run (zip methods)
    TTimePeriod NewPeriod;    // time filter given to new source folders

    // The source folders in display order, which is the order of the run.
    std::vector<std::unique_ptr<TExtensionList>> DirList;

    // ---- Run options of the command line ----
    QString CmdZip;           // zip name
    TUserAccount CmdAltUser;  // account given on the command line
    QString ReplSourceDir;    // replacement source folder
    TTimePeriod CmdTmPeriod;  // time filter; tmOff none
    int SpecMode = BackupModeUpdate; // mode of the run (BackupModeUpdate: the task's own)
    QString BuDir;            // backup subfolder of the run (relative to the destination, or absolute)

    // ---- Settings ----

    // Every setting to the defaults of a new task; the folder list stays.
    // Takes the program settings from ProgSettings.
    void SetTaskDefaults();
    // The counters of the last run of every folder to their saved copies,
    // and back.
    void SaveDirCounters();
    void RestoreDirCounters();
    void SetEditStatus(TEditStatus AStatus);

    // ---- Task file ----

    // Reads FileName. With LoadSettings every setting is reset to the
    // defaults first and read, and the folder list is replaced; without, the
    // file's folders are appended (import). False when the file is missing
    // or cannot be read (reported), or when the user gave up on a missing
    // source volume (the folders read so far stay). Without CheckAccess a
    // folder's IsAvailable tells only that its volume is there: a run
    // checks each folder's access when it comes to it.
    bool LoadTaskFile(const QString &FileName, bool LoadSettings, TInteraction InterAct, bool CheckAccess = true);
    // Writes the task to FileName, replacing the file whole (it appears
    // complete or not at all). With Indices only those folders are written,
    // numbered from [Dir000] in that order (export). A failure is shown as
    // "Error saving task "%s"!" and the edit status stays; false then.
    // LoadedTaskName becomes FileName either way.
    bool SaveTaskFile(const QString &FileName, const std::optional<QList<int>> &Indices = std::nullopt);
    // After a run: clears the changed-encryption mark, counts the run,
    // stores StartTime as the last backup and every folder's counters in
    // the section it was read from. Failures go to the task log; false then.
    bool UpdateTaskCounters(const QString &FileName);
    // Keys of the loaded file that this version does not know (in [Global],
    // and whole sections of their own): a save writes them back, so a task
    // file of a later version loses nothing here. Section, key, value.
    struct TKeptKey
    {
        QString Section;
        QString Ident;
        QString Value;
    };
    QList<TKeptKey> KeptKeys;

    // ---- Source folders ----

    // The volume check of one source folder (the seam, or its default).
    int CheckSourceVolume(const QString &Path, const QString &VolName, QString &RelPath, QString &BaseDir,
                          QString &ResolvedPath, bool Prompt);
    // Undoes (Include false) or applies the subfolder masks of List: with
    // Include, subfolders matching a mask are added to SubDirList marked as
    // mask entries; without, such matches are removed. A mask that cannot be
    // used is skipped. With Refresh the editor's tree is rebuilt.
    void ApplyDirFilters(TExtensionList &List, bool Include, bool Refresh);
    // Walks Base/SubPath (never through a link) and adds (Add) or removes
    // the subfolders matching Filter, below which it does not go on. A
    // filter with "/" in its text is matched against full paths (with "/"
    // at the end), any other against folder names.
    void MarkMatchingSubdirs(const QString &Base, const QString &SubPath, TSubDirList &List,
                             const TTextFilter &Filter, bool Add);

    // ---- Logged file operations at the destination ----
    // Each retries with a pause of a fifth of the setting MaxWaitTime and
    // writes what happened to the task log.

    // Moves OldName to NewName (never replacing it), with the attributes
    // Attr unless it is -1. 0, the move's system error, or minus the error
    // of setting the attributes. ErrText: "" or the system error text with
    // the number of attempts. Error lines have the group "B"; the success
    // line at verbose level shows the names relative to BaseDir.
    enum class TRenameKind { KeepTarget, ReplaceTarget };
    // ReplaceTarget: one rename over NewName (a staging file taking its
    // final name), so a file there is replaced, never missing in between.
    // DirFd: the open folder of both files (ReplaceTarget only), renamed
    // there by their bare names; -1: by full names.
    int RenameFileLogged(const QString &BaseDir, const QString &OldName, const QString &NewName, int Attr, int Mode,
                         QString &ErrText, TRenameKind Kind = TRenameKind::KeepTarget, int DirFd = -1);
    // The folder CreateDirLogged makes of Dir: Dir when it exists, else
    // the names it lacks in the case of the file-name setting FnMode. Runs
    // keep this name, so that they write where the folder was created.
    QString CreatedDirName(const QString &Dir) const;
    // Creates Dir with its parents; True when it exists. The names it adds
    // get the case of the file-name setting FnMode (see CreatedDirName).
    bool CreateDirLogged(const QString &Dir, const QString &GMsg, bool SubDir);
    bool CreateDirLogged(const QString &Dir, bool SubDir);
    // Sets the attributes of FileName (a read-only folder stays read-only
    // unless Force). 0 on success or when nothing had to change, 2 for a
    // missing file, else the system error. NewInFolder: FileName is a file
    // this run just made in that open folder, with no archive mark.
    // ShownName: the name the lines give (FileName when empty). Current:
    // the attributes FileName has now where the caller read them (else -1).
    int SetAttributesLogged(const QString &FileName, int Attr, const QString &GMsg, bool Force,
                            int NewInFolder = -1, const QString &ShownName = QString(), int Current = -1);
    // The lines of SetAttributesLogged for attributes Attr set on ShownName
    // another way (through the open file).
    void LogAttributesSet(const QString &ShownName, int Attr, bool Force);

    // ---- External programs before and after a backup ----

    // Text with the placeholders of a program's command line replaced (see
    // TaskPlaceholders; "%password%" by its display text "<password prompt>"),
    // then the date, time and counter placeholders. Status is the text for
    // "%status%".
    QString ExpandProgramPlaceholders(const QString &Text, const QString &Status) const;
    // The command of Prog as the log and the displays show it: expanded,
    // without any password, or "Hidden command line" for a task that keeps
    // its commands encrypted. Status as for RunExternalProgram.
    QString ExtProgDisplayText(const TExternalProg &Prog, int Status) const;
    // Shows the program in the progress window (destination, AHint as title,
    // APrompt as the command) and sets its lock status to 2: Cancel then asks
    // to stop the program.
    void ShowExtProgPrompt(const QString &AHint, const QString &APrompt);
    // Runs Prog when it is enabled: Status < 0 for the program before the
    // backup, else the run's status number (passed as "%status%"). Never
    // raises; the outcome is in Res and in "  ### " lines of the log.
    void RunExternalProgram(const TExternalProg &Prog, TInteraction InterAct, int Status, TExtProgResult &Res);

protected:
    bool LogShowsErrorList() const override { return ShowErrors; }
    QString LogListTitle() const override;

private:
    void ReadGlobal(const TUnicodeIniFile &Ini, int &DirCount);
    void WriteGlobal(TUnicodeIniFile &Ini, int DirCount) const;
    // Reads [DirNNN]; false when the user gave up on its volume.
    bool ReadDirSection(const TUnicodeIniFile &Ini, int Index, TInteraction InterAct, bool CheckAccess,
                        bool &UnknownCounters);
    void WriteLog(const QString &Line);
};
