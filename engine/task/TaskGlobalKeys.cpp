// The table of the [Global] keys and the two walks over it.
#include "engine/task/TaskGlobalKeys.h"

#include "core/settings/IniSecrets.h"
#include "core/settings/LogMode.h"
#include "core/settings/SecSuffix.h"
#include "core/settings/StoredDates.h"
#include "core/settings/VxUtils.h"
#include "core/text/EnumSet.h"
#include "core/text/StringUtils.h"
#include "core/text/Translate.h"

#include <cstdint>
#include <limits>
#include <type_traits>
#include <variant>

namespace {

using TSettings = TBuTaskSettings;
using TIni = TUnicodeIniFile;

const QString &Global = TaskGlobalSection;
const QString NoTypes = QStringLiteral("#");

// Notes and plain commands keep their double quotes as "#".
QString QuotesToHash(const QString &Text)
{
    return ReplaceChar(Text, QLatin1Char('"'), QLatin1Char('#'));
}

QString HashToQuotes(const QString &Text)
{
    return ReplaceChar(Text, QLatin1Char('#'), QLatin1Char('"'));
}

QString ReadCommand(const TSettings &s, const TIni &Ini, const QString &Name)
{
    const QString v = Ini.ReadString(Global, Name, QString());
    return s.CmdEnc == 1 ? DecryptCommandLine(v) : HashToQuotes(v);
}

void WriteCommand(const TSettings &s, TIni &Ini, const QString &Name, const QString &Command)
{
    Ini.WriteString(Global, Name, s.CmdEnc == 1 ? EncryptCommandLine(Command) : QuotesToHash(Command));
}

// ---- The kinds of keys -----------------------------------------------------------

// The member a key holds, for a settings record to fill and for one to
// store: made of one generic lambda, [](auto &s) -> auto & { return s.X; }.
template <typename T>
struct TMember
{
    // Instantiated by hand: clang does not deduce the conversion of a
    // generic lambda to these pointers (a captureless lambda is made anew).
    template <typename F>
    TMember(F)
        : Mutable([](TSettings &s) -> T & { return F{}(s); }),
          Const([](const TSettings &s) -> const T & { return F{}(s); })
    {
    }
    T &(*Mutable)(TSettings &);
    const T &(*Const)(const TSettings &);
};

// A key that stores one member as it is. Numbers and enumerations outside
// Min..Max read as the default (a damaged or newer file).
template <typename T>
struct TPlainKey
{
    TMember<T> Member;
    T Default{};
    T (*DefaultOf)(const TSettings &) = nullptr; // instead of Default: from the program settings or keys before
    std::int64_t Min = std::numeric_limits<int>::min();
    std::int64_t Max = std::numeric_limits<int>::max();
};

// A key with its own reading and writing.
struct TSpecialKey
{
    void (*Read)(TSettings &, const TIni &, const QString &Name);
    void (*Write)(const TSettings &, TIni &, const QString &Name);
};

// Whether a task without folders keeps the key.
enum class TKept { WithFolders, Always };

struct TGlobalKey
{
    QString Name;
    std::variant<TPlainKey<bool>, TPlainKey<int>, TPlainKey<std::int64_t>, TPlainKey<QString>, TPlainKey<TMailMode>,
                 TPlainKey<TTextChange>, TPlainKey<TCharRepl>, TPlainKey<TSecDirMode>, TSpecialKey>
        Kind;
    TKept Kept = TKept::WithFolders;
};

template <typename T, typename F>
TGlobalKey Key(const char *Name, F Member, T Default, TKept Kept = TKept::WithFolders)
{
    return {QLatin1String(Name), TPlainKey<T>{Member, Default}, Kept};
}

// The default comes from the program settings or from keys before it.
template <typename F, typename D>
TGlobalKey KeyFrom(const char *Name, F Member, D DefaultOf, TKept Kept = TKept::WithFolders)
{
    using T = std::invoke_result_t<D, const TSettings &>;
    T (*defaultOf)(const TSettings &) = DefaultOf;
    return {QLatin1String(Name), TPlainKey<T>{Member, T{}, defaultOf}, Kept};
}

template <typename T, typename F>
TGlobalKey RangeKey(const char *Name, F Member, T Min, T Max, T Default, TKept Kept = TKept::WithFolders)
{
    return {QLatin1String(Name), TPlainKey<T>{Member, Default, nullptr, Min, Max}, Kept};
}

// An enumeration stored as its ordinal; the default is its first value.
template <typename E, typename F>
TGlobalKey EnumKey(const char *Name, F Member, E Last)
{
    return {QLatin1String(Name), TPlainKey<E>{Member, E{}, nullptr, 0, Ord(Last)}, TKept::WithFolders};
}

TGlobalKey Special(const char *Name, decltype(TSpecialKey::Read) Read, decltype(TSpecialKey::Write) Write,
                   TKept Kept = TKept::WithFolders)
{
    return {QLatin1String(Name), TSpecialKey{Read, Write}, Kept};
}

// ---- The table: every key of [Global] in the order of the file -----------------

const TGlobalKey GlobalKeys[] = {
    Key("FtpBackup", [](auto &s) -> auto & { return s.BuFtp; }, false),
    Key("Destination", [](auto &s) -> auto & { return s.BuZiel; }, QString(), TKept::Always),
    // The description keeps its double quotes as "#".
    Special("Note",
        [](TSettings &s, const TIni &Ini, const QString &) { s.TaskNote = ReadTaskNote(Ini); },
        [](const TSettings &s, TIni &Ini, const QString &) { WriteTaskNote(Ini, s.TaskNote); }),
    // A secret: stored in its encoded form.
    Special("TaskPwd",
        [](TSettings &s, const TIni &Ini, const QString &Name) { s.TaskPwd = ReadIniPassword(Ini, Global, Name); },
        [](const TSettings &s, TIni &Ini, const QString &Name) { WriteIniPassword(Ini, Global, Name, s.TaskPwd); }),
    KeyFrom("DriveId", [](auto &s) -> auto & { return s.DriveId; },
            [](const TSettings &) { return ProgSettings.OtherSettings.DefDriveId; }),
    // Older files keep the rate limit in [Ftp].
    Special("Speed",
        [](TSettings &s, const TIni &Ini, const QString &Name) {
            s.MaxRate = Ini.ReadInteger(Global, Name, 0);
            if (s.MaxRate == 0) {
                const int ftpRate = Ini.ReadInteger(QStringLiteral("Ftp"), Name, 0);
                if (ftpRate > 0)
                    s.MaxRate = ftpRate;
            }
        },
        [](const TSettings &s, TIni &Ini, const QString &Name) { Ini.WriteInteger(Global, Name, s.MaxRate); }),
    Key("MaxLoad", [](auto &s) -> auto & { return s.FullSpeed; }, true),
    RangeKey("Priority", [](auto &s) -> auto & { return s.TaskPriority; }, 0, 6, 3),
    EnumKey("SendMail", [](auto &s) -> auto & { return s.MailMode; }, mmError),
    Key("DeleteFile", [](auto &s) -> auto & { return s.cbSourceDelete; }, false),
    Key("DeleteDirs", [](auto &s) -> auto & { return s.DelSourceDelDir; }, 0),
    Key("Verify", [](auto &s) -> auto & { return s.cbVerify; }, false),
    Key("UseVss", [](auto &s) -> auto & { return s.UseVss; }, false),
    KeyFrom("Compress", [](auto &s) -> auto & { return s.cbCompress; },
            [](const TSettings &) { return ProgSettings.CopySettings.CompMode != 0; }, TKept::Always),
    // Read only where the key is found (else the new task's value stays),
    // and only together with compression: a task without compression never
    // zips, whatever the program's default.
    Special("CompressAsZip",
        [](TSettings &s, const TIni &Ini, const QString &Name) {
            if (Ini.ValueExists(Global, Name))
                s.cbZipCompress = Ini.ReadBool(Global, Name, false);
            s.cbZipCompress = s.cbZipCompress && s.cbCompress;
        },
        [](const TSettings &s, TIni &Ini, const QString &Name) { Ini.WriteBool(Global, Name, s.cbZipCompress); },
        TKept::Always),
    // "#" stands for an empty list; an empty value means the program setting.
    Special("NoCompTypes",
        [](TSettings &s, const TIni &Ini, const QString &Name) {
            const QString types = Ini.ReadString(Global, Name, QString());
            if (types == NoTypes)
                s.AktNoComp.clear();
            else
                s.AktNoComp = SplitCommaText(types.isEmpty() ? ProgSettings.CopySettings.NoCompress : types);
        },
        [](const TSettings &s, TIni &Ini, const QString &Name) {
            Ini.WriteString(Global, Name, s.AktNoComp.isEmpty() ? NoTypes : JoinCommaText(s.AktNoComp));
        },
        TKept::Always),
    // One number for the check box and the key-length buttons; the value as
    // loaded is kept to tell a changed encryption.
    Special("Encrypt",
        [](TSettings &s, const TIni &Ini, const QString &Name) {
            s.LastCrypt = qMax(0, Ini.ReadInteger(Global, Name, EncryptOff));
            s.SetEncryptMode(s.LastCrypt);
        },
        [](const TSettings &s, TIni &Ini, const QString &Name) { Ini.WriteInteger(Global, Name, s.GetEncryptMode()); }),
    // An older misspelt key wins where it is still found; only with
    // encryption. The writer drops the old spelling.
    Special("EncryptFilenames",
        [](TSettings &s, const TIni &Ini, const QString &Name) {
            const QString old = QStringLiteral("EncrypFilenames");
            s.cbEncNames = Ini.ReadBool(Global, Ini.ValueExists(Global, old) ? old : Name, false) && s.cbEncrypt;
        },
        [](const TSettings &s, TIni &Ini, const QString &Name) {
            Ini.WriteBool(Global, Name, s.cbEncNames);
            Ini.DeleteKey(Global, QStringLiteral("EncrypFilenames"));
        }),
    // Also marked when encryption was switched on or off since the load.
    Special("ChangedEnc",
        [](TSettings &s, const TIni &Ini, const QString &Name) { s.EncChg = Ini.ReadBool(Global, Name, false); },
        [](const TSettings &s, TIni &Ini, const QString &Name) {
            Ini.WriteBool(Global, Name, s.EncChg || (s.GetEncryptMode() > 0) != (s.LastCrypt > 0));
        }),
    Key("FixPassword", [](auto &s) -> auto & { return s.cbFixPwd; }, false),
    // A secret, kept only while it is fixed.
    Special("Password",
        [](TSettings &s, const TIni &Ini, const QString &Name) { s.CryptPwd = ReadIniPassword(Ini, Global, Name); },
        [](const TSettings &s, TIni &Ini, const QString &Name) {
            WriteIniPassword(Ini, Global, Name, s.cbFixPwd ? s.CryptPwd : QByteArray());
        }),
    EnumKey("ChangeNames", [](auto &s) -> auto & { return s.FnMode; }, tcUpper),
    KeyFrom("BufferSize", [](auto &s) -> auto & { return s.TaskBufferSize; }, [](const TSettings &s) {
        return s.BuFtp ? ProgSettings.CopySettings.FTPBufferSize : ProgSettings.CopySettings.BufferSize;
    }),
    Key("Timeout", [](auto &s) -> auto & { return s.CopyTimeout; }, 60),
    Key("TimeoutMax", [](auto &s) -> auto & { return s.TimeOutMax; }, 5),
    // The log mode word holds the error-list switch as one of its bits.
    Special("LogFile",
        [](TSettings &s, const TIni &Ini, const QString &Name) {
            const int logMode = Ini.ReadInteger(Global, Name, ProgSettings.LogSettings.LogMode & LogNewTaskBits);
            s.ShowErrors = (logMode & LogShowErrorList) != 0;
            s.TaskProtMode = logMode & ~LogShowErrorList;
        },
        [](const TSettings &s, TIni &Ini, const QString &Name) {
            Ini.WriteInteger(Global, Name, s.TaskProtMode | (s.ShowErrors ? LogShowErrorList : 0));
        }),
    Key("LogName", [](auto &s) -> auto & { return s.TaskLogName; }, QString()),
    Key("Timespan", [](auto &s) -> auto & { return s.DeltaTime; }, 2),
    Key("IgnoreDst", [](auto &s) -> auto & { return s.DstIgnore; }, 2),
    // Older files without the key have two switches instead.
    Special("CompareMode",
        [](TSettings &s, const TIni &Ini, const QString &Name) {
            if (Ini.ValueExists(Global, Name)) {
                const int v = Ini.ReadInteger(Global, Name, CompareNewerOnly);
                s.CompareMode = v >= CompareNewerOnly && v <= CompareOtherSize ? v : CompareNewerOnly;
            } else if (Ini.ReadBool(Global, QStringLiteral("CompareExact"), false)) {
                s.CompareMode = Ini.ReadBool(Global, QStringLiteral("CompareSize"), false) ? CompareOtherTimeOrSize
                                                                                         : CompareOtherTime;
            } else {
                s.CompareMode = CompareNewerOnly;
            }
        },
        [](const TSettings &s, TIni &Ini, const QString &Name) { Ini.WriteInteger(Global, Name, s.CompareMode); }),
    Key("IgnoreJunctions", [](auto &s) -> auto & { return s.IgnoreJunctions; }, true),
    Key("AllowJunctions", [](auto &s) -> auto & { return s.UseJunctions; }, false),
    Key("FollowJunctions", [](auto &s) -> auto & { return s.FollowJunctions; }, false),
    Key("ScanDirectories", [](auto &s) -> auto & { return s.ScanDirs; }, false),
    Key("NoWriteCache", [](auto &s) -> auto & { return s.NoWriteCache; }, false),
    Key("TimestampFile", [](auto &s) -> auto & { return s.WriteTsFile; }, false),
    Key("SkipUnavailDir", [](auto &s) -> auto & { return s.SkipDir; }, false),
    Key("AllowDisplayOff", [](auto &s) -> auto & { return s.DisplayOff; }, false),
    Key("NoVolumeCheck", [](auto &s) -> auto & { return s.NoVolCheck; }, false),
    EnumKey("ReplMode", [](auto &s) -> auto & { return s.ReplMode; }, cpSimple),
    // A character, stored as its code (1..0xFFFF).
    Special("ReplChar",
        [](TSettings &s, const TIni &Ini, const QString &Name) {
            const int v = Ini.ReadInteger(Global, Name, '~');
            s.ReplChar = QChar(char16_t(v >= 1 && v <= 0xFFFF ? v : '~'));
        },
        [](const TSettings &s, TIni &Ini, const QString &Name) {
            Ini.WriteInteger(Global, Name, s.ReplChar.unicode());
        }),
    RangeKey("DestMode", [](auto &s) -> auto & { return s.DestMode; }, DestModeByDrive, LastDestMode, DestModeByDrive,
             TKept::Always),
    KeyFrom("ZipDefault", [](auto &s) -> auto & { return s.UserZipName; },
            [](const TSettings &) { return GetDefaultZipName(); }, TKept::Always),
    // Empty means the default name; one zip per root folder stores only
    // the part behind "<root directory>".
    Special("ZipName",
        [](TSettings &s, const TIni &Ini, const QString &Name) {
            s.ZipNameEdit = Ini.ReadString(Global, Name, s.UserZipName);
            // One archive per root folder may have no name part at all.
            if (s.DestMode == DestModeZipByRootDir)
                s.ZipNameEdit = Tr("<root directory>") + s.ZipNameEdit;
            else if (s.ZipNameEdit.isEmpty())
                s.ZipNameEdit = s.UserZipName;
        },
        [](const TSettings &s, TIni &Ini, const QString &Name) {
            QString zipName = s.ZipNameEdit;
            if (s.DestMode == DestModeZipByRootDir) {
                // The reader puts the prefix back: stored with it, it would
                // grow with every load and save.
                const QString prefix = Tr("<root directory>");
                const qsizetype dash = zipName.indexOf(QLatin1Char('-'));
                if (zipName.startsWith(prefix))
                    zipName = zipName.mid(prefix.size());
                else if (dash > 0)
                    zipName = zipName.mid(dash);
            }
            Ini.WriteString(Global, Name, zipName);
        },
        TKept::Always),
    Key("ZipSize", [](auto &s) -> auto & { return s.MaxZipSize; }, std::int64_t(0)),
    // Emptying the destination first leaves nothing to synchronise.
    Special("SyncMode",
        [](TSettings &s, const TIni &Ini, const QString &Name) {
            s.SyncMode = Ini.ReadInteger(Global, Name, SyncModeOff);
        },
        [](const TSettings &s, TIni &Ini, const QString &Name) {
            Ini.WriteInteger(Global, Name, s.ClearDest ? SyncModeOff : s.SyncMode);
        }),
    Key("SyncBefore", [](auto &s) -> auto & { return s.SyncBefore; }, false),
    Key("UseRecycler", [](auto &s) -> auto & { return s.cbSyncRecycle; }, false),
    Key("BakFiles", [](auto &s) -> auto & { return s.KeepBakCB; }, false),
    EnumKey("BakSecMode", [](auto &s) -> auto & { return s.BakSec.DirMode; }, sdRootDrive),
    KeyFrom("BakPrefix", [](auto &s) -> auto & { return s.BakSec.DirPrefix; },
            [](const TSettings &) { return ProgSettings.SecCopySettings.BakPrefix; }),
    // The suffix carries the generation counts and the age limit.
    Special("BakSuffix",
        [](TSettings &s, const TIni &Ini, const QString &Name) {
            QString suffix = Ini.ReadString(Global, Name, ProgSettings.SecCopySettings.BakSuffix);
            ParseHistorySuffix(suffix, s.BakSec.MaxHist, s.BakSec.MinHist, s.BakSec.AgeInWeeks);
            s.BakSec.FileSuffix = suffix;
        },
        [](const TSettings &s, TIni &Ini, const QString &Name) {
            const TSecSettings &b = s.BakSec;
            Ini.WriteString(Global, Name, MakeHistorySuffix(b.FileSuffix, b.MaxHist, b.MinHist, b.AgeInWeeks));
        }),
    Key("SyncFiles", [](auto &s) -> auto & { return s.KeepSyncCB; }, false),
    EnumKey("SyncSecMode", [](auto &s) -> auto & { return s.SyncSec.DirMode; }, sdRootDrive),
    KeyFrom("SyncPrefix", [](auto &s) -> auto & { return s.SyncSec.DirPrefix; },
            [](const TSettings &) { return ProgSettings.SecCopySettings.SyncPrefix; }),
    KeyFrom("DirSuffix", [](auto &s) -> auto & { return s.SyncSec.DirSuffix; },
            [](const TSettings &) { return ProgSettings.SecCopySettings.SyncPrefix; }),
    KeyFrom("SyncSuffix", [](auto &s) -> auto & { return s.SyncSec.FileSuffix; },
            [](const TSettings &) { return ProgSettings.SecCopySettings.SyncSuffix; }),
    Key("CopySummary", [](auto &s) -> auto & { return s.cbCopySummary; }, false),
    Key("CopyAltStreams", [](auto &s) -> auto & { return s.cbAltStreams; }, false),
    Key("CopyPermissions", [](auto &s) -> auto & { return s.cbCopyPerms; }, false),
    Key("CreationTime", [](auto &s) -> auto & { return s.cbCreationTime; }, true),
    Key("CopyNoAttributes", [](auto &s) -> auto & { return s.cbNoAttributes; }, false),
    Key("EmptyDirs", [](auto &s) -> auto & { return s.cbDelDir; }, false),
    Key("EncryptCommands", [](auto &s) -> auto & { return s.CmdEnc; }, 0),
    // Commands are stored encrypted (EncryptCommands 1) or with "#" for quotes.
    Special("PreCommand",
        [](TSettings &s, const TIni &Ini, const QString &Name) {
            s.BuPreCmd.Command = ReadCommand(s, Ini, Name);
        },
        [](const TSettings &s, TIni &Ini, const QString &Name) { WriteCommand(s, Ini, Name, s.BuPreCmd.Command); }),
    Key("PreWait", [](auto &s) -> auto & { return s.BuPreCmd.Wait; }, 0),
    Key("PreErrorLevel", [](auto &s) -> auto & { return s.BuPreCmd.ErrorLevel; }, 1),
    Special("PostCommand",
        [](TSettings &s, const TIni &Ini, const QString &Name) {
            s.BuPostCmd.Command = ReadCommand(s, Ini, Name);
        },
        [](const TSettings &s, TIni &Ini, const QString &Name) { WriteCommand(s, Ini, Name, s.BuPostCmd.Command); }),
    Key("PostWait", [](auto &s) -> auto & { return s.BuPostCmd.Wait; }, 0),
    Key("PostConditions", [](auto &s) -> auto & { return s.BuPostCmd.ErrorLevel; }, 1),
    Key("ClearDest", [](auto &s) -> auto & { return s.ClearDest; }, false),
    Key("ArchBit", [](auto &s) -> auto & { return s.ResArchivCB; }, false),
    Key("UseArch", [](auto &s) -> auto & { return s.UseArchivCB; }, false),
    Key("OnlyArch", [](auto &s) -> auto & { return s.cbArchFile; }, false),
    Key("BackupCount", [](auto &s) -> auto & { return s.BackupCount; }, 1),
    // A date in its fixed form (a locale form in older files); a task that
    // never ran has none.
    Special("LastBackup",
        [](TSettings &s, const TIni &Ini, const QString &Name) {
            s.LastBackupTime = ReadIniDateTime(Ini, Global, Name, 0);
        },
        [](const TSettings &s, TIni &Ini, const QString &Name) {
            Ini.WriteString(Global, Name, s.LastBackupTime == 0 ? QString() : FormatStoredDateTime(s.LastBackupTime));
        },
        TKept::Always),
};

// ---- The two walks ---------------------------------------------------------------

template <typename T>
void ReadKey(const TPlainKey<T> &Key, TSettings &s, const TIni &Ini, const QString &Name)
{
    const T def = Key.DefaultOf ? Key.DefaultOf(s) : Key.Default;
    T &value = Key.Member.Mutable(s);
    if constexpr (std::is_same_v<T, bool>) {
        value = Ini.ReadBool(Global, Name, def);
    } else if constexpr (std::is_same_v<T, QString>) {
        value = Ini.ReadString(Global, Name, def);
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        value = Ini.ReadInt64(Global, Name, def);
    } else {
        const int v = Ini.ReadInteger(Global, Name, int(def));
        value = v >= Key.Min && v <= Key.Max ? static_cast<T>(v) : def;
    }
}

template <typename T>
void WriteKey(const TPlainKey<T> &Key, const TSettings &s, TIni &Ini, const QString &Name)
{
    const T &value = Key.Member.Const(s);
    if constexpr (std::is_same_v<T, bool>)
        Ini.WriteBool(Global, Name, value);
    else if constexpr (std::is_same_v<T, QString>)
        Ini.WriteString(Global, Name, value);
    else if constexpr (std::is_same_v<T, std::int64_t>)
        Ini.WriteInt64(Global, Name, value);
    else
        Ini.WriteInteger(Global, Name, int(value));
}

void ReadKey(const TSpecialKey &Key, TSettings &s, const TIni &Ini, const QString &Name)
{
    Key.Read(s, Ini, Name);
}

void WriteKey(const TSpecialKey &Key, const TSettings &s, TIni &Ini, const QString &Name)
{
    Key.Write(s, Ini, Name);
}

// The rules that tie keys together, once all are read.
void ApplyReadRules(TSettings &s)
{
    // A fixed password needs encryption and a password.
    s.cbFixPwd = s.cbFixPwd && s.cbEncrypt && !s.CryptPwd.isEmpty();
    // Skipped junctions are neither included nor followed.
    s.UseJunctions = s.UseJunctions && !s.IgnoreJunctions;
    s.FollowJunctions = s.FollowJunctions && !s.IgnoreJunctions;
    // Copies in place need a file suffix.
    if (s.SyncSec.DirMode == sdNone && s.SyncSec.FileSuffix.isEmpty())
        s.SyncSec.FileSuffix = ProgSettings.SecCopySettings.SyncSuffix;
    // The archive bit selects files only with one of its modes; zip methods
    // may still reset it.
    if (!s.ClearDest && !s.UseArchivCB) {
        s.cbArchFile = false;
        if (s.DestMode < FirstZipDestMode)
            s.ResArchivCB = false;
    }
    // Names are encrypted inside zip archives only.
    s.cbEncNames = s.cbEncNames && s.DestMode >= FirstZipDestMode;
}

} // namespace

void ReadGlobalKeys(TBuTaskSettings &Settings, const TUnicodeIniFile &Ini)
{
    for (const TGlobalKey &key : GlobalKeys)
        std::visit([&](const auto &kind) { ReadKey(kind, Settings, Ini, key.Name); }, key.Kind);
    ApplyReadRules(Settings);
}

void WriteGlobalKeys(const TBuTaskSettings &Settings, TUnicodeIniFile &Ini, bool WithFolders)
{
    for (const TGlobalKey &key : GlobalKeys) {
        if (WithFolders || key.Kept == TKept::Always)
            std::visit([&](const auto &kind) { WriteKey(kind, Settings, Ini, key.Name); }, key.Kind);
    }
}

bool IsGlobalKeyName(const QString &Name)
{
    // Older files kept the program information in [Global].
    static const QStringList older = {QStringLiteral("DirCount"), QStringLiteral("CompareExact"),
                                      QStringLiteral("CompareSize"), QStringLiteral("EncrypFilenames"),
                                      QStringLiteral("Program"), QStringLiteral("Version")};
    return older.contains(Name, Qt::CaseInsensitive)
           || std::any_of(std::begin(GlobalKeys), std::end(GlobalKeys),
                          [&](const TGlobalKey &Key) { return Key.Name.compare(Name, Qt::CaseInsensitive) == 0; });
}

QString ReadTaskNote(const TUnicodeIniFile &Ini)
{
    return HashToQuotes(Ini.ReadString(Global, QStringLiteral("Note"), QString()));
}

void WriteTaskNote(TUnicodeIniFile &Ini, const QString &TaskNote)
{
    Ini.WriteString(Global, QStringLiteral("Note"), QuotesToHash(TaskNote));
}
