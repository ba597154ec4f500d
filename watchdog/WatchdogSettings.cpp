/*
 * Moves the watchdog's configuration and monitors to and from an ini file, and gathers defaults
 * from the main program's ini file. Reader and writer build section and key names with the same
 * two helpers, so a change to the numbering affects both. Pending file names pass through
 * StoredFileName on the way out and FileNameOfStored on the way in, which lets names that do not
 * fit on a plain ini line survive. Out-of-range numbers are corrected while reading, and
 * incomplete monitors are dropped.
 */
#include "watchdog/WatchdogSettings.h"

#include "core/fs/FileUtils.h"
#include "core/fs/PathUtils.h"
#include "core/settings/IniFileUtils.h"
#include "core/settings/VxUtils.h"
#include "core/sys/InitProg.h"
#include "core/text/NameBytes.h"
#include "core/text/StringUtils.h"
#include "watchdog/BackupThread.h"

#include <QSet>

#include <algorithm>

// Comma-separated like the user's own list, because ReadMainProgramSettings splits both the same
// way and merges them.
const QString BuiltInNoCompress =
    QStringLiteral("7z,ace,arc,arj,bz2,cab,docx,epub,gif,gz,gze,jpeg,jpg,lha,lzh,mp3,mp4,mpg,odg,odp,ods,odt,otp,"
                   "ots,ott,pdf,png,pptx,rar,webm,webp,xlsm,xlsx,xpi,zip,zipx");

namespace {

// The parameters below are spelled Config_, because one named Config would hide this section name.
const QString Config = QStringLiteral("Config");
// Part of the file format: with another prefix, names stored earlier would come back as literal
// text instead of being decoded.
const QString EncodedPrefix = QStringLiteral("*b64:");

QString MonitorSection(int Index)
{
    return QStringLiteral("Monitor%1").arg(Index, 2, 10, QLatin1Char('0'));
}

// Three digits are a minimum width: 7 gives "File007" and 1000 gives "File1000".
QString FileKey(int Index)
{
    return QStringLiteral("File%1").arg(Index, 3, 10, QLatin1Char('0'));
}

bool NeedsEncoding(const QString &Name)
{
    // A name that itself begins with the prefix is encoded too; stored as it is, it would be
    // decoded on reading.
    if (Name.startsWith(EncodedPrefix) || HasRawNameBytes(Name))
        return true;
    // The file keeps values on one line; a name must come back unchanged,
    // blanks and quotes at either end included.
    if (Name != Name.trimmed() || Name.startsWith(QLatin1Char('"')))
        return true;
    // Finds tabs and line breaks inside the name, where the comparison with trimmed() does not see
    // them.
    return std::any_of(Name.cbegin(), Name.cend(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
}

} // namespace

QString StoredFileName(const QString &Name)
{
    if (!NeedsEncoding(Name))
        return Name;
    return EncodedPrefix + QString::fromLatin1(NameToBytes(Name).toBase64());
}

QString FileNameOfStored(const QString &Value)
{
    if (!Value.startsWith(EncodedPrefix))
        return Value;
    // Strict decoding turns a damaged value into an empty name, which the reader skips, rather
    // than into the name of some other file.
    const auto decoded = QByteArray::fromBase64Encoding(Value.mid(EncodedPrefix.size()).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? BytesToName(*decoded) : QString();
}

// The list is emptied first, so earlier monitors are gone even when the file is missing or reading
// raises. Window position, size and JobDir fall back to what Config_ already holds, while the
// interval and the two switches fall back to fixed values.
void ReadWatchdogSettings(const QString &FileName, TWatchdogConfig &Config_, TMonList &Monitors)
{
    Monitors.clear();
    // Whatever stands at the name is read: a folder or a link loop in its
    // place fails the start, as a file that cannot be read does.
    if (PathNotFound(FileName))
        return;
    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(FileName);
    TWatchdogConfig &c = Config_;
    c.Top = ini.ReadInteger(Config, QStringLiteral("Top"), c.Top);
    c.Left = ini.ReadInteger(Config, QStringLiteral("Left"), c.Left);
    c.Height = ini.ReadInteger(Config, QStringLiteral("Height"), c.Height);
    c.Width = ini.ReadInteger(Config, QStringLiteral("Width"), c.Width);
    c.JobDir = ini.ReadString(Config, QStringLiteral("JobDir"), c.JobDir);
    c.Interval = ini.ReadInteger(Config, QStringLiteral("Interval"), 1800);
    if (c.Interval <= 0)
        c.Interval = -1;
    c.SysTray = ini.ReadBool(Config, QStringLiteral("SysTray"), false);
    c.WriteLog = ini.ReadBool(Config, QStringLiteral("WriteLog"), false);

    const int count = std::min(ini.ReadInteger(Config, QStringLiteral("Count"), 0), MaxMonitors);
    for (int i : NumberedNames(ini.ReadSections(), count, MonitorSection)) {
        const QString s = MonitorSection(i);
        const QString task = ini.ReadString(s, QStringLiteral("BackupTask"), QString());
        const QString dir = ini.ReadString(s, QStringLiteral("Directory"), QString());
        // A dropped section closes the gap: if Monitor01 lacks its folder, Monitor02 lands at
        // index 1 and is written as Monitor01 next time.
        if (task.isEmpty() || dir.isEmpty())
            continue;
        auto mon = std::make_unique<TMonTask>(task, dir);
        mon->RetainBak = std::clamp(ini.ReadInteger(s, QStringLiteral("RetainBak"), 0), 0, 3);
        mon->Wanted = ini.ReadBool(s, QStringLiteral("Enabled"), true);
        // The status starts out equal to the user's tick; Wanted keeps that tick for the time when
        // a check makes the monitor mtInvalid.
        mon->MonStatus = mon->Wanted ? mtEnabled : mtDisabled;
        // Zero stands for no stored time, and a negative value is treated the same; the writer
        // leaves the key out in that case.
        mon->SeenUntilNs = std::max<std::int64_t>(ini.ReadInt64(s, QStringLiteral("SeenUntil"), 0), 0);
        const int files = ini.ReadInteger(s, QStringLiteral("Count"), 0);
        for (int k : NumberedNames(ini.ReadSection(s), files, FileKey)) {
            const QString name = FileNameOfStored(ini.ReadString(s, FileKey(k), QString()));
            if (!name.isEmpty())
                mon->FileList.Add(name);
        }
        Monitors.push_back(std::move(mon));
    }
}

// Monitor sections are erased before they are refilled, so a pending list that shrank from five
// files to two leaves no old File002 to File004 behind. Monitors are numbered by their place in
// the list.
void WriteWatchdogSettings(const QString &FileName, const TWatchdogConfig &Config_, const TMonList &Monitors)
{
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(FileName, false);
    ini.WriteProgramInfo(QStringLiteral("Program"), ProgramName);
    ini.WriteProgramInfo(QStringLiteral("Version"), GetBuildVersion());
    ini.EraseSection(QStringLiteral("Global"));
    const TWatchdogConfig &c = Config_;
    ini.WriteInteger(Config, QStringLiteral("Top"), c.Top);
    ini.WriteInteger(Config, QStringLiteral("Left"), c.Left);
    ini.WriteInteger(Config, QStringLiteral("Height"), c.Height);
    ini.WriteInteger(Config, QStringLiteral("Width"), c.Width);
    ini.WriteString(Config, QStringLiteral("JobDir"), c.JobDir);
    ini.WriteInteger(Config, QStringLiteral("Interval"), c.Interval > 0 ? c.Interval : -1);
    ini.WriteBool(Config, QStringLiteral("SysTray"), c.SysTray);
    ini.WriteBool(Config, QStringLiteral("WriteLog"), c.WriteLog);
    // Sections of monitors beyond the count (an older file) go as well.
    for (int i = 0; i < 100; ++i)
        ini.EraseSection(MonitorSection(i));
    const int stored = std::min(int(Monitors.size()), MaxMonitors);
    ini.WriteInteger(Config, QStringLiteral("Count"), stored);
    for (int i = 0; i < stored; ++i) {
        const TMonTask &m = *Monitors[size_t(i)];
        const QString s = MonitorSection(i);
        ini.WriteString(s, QStringLiteral("BackupTask"), m.BuTask);
        ini.WriteString(s, QStringLiteral("Directory"), m.Dir);
        ini.WriteInteger(s, QStringLiteral("RetainBak"), m.RetainBak);
        // mtInvalid is the result of a check, not the user's choice. Writing false for it would
        // untick a monitor for good just because its folder was missing for a while.
        ini.WriteBool(s, QStringLiteral("Enabled"), m.MonStatus == mtInvalid ? m.Wanted : m.MonStatus == mtEnabled);
        if (m.SeenUntilNs > 0)
            ini.WriteInt64(s, QStringLiteral("SeenUntil"), m.SeenUntilNs);
        // Files a copy thread has not reached yet stay pending in the file:
        // a program killed during the run copies them after its next start.
        QStringList files = m.FileList.Items();
        // A file may be pending again while the copy thread still has it in its remaining list;
        // the Contains test keeps it from being written twice.
        if (m.BuThread)
            for (const QString &f : m.BuThread->Remaining())
                if (!m.FileList.Contains(f))
                    files.append(f);
        // The count comes from the merged list, not from FileList alone, so that it also covers
        // the files taken from the copy thread.
        ini.WriteInteger(s, QStringLiteral("Count"), int(files.size()));
        for (int k = 0; k < files.size(); ++k)
            ini.WriteString(s, FileKey(k), StoredFileName(files.at(k)));
    }
    ini.UpdateFile();
}

// The defaults are filled in before the file is touched, so a missing file or an Exception while
// reading still returns a usable drive ident and log folder. NoCompress then stays empty; the
// built-in list is merged only when the file is read.
TMainProgramSettings ReadMainProgramSettings(const QString &SettingsDir)
{
    TMainProgramSettings result;
    result.DriveId = GetDefaultDriveIdent();
    result.LogDir = IncludeTrailingDelimiter(SettingsDir);
    const QString file = JoinPath(SettingsDir, QStringLiteral("Voskarex.ini"));
    if (!FileExists(file))
        return result;
    try {
        const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(file);
        result.DriveId = ini.ReadString(Config, QStringLiteral("DriveId"), result.DriveId);
        // The user's entries come first, and the first spelling wins below: "JPG" from the user
        // stays and the built-in "jpg" is dropped.
        QStringList all = SplitCommaText(ini.ReadString(Config, QStringLiteral("NoCompress"), QString()))
            + SplitCommaText(BuiltInNoCompress);
        QStringList unique;
        QSet<QString> seen;
        for (const QString &e : all) {
            const QString t = e.trimmed();
            if (!t.isEmpty() && !seen.contains(t.toLower())) {
                seen.insert(t.toLower());
                unique.append(t);
            }
        }
        // Ignores case as the duplicate test does, so "MKV" sorts between "lzh" and "mp3" instead
        // of ahead of all lower-case entries.
        std::sort(unique.begin(), unique.end(),
                  [](const QString &A, const QString &B) { return A.compare(B, Qt::CaseInsensitive) < 0; });
        result.NoCompress = unique.join(QLatin1Char(','));
        const QString prot = ini.ReadString(Config, QStringLiteral("ProtDir"), QString());
        // A configured folder that no longer exists is passed over, and the log stays in
        // SettingsDir.
        if (!prot.isEmpty() && DirectoryExists(prot))
            result.LogDir = IncludeTrailingDelimiter(prot);
    } catch (const Exception &) {
        // An unreadable file gives the defaults.
    }
    return result;
}
