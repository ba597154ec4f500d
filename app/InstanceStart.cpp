// The single-instance part of an interactive start.
#include "app/InstanceStart.h"

#include "app/BuMainForm.h"
#include "app/CmdLine.h"
#include "core/fs/PathUtils.h"

#include <QFileInfo>

bool IsToolTaskFile(const QString &FileName)
{
    const QString Ext = GetExtension(FileName);
    // The case is ignored, so an extension in capitals counts too.
    for (const QString &Tool : {RestoreTaskExt, CleanupTaskExt, VerifyTaskExt})
        if (Ext.compare(Tool, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

TInstanceOutcome ClaimInstance(TInstanceManager &Manager, std::uint8_t &Flags, const QStringList &Args,
                               const QString &Title, const TInstanceStartSeams &Seams)
{
    if ((Flags & (sfBatch | sfEdit | sfIni)) != 0)
        return TInstanceOutcome::Separate;
    if ((Flags & sfEnd) != 0) {
        // A short wait, and the result is not looked at: this start goes on either way.
        Manager.SendEnd(1000);
        return TInstanceOutcome::Separate;
    }
    const TInstanceManager::TClaim Claim = Manager.Claim();
    if (Claim == TInstanceManager::TClaim::First)
        return TInstanceOutcome::First;
    if (Claim == TInstanceManager::TClaim::Unavailable)
        return TInstanceOutcome::Separate;

    const QString File = FirstFileArgument(Args);
    if (Claim == TInstanceManager::TClaim::Running && !File.isEmpty() && QFileInfo(File).isFile()) {
        // The running instance has its own working folder and IsInstanceTaskFile refuses relative
        // paths, so the path is made absolute here.
        const QString Path = QFileInfo(File).absoluteFilePath();
        int Answer = StartAnswerEdit;
        if (!IsToolTaskFile(Path))
            Answer = Seams.AskStartTask ? Seams.AskStartTask(Title, ChangeExtension(Path, BuTaskExt))
                                        : StartAnswerCancel;
        // A tool task file always comes here, since its answer stays StartAnswerEdit.
        if (Answer == StartAnswerEdit || Answer == StartAnswerPanel) {
            Manager.SendOpen(Answer == StartAnswerPanel ? TInstanceMode::ControlPanel : TInstanceMode::Edit, Path);
        } else {
            // Neither remaining answer sends anything, so the lock goes at once and other starts
            // need not wait for this backup.
            Manager.ReleaseHandOver();
            if (Answer != StartAnswerStart)
                return TInstanceOutcome::End;
            Flags = sfRunHere;
            return TInstanceOutcome::RunHere;
        }
    }
    // Also reached after a file was handed over and after Busy, when no lock is held.
    if (Flags == 0)
        Manager.SendShow();
    // Released only after the requests, which keeps hand-overs of several starts apart.
    Manager.ReleaseHandOver();
    return TInstanceOutcome::End;
}
