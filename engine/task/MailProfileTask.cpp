/*
 * Writes a complete task file with fixed settings key by key, without going through a settings
 * record, and finds a folder in which to start looking for a profile. The global keys come first,
 * then the subfolder masks, then two folder sections: the profile itself and its calendar folder,
 * which the masks keep out of the first. Key names and value forms have to match what the task
 * reader expects, since nothing here checks them.
 */
#include "engine/task/MailProfileTask.h"
#include "engine/task/BuTask.h"
#include "engine/task/ExtensionList.h"
#include "engine/task/TaskGlobalKeys.h"

#include "core/fs/PathUtils.h"
#include "core/text/Translate.h"

#include <QDir>
#include <QFileInfo>

#include <utility>

namespace {

using TKeys = std::initializer_list<std::pair<const char *, const char *>>;

// Names and values are taken as Latin-1 literals, so paths and translated text are written with
// WriteString directly.
void WriteKeys(TUnicodeIniFile &Ini, const QString &Section, TKeys Keys)
{
    for (const auto &[key, value] : Keys)
        Ini.WriteString(Section, QString::fromLatin1(key), QString::fromLatin1(value));
}

// Caches, logs, crash reports, the calendar's own folder (a folder of its
// own below) and the client's backups are not worth a copy.
const char *const SkippedFolders = "*cache*,log*,crash*,calendar-data,backup,datareporting";

} // namespace

void WriteMailProfileTask(const QString &FileName, const QString &ProfileDir, const QString &Dest,
                          const QString &DriveId)
{
    const QString profile = ExcludeTrailingDelimiter(ProfileDir);
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(FileName, true);
    WriteTaskProgramInfo(ini);
    const QString &global = TaskGlobalSection;
    ini.WriteString(global, QStringLiteral("FtpBackup"), QStringLiteral("0"));
    ini.WriteString(global, QStringLiteral("Destination"), Dest);
    // Notes store a double quote as "#", so this one reads back enclosed in double quotes.
    ini.WriteString(global, QStringLiteral("Note"), QLatin1Char('#') + Tr("Thunderbird mail backup") + QLatin1Char('#'));
    ini.WriteString(global, QStringLiteral("DriveId"), DriveId);
    // DirCount matches the two folder sections written below and has to change with them.
    // CompressAsZip holds only because Compress is on too: the reader clears it otherwise.
    WriteKeys(ini, global,
              {{"SendMail", "0"}, {"DeleteFile", "0"}, {"DeleteDirs", "0"}, {"Verify", "0"}, {"UseVss", "0"},
               {"Compress", "1"}, {"CompressAsZip", "1"},
               {"NoCompTypes", "7z,ace,arc,arj,bz2,cab,docx,epub,gif,gz,gze,jpeg,jpg,lha,lzh,mp3,mp4,mpg,odg,odp,ods,"
                               "odt,otp,ots,ott,pdf,png,pptx,rar,webm,webp,xlsm,xlsx,xpi,zip,zipx"},
               {"Encrypt", "0"}, {"FixPassword", "0"}, {"LogFile", "1"}, {"LogName", "%taskname%.log"},
               {"Timespan", "2"}, {"IgnoreDst", "1"}, {"AllowJunctions", "0"}, {"FollowJunctions", "0"},
               {"ScanDirectories", "0"}, {"NoWriteCache", "0"}, {"TimestampFile", "0"}, {"SkipUnavailDir", "0"},
               {"DestMode", "0"}, {"SyncMode", "0"}, {"UseRecycler", "0"}, {"CopySummary", "0"},
               {"CopyPermissions", "0"}, {"CreationTime", "1"}, {"EmptyDirs", "1"}, {"ClearDest", "0"},
               {"ArchBit", "0"}, {"UseArch", "0"}, {"OnlyArch", "0"}, {"DirCount", "2"}});

    const QStringList skipped = QString::fromLatin1(SkippedFolders).split(QLatin1Char(','));
    const QString dirFilter = QStringLiteral("DirFilter");
    // The number is padded to three digits: the six masks become Mask000 to Mask005, with a Count
    // of 6.
    for (int i = 0; i < skipped.size(); ++i)
        ini.WriteString(dirFilter, QStringLiteral("Mask%1").arg(i, 3, 10, QLatin1Char('0')), skipped[i]);
    ini.WriteInteger(dirFilter, QStringLiteral("Count"), int(skipped.size()));

    const QString first = DirSectionName(0);
    ini.WriteString(first, QStringLiteral("Enabled"), QStringLiteral("1"));
    ini.WriteString(first, QStringLiteral("Source"), profile);
    // DirFilter takes its masks from the same constant as the section above, so the two lists stay
    // alike.
    WriteKeys(ini, first,
              {{"Volume", ""}, {"Regular", "0"}, {"FilterMode", "2"},
               {"Filter", "parent.lock|global-messages-db.sqlite"}, {"ExtRegular", "0"}, {"ExtFilterMode", "0"},
               {"ExtFilter", "*"}, {"Attributes", "0"}, {"SyncCount", "0"}, {"BackupMode", "1"},
               {"Exclude", "SQLITE-SHM,SQLITE-WAL,LZ4,BAK,LOCK"}, {"DirFilter", SkippedFolders},
               {"IncludeDirs", "0"}, {"SubCount", "0"}});
    // The calendar needs a section of its own because "calendar-data" is among the skipped
    // folders: for a profile "/p/x" the first Source is "/p/x" and this one "/p/x/calendar-data".
    const QString second = DirSectionName(1);
    ini.WriteString(second, QStringLiteral("Enabled"), QStringLiteral("1"));
    ini.WriteString(second, QStringLiteral("Source"), JoinPath(profile, QStringLiteral("calendar-data")));
    WriteKeys(ini, second,
              {{"Volume", ""}, {"Regular", "0"}, {"FilterMode", "0"}, {"ExtRegular", "0"}, {"ExtFilterMode", "0"},
               {"ExtFilter", "*"}, {"Attributes", "0"}, {"SyncCount", "0"}, {"BackupMode", "1"}, {"Exclude", ""},
               {"DirFilter", "backup"}, {"IncludeDirs", "0"}, {"SubCount", "0"}});
    ini.UpdateFile();
}

// The first hit ends the search, so where both a native and a Flatpak folder exist the native one
// is returned.
QString MailProfileStartDir()
{
    const QString home = QDir::homePath();
    // The native package, the Flatpak and the Snap keep it in these places.
    for (const char *place : {".thunderbird", ".var/app/org.mozilla.Thunderbird/.thunderbird",
                              "snap/thunderbird/common/.thunderbird"}) {
        const QString dir = JoinPath(home, QString::fromLatin1(place));
        if (QFileInfo(dir).isDir())
            return dir;
    }
    return home;
}
