/*
 * Turns a backup task file into the settings of a monitored folder and keeps that folder's pending
 * files in step with file events. CheckTaskFile judges whether a task can be used at all, while
 * ReadTaskSettings fills a TMonTask from the section whose source is its folder. ApplyFileChange
 * then relies on the selection read there, asking AcceptsFile before it adds a name to FileList,
 * so the settings have to be read before events are applied. The functions that change the pending
 * list return by how much its count changed or how many names went.
 */
#include "watchdog/MonTask.h"

#include "core/fs/FileUtils.h"
#include "core/fs/PathUtils.h"
#include "core/settings/IniFileUtils.h"
#include "core/settings/VxUtils.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/StringUtils.h"
#include "core/text/Translate.h"
#include "engine/run/RunChecks.h"
#include "watchdog/BackupThread.h"

#include <algorithm>

namespace {

const QString Global = QStringLiteral("Global");

QString DirSection(int Index)
{
    // Pads to three digits, so 7 gives "Dir007"; a larger number such as 1000 is not cut.
    return QStringLiteral("Dir%1").arg(Index, 3, 10, QLatin1Char('0'));
}

QString SubDirKey(int Index)
{
    return QStringLiteral("SubDir%1").arg(Index, 3, 10, QLatin1Char('0'));
}

// The Source values of [Dir000] .. below DirCount, a missing section as "".
QStringList TaskSources(const TMemIniFile &Ini)
{
    const int count = Ini.ReadInteger(Global, QStringLiteral("DirCount"), 0);
    QStringList result;
    const QList<int> present = NumberedNames(Ini.ReadSections(), count, DirSection);
    if (present.isEmpty())
        return result;
    // A position in the result must equal the section number, because ReadTaskSettings passes it
    // back to DirSection. With only Dir000 and Dir002 present, the list holds a source, "" and a
    // source.
    for (int i = 0; i <= present.last(); ++i)
        result.append(present.contains(i) ? Ini.ReadString(DirSection(i), QStringLiteral("Source"), QString())
                                          : QString());
    return result;
}

bool SamePathText(const QString &A, const QString &B)
{
    return ExcludeTrailingDelimiter(A) == ExcludeTrailingDelimiter(B);
}

// The folder part of a relative file name ("" for a file at the top).
QString FolderOf(const QString &RelPath)
{
    const qsizetype slash = RelPath.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : RelPath.left(slash);
}

} // namespace

// ---- TMatchList ------------------------------------------------------------------------------

int TMatchList::LowerBound(const QString &Item) const
{
    // The items must stay sorted by this same comparison. The result is the first item that does
    // not sort before Item, or the list's size when there is none, which is why callers test the
    // bound before reading.
    const auto it = std::lower_bound(FItems.cbegin(), FItems.cend(), Item, [this](const QString &A, const QString &B) {
        const int c = A.compare(B, FCase);
        // Without case, names equal but for case still get one fixed order.
        return c != 0 ? c < 0 : (FCase == Qt::CaseInsensitive ? false : A < B);
    });
    return int(it - FItems.cbegin());
}

int TMatchList::IndexOf(const QString &Item) const
{
    const int i = LowerBound(Item);
    return i < FItems.size() && FItems.at(i).compare(Item, FCase) == 0 ? i : -1;
}

bool TMatchList::Add(const QString &Item)
{
    const int i = LowerBound(Item);
    // A duplicate is refused and reported with false, so callers can count real additions. In a
    // list without case, "TXT" after "txt" is a duplicate and the first spelling stays.
    if (i < FItems.size() && FItems.at(i).compare(Item, FCase) == 0)
        return false;
    FItems.insert(i, Item);
    return true;
}

bool TMatchList::Remove(const QString &Item)
{
    const int i = IndexOf(Item);
    if (i < 0)
        return false;
    FItems.removeAt(i);
    return true;
}

void TMatchList::SetCommaText(const QString &Text)
{
    // The old entries go first, so an empty text leaves an empty list.
    Clear();
    for (const QString &s : SplitCommaText(Text)) {
        const QString item = s.trimmed();
        if (!item.isEmpty())
            Add(item);
    }
}

// ---- Selection -------------------------------------------------------------------------------

bool AcceptsFile(const TMonFilter &Filter, const QString &RelPath)
{
    const QString name = RelPath.mid(RelPath.lastIndexOf(QLatin1Char('/')) + 1);
    const QString ext = NormalizeExtension(GetExtension(name));
    // One comparison serves both modes: an unlisted extension gives false, which is rejected when
    // IncludeExts is true and passes when it is false. The folder tests below work the same way.
    if (Filter.ExtList.Contains(ext) != Filter.IncludeExts)
        return false;
    if (!Filter.FileFilter.MatchesFilter(name))
        return false;
    const QString folder = FolderOf(RelPath);
    // An empty list skips this test. A file at the top has the folder "", which no non-empty entry
    // covers, so with a filled list it passes only when the listed folders are excluded.
    if (!Filter.SubDirList.IsEmpty()) {
        // An entry covers itself and everything below it, never a folder
        // that merely begins with its name ("sub" is not "subway").
        const bool listed = std::any_of(Filter.SubDirList.Items().cbegin(), Filter.SubDirList.Items().cend(),
                                        [&folder](const QString &Entry) {
                                            const QString e = ExcludeTrailingDelimiter(Entry);
                                            return folder == e || folder.startsWith(e + QLatin1Char('/'));
                                        });
        if (listed != Filter.IncludeSubDirs)
            return false;
    }
    if (Filter.SubDirFilter.Mode() != fmOff) {
        // The filter's own mode decides per name; the folder list's mode
        // decides what a match means.
        TTextFilter probe(false, true);
        // Works on a copy because Filter is const and the mode has to be changed for the matching.
        probe.Assign(Filter.SubDirFilter);
        probe.SetMode(fmInclude);
        // Each folder name on the path is tried by itself: for "a/tmp/b/x.txt" the parts are "a",
        // "tmp" and "b", so a filter for "tmp" matches at any depth. The file's own name is not
        // among them.
        const QStringList parts = folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        const bool matched = std::any_of(parts.cbegin(), parts.cend(),
                                         [&probe](const QString &Part) { return probe.MatchesFilter(Part); });
        if (matched != Filter.IncludeSubDirs)
            return false;
    }
    return true;
}

// ---- TMonTask --------------------------------------------------------------------------------

TMonTask::TMonTask(const QString &ATask, const QString &ADir) : BuTask(ATask), Dir(ADir)
{
    // Folder names differ by case here: "Src" and "src" are two entries.
    MonFilter.SubDirList = TMatchList(Qt::CaseSensitive);
}

TMonTask::~TMonTask() = default;

TRunStatus TMonTask::GetRunStatus() const
{
    // The watcher is asked first, so a monitor without one reports rsOff even while a backup
    // thread exists.
    if (!DirWatch)
        return rsOff;
    return BuThread ? rsBackup : rsWatch;
}

// ---- Task files ------------------------------------------------------------------------------

int CheckTaskFile(const QString &FileName, QStringList *Sources)
{
    if (!FileExists(FileName))
        return tcMissing;
    try {
        const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(FileName);
        bool usable = !ini.ReadBool(Global, QStringLiteral("FtpBackup"), false);
        const int mode = ini.ReadInteger(Global, QStringLiteral("DestMode"), 0);
        usable = usable && (mode == 0 || mode == 1);
        usable = usable && ini.ReadInteger(Global, QStringLiteral("Encrypt"), 0) == 0;
        const QString dest = IncludeTrailingDelimiter(ini.ReadString(Global, QStringLiteral("Destination"), QString()));
        // Two percent signs mark a placeholder: "/bak/%x%/" is refused, while "/bak/100%/" with a
        // single one passes.
        usable = usable && !MatchesFileMask(QStringLiteral("*%*%*"), dest);
        if (usable && Sources) {
            // The folder count matters only to a caller that passes Sources. Existing folders are
            // appended without clearing the list, and missing ones are skipped, so a usable task
            // may still add none.
            if (ini.ReadInteger(Global, QStringLiteral("DirCount"), 0) == 0)
                usable = false;
            for (const QString &s : TaskSources(ini))
                if (!s.isEmpty() && DirectoryExists(s))
                    Sources->append(s);
        }
        return usable ? tcUsable : tcUnusable;
    } catch (const Exception &) {
        // Exceptions raised while reading end here, which keeps an unreadable file apart from one
        // that was read but has unsuitable settings.
        return tcUnreadable;
    }
}

QString GetInvalidTaskText(const QString &FileName)
{
    const QString crlf = QStringLiteral("\r\n");
    // These conditions restate the tests in CheckTaskFile; a change to one needs the other.
    return Format(Tr("The backup task \"%s\" has invalid settings!"), {FileName}) + crlf
        + Tr("The following conditions must be met for VxWatchdog:") + crlf + Tr("Backup method") + QStringLiteral(": ")
        + Tr("Separate files") + QStringLiteral(" - ") + Tr("Separate directories for drives") + crlf + Tr("or")
        + QStringLiteral(" ") + Tr("Original full directory structure") + QStringLiteral(", ")
        + Tr("no FTP, no encryption, no placeholders");
}

QString MethodText(int DestMode)
{
    switch (DestMode) {
    case 0:
        return Tr("Separate directories for drives");
    case 1:
        return Tr("Full original directory structure");
    default:
        return Tr("Invalid task configuration");
    }
}

int ReadTaskSettings(TMonTask &Mon, const TWatchdogDefaults &Defaults, const std::function<void(const QString &)> &Log)
{
    // Failure marks the monitor invalid and returns 2, but fields assigned before the failing step
    // keep their new values. Success returns 0 and does not touch MonStatus.
    const auto fail = [&Mon]() {
        Mon.MonStatus = mtInvalid;
        return 2;
    };
    try {
        const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(Mon.BuTask);
        const QStringList sources = TaskSources(ini);
        int index = -1;
        // The first matching source wins if a folder is listed twice; a trailing delimiter makes
        // no difference.
        for (int i = 0; i < sources.size() && index < 0; ++i)
            if (!sources.at(i).isEmpty() && SamePathText(sources.at(i), Mon.Dir))
                index = i;
        if (index < 0) {
            Log(Format(Tr("Directory \"%s\" not specified in %s!"), {Mon.Dir, Mon.BuTask}));
            return fail();
        }
        if (!DirectoryExists(Mon.Dir)) {
            Log(Format(Tr("Directory \"%s\" not found!"), {Mon.Dir}));
            return fail();
        }
        const QString dest = ini.ReadString(Global, QStringLiteral("Destination"), QString());
        // An unset destination stays empty and thereby skips the overlap test below.
        Mon.DestDir = dest.isEmpty() ? QString() : IncludeTrailingDelimiter(dest);
        Mon.DestMode = ini.ReadInteger(Global, QStringLiteral("DestMode"), 0);
        Mon.DrvId = Mon.DestMode != 0 ? QString()
                                       : ini.ReadString(Global, QStringLiteral("DriveId"), Defaults.DriveId);
        // Gives 0 without compression, 2 for zip and 1 for the other kind; CompressAsZip counts
        // only when Compress is set.
        Mon.Compress = !ini.ReadBool(Global, QStringLiteral("Compress"), false)        ? 0
                       : ini.ReadBool(Global, QStringLiteral("CompressAsZip"), false) ? 2
                                                                                      : 1;
        const QString noComp = ini.ReadString(Global, QStringLiteral("NoCompTypes"), QString());
        // "#" stands for a deliberately empty list, whereas a missing or empty value takes the
        // default one.
        Mon.NoCompCommaText = noComp == QLatin1String("#") ? QString() : noComp.isEmpty() ? Defaults.NoCompress : noComp;

        // Copies landing in the monitored folder would be changes again.
        if (!Mon.DestDir.isEmpty() && !Mon.DestDir.startsWith(QLatin1Char(':'))) {
            TRunSources src{TRunSource{RealPathOf(Mon.Dir), false, QString(), QString()}};
            // The folder that will receive the copies is tested besides the destination itself,
            // since a link inside the destination could lead back into the source. Real paths are
            // compared for the same reason.
            const QString copies = MakeDestDirName(Mon.DestMode, Mon.DrvId, Mon.DestDir, Mon.Dir);
            if (OverlapsSource(RealPathOf(Mon.DestDir), src, false) || OverlapsSource(RealPathOf(copies), src, false)) {
                Log(Mon.BuTask + QStringLiteral(": ") + RunPathCheckText(TRunPathCheck::Overlap, dest));
                return fail();
            }
        }

        const QString s = DirSection(index);
        TMonFilter &f = Mon.MonFilter;
        f.FileFilter.Reset();
        f.FileFilter.SetRegular(ini.ReadBool(s, QStringLiteral("Regular"), false));
        // Clamping keeps a stray number within the cast's range: 7 is taken as 2.
        f.FileFilter.SetMode(TFilterMode(std::clamp(ini.ReadInteger(s, QStringLiteral("FilterMode"), 0), 0, 2)));
        QString text = ini.ReadString(s, QStringLiteral("Filter"), f.FileFilter.MatchAll());
        if (text == QLatin1String("*.*"))
            text = f.FileFilter.MatchAll();
        try {
            f.FileFilter.SetFilter(text);
        } catch (const EFilterError &) {
            // An unusable filter is left out, as the designed reader does.
        }
        // A lone star as a plain filter restricts nothing, so filtering is switched off whatever
        // FilterMode said.
        if (!f.FileFilter.Regular() && f.FileFilter.Filter() == QLatin1String("*"))
            f.FileFilter.SetMode(fmOff);

        const bool inclExts = ini.ReadInteger(s, QStringLiteral("BackupMode"), 0) == 0;
        f.IncludeExts = inclExts;
        // Only the list that belongs to the mode is read: BackupMode 0 takes "Include", any other
        // value "Exclude".
        f.ExtList.SetCommaText(ini.ReadString(s, inclExts ? QStringLiteral("Include") : QStringLiteral("Exclude"),
                                              QString()));
        f.IncludeSubDirs = ini.ReadBool(s, QStringLiteral("IncludeDirs"), false);
        const int subCount = ini.ReadInteger(s, QStringLiteral("SubCount"), 0);
        if (subCount > 0) {
            f.SubDirList.Clear();
            for (int i : NumberedNames(ini.ReadSection(s), subCount, SubDirKey)) {
                QString sub = ini.ReadString(s, SubDirKey(i), QString());
                sub.remove(QLatin1Char('"'));
                sub = ExcludeTrailingDelimiter(sub);
                // AcceptsFile compares relative folders, so an absolute entry could never match,
                // and an empty one would cover the files at the top.
                if (!sub.isEmpty() && !IsAbsolutePath(sub))
                    f.SubDirList.Add(sub);
            }
        }
        QString dirFilter = ini.ReadString(s, QStringLiteral("DirFilter"), QString());
        f.SubDirFilter.Reset();
        if (!dirFilter.isEmpty()) {
            f.SubDirFilter.SetMode(fmInclude);
            // A leading "#" marks a regular expression and a doubled one a literal "#": "#ab"
            // becomes the expression "ab", "##ab" the plain filter "#ab".
            if (dirFilter.startsWith(QLatin1Char('#'))) {
                if (dirFilter.size() >= 2 && dirFilter.at(1) != QLatin1Char('#'))
                    f.SubDirFilter.SetRegular(true);
                dirFilter.remove(0, 1);
            }
            // The task separates alternatives by commas, the filter by bars: "tmp,cache" becomes
            // "tmp|cache".
            dirFilter.replace(QLatin1Char(','), QLatin1Char('|'));
            try {
                f.SubDirFilter.SetFilter(dirFilter);
            } catch (const EFilterError &) {
            }
        }
        return 0;
    } catch (const Exception &e) {
        Log(Mon.BuTask + QStringLiteral(": ") + e.Message());
        return fail();
    }
}

namespace {

int MovePendingFolder(TMonTask &Mon, const QString &From, const QString &To)
{
    // The slash keeps a folder "ab" out when "a" was renamed.
    const QString prefix = From + QLatin1Char('/');
    QStringList moved;
    // Names are collected first, because removing them inside this loop would change the list
    // being walked.
    for (const QString &name : Mon.FileList.Items())
        if (name.startsWith(prefix))
            moved.append(name);
    int delta = 0;
    for (const QString &name : std::as_const(moved)) {
        Mon.FileList.Remove(name);
        --delta;
        const QString renamed = To + name.mid(From.size());
        // A name counts again only if the selection takes it at its new place and it was not
        // pending there already. Three pending files of which one is no longer accepted give -3 +
        // 2 = -1.
        if (AcceptsFile(Mon.MonFilter, renamed) && Mon.FileList.Add(renamed))
            ++delta;
    }
    return delta;
}

} // namespace

int DropVanishedPending(TMonTask &Mon)
{
    // When the monitored folder itself is gone, for instance unmounted, every file would look
    // vanished; the pending names are kept instead.
    if (!DirectoryExists(Mon.Dir))
        return 0;
    int dropped = 0;
    // Loops over its own list, as Remove changes the pending one.
    const QStringList pending = Mon.FileList.Items();
    for (const QString &name : pending)
        if (!FileExists(JoinPath(Mon.Dir, name), false) && Mon.FileList.Remove(name))
            ++dropped;
    return dropped;
}

int ApplyFileChange(TMonTask &Mon, TWatchAction Action, const QString &FileName)
{
    // Taken and cleared on every event, so an old name pairs only with the event directly after
    // it; anything in between breaks the pair.
    const QString renamedFrom = std::exchange(Mon.RenamedFrom, QString());
    // A renamed folder no longer exists under its old name, so its waRenamedOld event passes this
    // test and is remembered below. The waRenamedNew event then finds the folder and moves the
    // pending names beneath it.
    if (DirectoryExists(JoinPath(Mon.Dir, FileName)))
        return Action == waRenamedNew && !renamedFrom.isEmpty() ? MovePendingFolder(Mon, renamedFrom, FileName) : 0;
    if (Action == waRenamedOld)
        Mon.RenamedFrom = FileName;
    switch (Action) {
    case waRemoved:
    case waRenamedOld:
        return Mon.FileList.Remove(FileName) ? -1 : 0;
    case waAdded:
    case waModified:
    case waRenamedNew:
        // A file already pending is not counted twice: three modifications in a row return 1, 0
        // and 0.
        if (Mon.FileList.Contains(FileName) || !AcceptsFile(Mon.MonFilter, FileName))
            return 0;
        Mon.FileList.Add(FileName);
        return 1;
    }
    return 0;
}
