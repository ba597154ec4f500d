// The verify of a backup of separate files on an FTP server: the walk of
// the remote tree and its pre-count, each listed file compared with its
// reference file in a download-and-compare thread.
#include "maintenance/VerifyRun.h"
#include "maintenance/EncryptedFolders.h"

#include "core/fs/FileUtils.h"
#include "core/fs/PathUtils.h"
#include "core/fs/StagingFiles.h"
#include "core/seams/ProgressSink.h"
#include "core/settings/VxUtils.h"
#include "core/transfer/AesLib.h"
#include "core/text/AnsiStrings.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/FileErrors.h"
#include "core/text/StringUtils.h"
#include "core/text/Translate.h"
#include "core/transfer/CopyForms.h"
#include "maintenance/KeptAsStored.h"
#include "maintenance/RemoteNames.h"
#include "maintenance/RunLeftoverFiles.h"
#include "maintenance/VerifyRules.h"
#include "maintenance/WorkerWait.h"
#include "engine/run/FtpRunLog.h"
#include "net/ExtFtpCopyUtils.h"
#include "net/FtpNames.h"

#include <QCoreApplication>

#include <cmath>

namespace {

constexpr int DefaultFtpBufferSize = 65536;

int FtpBufferSize()
{
    const int setting = ProgSettings.CopySettings.FTPBufferSize;
    return setting > 0 ? setting : DefaultFtpBufferSize;
}

QString FileNameOf(const QString &Path)
{
    return Path.mid(Path.lastIndexOf(QLatin1Char('/')) + 1);
}

// A listed time: UTC when the server gave it, else its local time. It may
// tell only the minute or the day (a listing without MLSD).
std::int64_t ListedTime(const TFtpFileInfo &Info)
{
    return DateTimeToUnixTime(Info.ModifiedDateGMT >= 0.1 ? Info.ModifiedDateGMT : Info.ModifiedDate);
}

QString LostText()
{
    return Tr("FTP connection lost!");
}

} // namespace

TBuResult TVerifyRun::RunFtpVerify(std::shared_ptr<TExtFtp> Ftp, bool Prompt, bool Quiet, int Wait)
{
    FFtp = std::move(Ftp);
    FMailError = true;
    FDecryption.reset();
    FZipEnc = false;
    FConnectionLost = false;
    FAge = GetAgeFilter(Task.AgeMode, Task.TimeCount, Task.Date, std::floor(Now()));
    const int wait = Quiet ? WaitNoWindow : Prompt ? WaitUntilClosed : Wait;
    // Security copies are not left out over FTP.
    FMasks = {};
    FFilter.SetMode(fmOff);
    FFilter.SetFilter(QString());
    FNames = std::make_unique<TRemoteNameMap>(Task.FtpPar.InvalidChars, Task.FtpPar.CaseMode);
    FFtpStamps.emplace(TFtpStampRecord::Of(IniDir, Task.FtpPar));
    // Every file and folder is asked for exactly as the server lists it:
    // the task's name rules only find the reference files.
    FFtp->SetCaseMode(tcNone);
    FFtp->SetReplaceChars(QString());
    const QString start = IncludeLeadingSlash(Task.FtpPar.Directory);
    const QString desc = Task.LoadedTask ? Tr("Verify task") + QStringLiteral(": ") + FileNameOf(Task.VJobName)
                                         : Tr("Verifying");
    BeginRun(desc);
    if (Task.FtpPar.SecureMode > 0) {
        if (FFtp->TlsInUse()) {
            Log.WriteToLog(llLong, LogSummaryPrefix + Tr("Using secure connection (TLS)"));
        } else {
            const QString text = Tr("Requested secure connection is not available%son connection with \"%s\"!");
            Log.WriteToLog(llShort, LogErrorPrefix + SafeFormat(text, {QStringLiteral(" "), Task.FtpPar.Host}));
            MailLine(LogErrorPrefix + SafeFormat(text, {QStringLiteral("\r\n"), Task.FtpPar.Host}));
        }
    }
    const QString dirLine = QStringLiteral("  ") + Tr("Directory") + QStringLiteral(": ") + GetFtpUrl(Task.FtpPar);
    MailLine(dirLine);
    Log.WriteToLog(llShort, dirLine);
    QString selection = FAge.Text;
    if (Task.RFilter.Mode() != fmOff)
        selection += QStringLiteral(" [") + FilterToStr(Task.RFilter) + QLatin1Char(']');
    Log.WriteToLog(llShort, QStringLiteral("  ") + Tr("Selection: ") + selection);
    if (Task.FtpPar.CaseMode != tcNone)
        Log.WriteToLog(llShort, QStringLiteral("  ") + Tr("Remote names are case-mapped: each is compared with the "
                                                          "reference file whose mapped name equals it"));
    OpenProgress(desc, wait);
    const TBuResult result = FinishRun(wait, [&] {
        bool found = true;
        if (!Task.Origin) {
            Sink()->SetDestination(Tr("Compare to"), Task.DestDir);
            FTotalFiles = CountFtpFiles();
            if (FTotalFiles > 0)
                VerifyFtpFolder(IncludeTrailingDelimiter(Task.DestDir), QString(), QString());
        } else {
            // A backup of the root keeps the full source path below the
            // folder: its source is "/" when every first-level folder is
            // one of the root's.
            TDirectoryList dirs;
            TFileList files;
            if (!FFtp->GetDirList(&dirs) || !FFtp->GetFileList(&files)) {
                RecordUnreadable(SafeFormat(Tr("Cannot read \"%s\""), {MakeFtpUrl(Task.FtpPar, start)}),
                                 FFtp->IndyError());
            } else {
                QList<TFolderEntry> entries;
                for (int i = 0; i < dirs.Count(); ++i)
                    entries.append({LocalFtpName(dirs.Name(i)), true});
                for (int i = 0; i < files.Count(); ++i)
                    entries.append({LocalFtpName(files.Name(i)), false});
                found = IsRootBackup(entries, [](const QString &Dir) { return DirectoryExists(Dir); });
                if (found) {
                    LogComparePair(MakeFtpUrl(Task.FtpPar, start), QStringLiteral("/"), false);
                    FTotalFiles = CountFtpFiles();
                    if (FTotalFiles > 0)
                        VerifyFtpFolder(QStringLiteral("/"), QString(), QString());
                }
            }
        }
        FFtp->Disconnect();
        return found;
    });
    FFtp->Disconnect();
    FFtp.reset();
    FNames.reset();
    return result;
}

bool TVerifyRun::KeepConnection(const QString &Dir)
{
    if (FConnectionLost)
        return false;
    QString end;
    if (FFtp->KeepsServing([this, &Dir] { return FFtp->ReConnectRemote(Dir, true, true) && FFtp->CurrentDir() == Dir; },
                           end))
        return true;
    // Not restored: the walk cannot go on, and what it did not reach is
    // not verified.
    FConnectionLost = true;
    Sink()->WriteStatus(2, LostText());
    RecordUnreadable(end, FFtp->IndyError());
    return false;
}

bool TVerifyRun::LeaveFtpFolder(const QString &Parent)
{
    if (FConnectionLost)
        return false;
    if (FFtp->ChangeOneDirUp() && FFtp->CurrentDir() == Parent)
        return true;
    // Anywhere else the walk would compare the wrong files.
    return KeepConnection(Parent);
}

int TVerifyRun::CountFtpFiles(int Depth)
{
    if (Stopped() || Depth > TExtFtp::DefaultMaxTreeDepth)
        return 0;
    int n = 0;
    TFileList files;
    if (FFtp->GetFileList(&files)) {
        ReadFtpTimes(files);
        // The walk reports each name the listing could not take.
        for (const QString &name : FFtp->LeftOutNames())
            if (name != QLatin1String(".") && name != QLatin1String("..")) {
                ++FHeldItems;
                ++n;
            }
        for (int i = 0; i < files.Count(); ++i) {
            // The uploads and aside copies of backup runs hold no backup,
            // but for an aside copy standing in for its missing name.
            if (StoredFileUse(LocalFtpName(files.Name(i)), files.Info(i).Size, TLeftoverPlace::Ftp)
                    == TStoredFileUse::PassOverLeftover
                && AsideStandsFor(files, i).isEmpty())
                continue;
            ++FHeldItems;
            const TRemoteItem item = RemoteItem(LocalFtpName(files.Name(i)), Task.Unpack);
            const std::int64_t t = MeantFtpTime(files.Name(i), ListedTime(files.Info(i)));
            if (MatchesAge(FAge.Kind, t, FAge.Limit) && Task.RFilter.MatchesFilter(item.RefName))
                ++n;
        }
    }
    TDirectoryList dirs;
    const QString here = FFtp->CurrentDir();
    if (FFtp->GetDirList(&dirs))
        for (int i = 0; i < dirs.Count(); ++i) {
            if (!IsUsableListedName(LocalFtpName(dirs.Name(i))) || !FFtp->ChangeToDir(dirs.Name(i)))
                continue; // the walk reports it
            n += CountFtpFiles(Depth + 1);
            if (!LeaveFtpFolder(here))
                break;
        }
    return n;
}

void TVerifyRun::VerifyFtpFolder(const QString &RefBase, const QString &RelDir, const QString &RemoteSub, int Depth)
{
    if (Stopped() || FConnectionLost)
        return;
    Sink()->UpdatePrompt(ssDir, QString(), QString(), 0);
    Sink()->SetAction(acScan);
    const QString refDir = IncludeTrailingDelimiter(RefBase) + RelDir;
    const QString parent = FFtp->CurrentDir();
    if (!RemoteSub.isEmpty()) {
        const QString name = FileNameOf(ExcludeTrailingSlash(RemoteSub));
        // Not entered is not verified.
        if (Depth > TExtFtp::DefaultMaxTreeDepth || !FFtp->ChangeToDir(name)) {
            const QString why = FFtp->IndyError();
            if (KeepConnection(parent))
                RecordUnreadable(SafeFormat(Tr("Cannot read \"%s\""), {JoinFtpPath(parent, name)}), why);
            return;
        }
    }
    const QString here = FFtp->CurrentDir();
    TFileList files;
    if (!FFtp->GetFileList(&files)) {
        const QString why = FFtp->IndyError();
        if (KeepConnection(here))
            RecordUnreadable(SafeFormat(Tr("Cannot read \"%s\""), {here}), why);
    } else {
        ReadFtpTimes(files);
        // A name the listing could not take is not verified: each is an error.
        for (const QString &name : FFtp->LeftOutNames())
            if (name != QLatin1String(".") && name != QLatin1String("..")) // listed by some servers
                RecordUnreadable(SafeFormat(Tr("Invalid name \"%s\" listed in \"%s\""), {name, here}), QString());
        // A folder may list millions: the names are told one by one, and
        // only the few aside copies keep the name they stand for.
        TEncryptedFormNames names;
        QHash<int, QString> standsFor;
        for (int i = 0; i < files.Count(); ++i) {
            if (QString f = AsideStandsFor(files, i); !f.isEmpty()) {
                names.Add(LocalFtpName(f));
                standsFor.insert(i, std::move(f));
            } else if (StoredFileUse(LocalFtpName(files.Name(i)), files.Info(i).Size, TLeftoverPlace::Ftp)
                       == TStoredFileUse::Take) {
                names.Add(LocalFtpName(files.Name(i)));
            }
        }
        FFtpUnmarked = {};
        FFtpUnmarked.Names = names.All();
        FFtpUnmarked.Holding = true;
        std::vector<int> held;
        for (int i = 0; i < files.Count() && !Stopped() && !FConnectionLost; ++i) {
            const TFtpFileInfo &info = files.Info(i);
            FFtpUnmarked.HeldNow = false;
            VerifyFtpFile(files.Name(i), info, refDir, RemoteSub, here, standsFor.value(i));
            if (FFtpUnmarked.HeldNow)
                held.push_back(i);
            QCoreApplication::processEvents();
            KeepConnection(here);
        }
        // Once the folder's other copies are compared.
        FFtpUnmarked.Holding = false;
        for (const int i : held) {
            if (Stopped() || FConnectionLost)
                break;
            VerifyFtpFile(files.Name(i), files.Info(i), refDir, RemoteSub, here, standsFor.value(i));
            KeepConnection(here);
        }
    }
    TDirectoryList dirs;
    if (!Stopped() && !FConnectionLost) {
        if (!FFtp->GetDirList(&dirs)) {
            const QString why = FFtp->IndyError();
            if (KeepConnection(here))
                RecordUnreadable(SafeFormat(Tr("Cannot read \"%s\""), {here}), why);
        }
        for (int i = 0; i < dirs.Count() && !Stopped() && !FConnectionLost; ++i) {
            const QString name = dirs.Name(i);
            if (!IsUsableListedName(LocalFtpName(name))) {
                // Its escapes undone, the name would lead out of its folder.
                RecordUnreadable(SafeFormat(Tr("Invalid name \"%s\" listed in \"%s\""), {name, here}), QString());
                continue;
            }
            // A case-mapped folder name stands for the local folder it came from.
            QString local;
            if (FNames->Find(refDir, LocalFtpName(name), true, local) != TRemoteMatch::Found)
                local = LocalFtpName(name);
            VerifyFtpFolder(RefBase, RelDir + local + QLatin1Char('/'), RemoteSub + name + QLatin1Char('/'), Depth + 1);
        }
    }
    if (!RemoteSub.isEmpty())
        LeaveFtpFolder(parent);
    FDecryption.reset();
}

std::int64_t TVerifyRun::FtpFileTime(const QString &Name, const TFtpFileInfo &Info)
{
    // Only an age selection asks for the time; to the second where the
    // listing tells less.
    if (FAge.Kind == akAll)
        return ListedTime(Info);
    const TDateTime t = FFtp->ModifiedTimeGMT(Name, Info);
    return t > 0 ? MeantFtpTime(Name, DateTimeToUnixTime(t)) : 0;
}

void TVerifyRun::ReadFtpTimes(const TFileList &Files)
{
    if (!FFtpStamps)
        return;
    // The times meant for these copies only, however large the record; an
    // aside copy standing in for its name is asked for by its own.
    FFtpStamps->Read(FFtp->CurrentDir(), [&Files] {
        QSet<QString> names;
        names.reserve(Files.Count());
        for (int i = 0; i < Files.Count(); ++i)
            names.insert(Files.Name(i));
        return names;
    });
    for (const TFtpStampProblem &problem : FFtpStamps->TakeProblems())
        LogError(llLongWarning, FtpTimesProblemText(problem), problem.Reason);
}

std::int64_t TVerifyRun::MeantFtpTime(const QString &Name, std::int64_t Listed)
{
    if (Listed == 0 || !FFtpStamps)
        return Listed;
    const TDateTime listed = UnixTimeToDateTime(Listed);
    const TDateTime t = FtpCopyFacts(listed, std::nullopt, FFtpStamps->Meant(FFtp->CurrentDir(), Name, Listed)).Time;
    return DateTimeToUnixTime(t);
}

QString TVerifyRun::LocalFtpName(const QString &Listed) const
{
    return RetrieveFtpName(Listed, Task.FtpPar.InvalidChars);
}

QString TVerifyRun::AsideStandsFor(const TFileList &Files, int Index)
{
    return FtpAsideStandsFor(Files.Name(Index), [&Files](const QString &F) { return Files.IndexOf(F) >= 0; },
                             FtpMachineMark(), ProcessAlive);
}

void TVerifyRun::VerifyFtpFile(const QString &Listed, const TFtpFileInfo &Info, const QString &RefDir,
                               const QString &RemoteSub, const QString &Dir, const QString &StandsFor)
{
    const qint64 Size = Info.Size;
    // The name the copy is verified as; it is read under its listed name.
    const QString &Name = StandsFor.isEmpty() ? Listed : StandsFor;
    const QString localName = LocalFtpName(Name);
    if (IsVerifyPassedOver(localName))
        return;
    if (StoredFileUse(localName, Size, TLeftoverPlace::Ftp) == TStoredFileUse::PassOverLeftover) {
        // An upload or a replaced copy of a backup run, never the backup.
        PassOverLeftover(JoinFtpPath(Dir, Name), localName);
        return;
    }
    if (!StandsFor.isEmpty())
        LogTakenAsideCopy(Log, JoinFtpPath(Dir, Listed), JoinFtpPath(Dir, StandsFor));
    const TRemoteItem item = RemoteItem(localName, Task.Unpack);
    const QString display = LocalFtpName(RemoteSub + Name);
    if (!IsPlainEntryName(item.RefName)) {
        // A listed name never leads out of the reference folder.
        RecordUnreadable(
            SafeFormat(Tr("Invalid file name \"%s\" in backup file \"%s\""), {item.RefName, RemoteSub + Name}),
            QString());
        return;
    }
    if (!Task.RFilter.MatchesFilter(item.RefName) || !MatchesAge(FAge.Kind, FtpFileTime(Listed, Info), FAge.Limit)) {
        Sink()->UpdatePrompt(ssDir, QString(), RefDir, 0);
        return;
    }
    ++Counters.Verified;
    QString refName = item.RefName;
    if (!FileExists(RefDir + refName)) {
        // Case-mapped remote names stand for the local file they came from.
        QString local;
        if (FNames->Find(RefDir, refName, false, local) == TRemoteMatch::Found)
            refName = local;
    }
    QString ref = RefDir + refName;
    // A name of a form is told by its bytes: a file that is no copy of the
    // run is compared with the file of its own name.
    bool byContent = HasCopyFormName(Name, {Task.Unpack, Task.Unpack, true});
    bool compressed = item.Compressed, zipped = item.Zipped;
    QString kept;
    bool asStored = false;
    // The copy's name as the backup meant it, escapes undone.
    const QString formName =
        ref.mid(ref.lastIndexOf(QLatin1Char('/')) + 1) + Name.mid(Name.lastIndexOf(QLatin1Char('.')));
    if (byContent) {
        QString keptName = localName;
        QString local;
        if (!FileExists(RefDir + keptName) && FNames->Find(RefDir, keptName, false, local) == TRemoteMatch::Found)
            keptName = local;
        kept = RefDir + keptName;
        if (!FileExists(ref) && FileExists(kept)) {
            // Only the file of its own name is there: compared as it is stored.
            ref = kept;
            byContent = compressed = zipped = false;
            asStored = true;
        }
    }
    const bool encrypted = item.Encrypted && !byContent && !asStored;
    QString errMsg;
    bool ambiguous = false, noStart = false;
    int outcome = CompareSeparateFile(display, ref, encrypted, false, errMsg, [&](bool Decrypt, QString &ErrMsg) {
        if (!KeepConnection(Dir))
            return OutcomeLost;
        Sink()->UpdatePrompt(ssFile, QString(), display, Size);
        // A fixed password is at hand for an ".enc" file told by its bytes:
        // one without its signature may be a copy.
        std::shared_ptr<TEncryption> decryption = Decrypt ? FDecryption : nullptr;
        if (!decryption && byContent && !Task.DefPwd.isEmpty()
            && Name.endsWith(QStringLiteral(".enc"), Qt::CaseInsensitive))
            decryption = std::make_shared<TEncryption>(Task.DefPwd, GetKeyModeFromPassword(AnsiToString(Task.DefPwd)),
                                                       FtpBufferSize());
        TCompareFtpThread worker(FFtp, Listed, ref, Size, decryption, compressed, zipped, FtpBufferSize(),
                                 QThread::NormalPriority);
        if (byContent)
            worker.TellFormByContent(kept, formName);
        const int result = RunWorkerToEnd(worker, ErrMsg);
        ambiguous = worker.Ambiguous();
        noStart = worker.NoStart();
        FFtpUnmarked.WholeSeen = FFtpUnmarked.WholeSeen || worker.WholeEncrypted();
        ErrMsg = byContent && (result & emNumber) == errCorrupt ? DamagedCopyText(display, ErrMsg) : FFtp->IndyError();
        return result;
    });
    if (outcome == OutcomeLost)
        return; // the loss is the error of this file
    if (ambiguous && FFtpUnmarked.Names && IsEncryptedFormName(localName)) {
        // No mark of the run in a folder of encrypted names: a damaged copy
        // once another copy there is whole; until then it waits.
        if (FFtpUnmarked.WholeSeen) {
            RecordOutcome(FtpLayout, rsTrailer | eoDecrypt, display, display, RefDir + refName, Size, false, true,
                          DamagedCopyText(display, NotEncryptedCopy().Damage));
            return;
        }
        if (FFtpUnmarked.Holding) {
            --Counters.Verified;
            FFtpUnmarked.HeldNow = true;
            return;
        }
    }
    if (ambiguous)
        LogKeptAsStored(Log, display, noStart);
    RecordOutcome(FtpLayout, outcome, display, display, ref, Size, item.Compressed, item.Encrypted, errMsg);
}
