/*
 * Finds the starter's ini file and moves a TStarterSettings between it and memory.
 * ResolveStarterIni decides the path, ReadStarterSettings fills the record from that file and
 * WriteStarterSettings stores it again, both through the same section and key names. A group's
 * identity in the file is its position in the list, so the numbering follows the list at each
 * write. FindGroup and InitialTaskIndex then look groups up by their description, not by section
 * number.
 */
#include "starter/StarterSettings.h"

#include "core/settings/IniFileUtils.h"
#include "core/settings/IniSecrets.h"
#include "core/settings/Placeholders.h"
#include "core/settings/VxUtils.h"
#include "core/sys/InitProg.h"
#include "core/text/AnsiStrings.h"
#include "core/text/Translate.h"

#include <QDir>
#include <QFileInfo>

namespace {
const QString SecConfig = QStringLiteral("Config");
const QString SecMail = QStringLiteral("Mail");

// An empty folder stays empty: adding the slash would turn "no folder" into the root folder "/".
QString WithSlash(const QString &Dir)
{
    return Dir.isEmpty() || Dir.endsWith(u'/') ? Dir : Dir + u'/';
}

// Looked up at each call, because a constant at file level would be set before main() and so
// before a translation can be loaded.
QString DefaultSubject()
{
    return Tr(N_("VxStarter error report"));
}

// The record is reset first, so values of an earlier read, WriteLog among them, do not survive in
// M.
void ReadMail(const TMemIniFile &Ini, TStarterMailData &M)
{
    DefaultValues(M);
    ReadMailAccount(Ini, SecMail, M, QStringLiteral("VxStarter"), DefaultSubject());
    // The stored flag alone is not enough: Enabled=1 with an empty server reads as false, and the
    // next WriteStarterSettings then stores false.
    M.Enabled = Ini.ReadBool(SecMail, QStringLiteral("Enabled"), false) && !M.SMTP.isEmpty() && !M.Recipients.isEmpty();
}
} // namespace

// A fresh record brings the member initialisers of the struct, so a field added there is reset
// without a change here.
void DefaultValues(TStarterMailData &Mail)
{
    Mail = TStarterMailData();
}

// Three cases: no option gives the file in the settings folder, an absolute option replaces that
// folder, a relative one changes only the file name.
TStarterIniPlace ResolveStarterIni(const QString &IniOption, const QString &AppPath,
                                   const QString &RegistryIniPath)
{
    TStarterIniPlace P;
    const QString app = WithSlash(AppPath);
    P.SettingsDir = RegistryIniPath.isEmpty() ? app : WithSlash(ForceDirOrDefault(RegistryIniPath, app));
    if (!IniOption.isEmpty()) {
        const QString path = ExpandPathPlaceholders(IniOption);
        // Must be tested before cleanPath, which drops the trailing "/" that marks a folder.
        const bool folder = path.endsWith(u'/');
        if (QDir::isAbsolutePath(path)) {
            QString full = QDir::cleanPath(path);
            // "/cfg/vx" and "/cfg/vx/" both give "/cfg/vx/VxStarter.ini" with AIniPath "/cfg/vx/".
            // "/cfg/vx.d" has a suffix and is taken as a file; with a slash at its end it is a
            // folder.
            if (folder || QFileInfo(full).suffix().isEmpty())
                full = WithSlash(full) + StarterIniFileName;
            P.IniName = full;
            P.AIniPath = WithSlash(QFileInfo(full).path());
        } else {
            // With AppPath "/a", "sub/x" becomes "/a/sub/x.ini" and "sub/" becomes
            // "/a/sub/VxStarter.ini". Unlike the absolute case, a missing extension here means a
            // file, not a folder.
            QString full = QDir::cleanPath(app + path);
            if (folder)
                full = WithSlash(full) + StarterIniFileName;
            else if (QFileInfo(full).suffix().isEmpty())
                full += QStringLiteral(".ini");
            P.IniName = full;
        }
    } else
        P.IniName = P.SettingsDir + StarterIniFileName;
    // Only an absolute option sets AIniPath, so only that one overrules the stored folder chosen
    // above.
    if (!P.AIniPath.isEmpty())
        P.SettingsDir = P.AIniPath;
    return P;
}

// Two digits are the least width, not a limit. The reader finds sections by this name, so another
// padding would leave the groups of existing files unread.
QString GroupSectionName(int Index)
{
    return QStringLiteral("Task%1").arg(Index, 2, 10, QLatin1Char('0'));
}

QString TaskFileKeyName(int Index)
{
    return QStringLiteral("TaskFile%1").arg(Index, 2, 10, QLatin1Char('0'));
}

// Without ReadLastTask, S.LastTask keeps the caller's value, and the default for LastDir is
// derived from that.
void ReadStarterSettings(const QString &IniName, bool ReadLastTask, TStarterSettings &S)
{
    const TUnicodeIniFile Ini = TUnicodeIniFile::CreateForRead(IniName);
    // Presence is tested, not the value, because 0 is a valid position and also the default of the
    // reads below.
    S.HasPos = Ini.ValueExists(SecConfig, QStringLiteral("Top")) && Ini.ValueExists(SecConfig, QStringLiteral("Left"));
    S.Top = Ini.ReadInteger(SecConfig, QStringLiteral("Top"), 0);
    S.Left = Ini.ReadInteger(SecConfig, QStringLiteral("Left"), 0);
    S.Height = Ini.ReadInteger(SecConfig, QStringLiteral("Height"), 0);
    S.Width = Ini.ReadInteger(SecConfig, QStringLiteral("Width"), 0);
    ReadMail(Ini, S.Mail);
    if (ReadLastTask)
        S.LastTask = Ini.ReadString(SecConfig, QStringLiteral("LastTask"), QString());
    S.LastDir = Ini.ReadString(SecConfig, QStringLiteral("LastDir"), QFileInfo(S.LastTask).path());
    // A LastTask without a slash, such as "daily", has the path ".", which counts as no folder.
    if (S.LastDir == QLatin1String("."))
        S.LastDir.clear();
    const int count = Ini.ReadInteger(SecConfig, QStringLiteral("TaskCount"), 0);
    S.Groups.clear();
    for (int i : NumberedNames(Ini.ReadSections(), count, GroupSectionName)) {
        const QString sec = GroupSectionName(i);
        auto g = std::make_unique<TTaskProperties>(Ini.ReadString(sec, QStringLiteral("Description"), sec));
        g->AltLogDir = Ini.ReadString(sec, QStringLiteral("LogDirectory"), QString());
        g->User = Ini.ReadString(sec, QStringLiteral("Username"), QString());
        // Account passwords are kept as UTF-8: they reach su's terminal as
        // typed. The mail password keeps the main program's Windows-1252.
        g->Pwd = QString::fromUtf8(ReadIniPassword(Ini, sec, QStringLiteral("Password")));
        // Without a stored password the group has to ask, whatever the file says.
        g->PwdPrompt = Ini.ReadBool(sec, QStringLiteral("PasswordPrompt"), true) || g->Pwd.isEmpty();
        g->NoSplash = Ini.ReadBool(sec, QStringLiteral("NoSplash"), false);
        g->PlaySound = Ini.ReadBool(sec, QStringLiteral("PlaySound"), true);
        g->ParProc = Ini.ReadBool(sec, QStringLiteral("Parallel"), false);
        g->RunAs = Ini.ReadBool(sec, QStringLiteral("RunAs"), false);
        g->StartDelay = Ini.ReadInteger(sec, QStringLiteral("StartDelay"), 0);
        g->Delay = Ini.ReadInteger(sec, QStringLiteral("WaitTime"), 5);
        // A number outside the enum, such as 7, falls back to swClose, so later code meets only
        // known modes.
        g->Status = Ini.ReadInteger(sec, QStringLiteral("StatusWindow"), swClose);
        if (g->Status < swNone || g->Status > swOnlyErrors)
            g->Status = swClose;
        const int n = Ini.ReadInteger(sec, QStringLiteral("Count"), 0);
        for (int k : NumberedNames(Ini.ReadSection(sec), n, TaskFileKeyName)) {
            QString v = Ini.ReadString(sec, TaskFileKeyName(k), QString());
            if (v.isEmpty())
                continue;
            // A leading "#" marks an entry that is not ticked: "#/t/a.buj" gives "/t/a.buj"
            // unticked. A lone "#" leaves no path and is dropped.
            const bool ticked = !v.startsWith(u'#');
            if (!ticked)
                v.remove(0, 1);
            if (!v.isEmpty())
                g->AddTask(v, ticked);
        }
        // The position in the list, not the section number: with [Task01] absent, [Task02] gets
        // Index 1 and is written as [Task01] next time.
        g->Index = int(S.Groups.size());
        S.Groups.push_back(std::move(g));
    }
}

void WriteStarterSettings(const QString &IniName, const TStarterSettings &S)
{
    TUnicodeIniFile Ini = TUnicodeIniFile::CreateForWrite(IniName, false);
    Ini.EraseSection(QStringLiteral("Global"));
    Ini.WriteProgramInfo(QStringLiteral("Program"), ProgramName);
    Ini.WriteProgramInfo(QStringLiteral("Version"), GetBuildVersion());
    Ini.WriteInteger(SecConfig, QStringLiteral("Top"), S.Top);
    Ini.WriteInteger(SecConfig, QStringLiteral("Left"), S.Left);
    Ini.WriteInteger(SecConfig, QStringLiteral("Height"), S.Height);
    Ini.WriteInteger(SecConfig, QStringLiteral("Width"), S.Width);
    // Erased first, so keys that WriteMailAccount does not write again cannot linger.
    Ini.EraseSection(SecMail);
    WriteMailAccount(Ini, SecMail, S.Mail);
    Ini.WriteBool(SecMail, QStringLiteral("Enabled"), S.Mail.Enabled);
    Ini.WriteString(SecConfig, QStringLiteral("LastTask"), S.LastTask);
    Ini.WriteString(SecConfig, QStringLiteral("LastDir"), S.LastDir);
    // The reader's upper bound: after going from three groups to two, [Task02] stays in the file
    // but is ignored.
    Ini.WriteInteger(SecConfig, QStringLiteral("TaskCount"), int(S.Groups.size()));
    for (int i = 0; i < int(S.Groups.size()); ++i) {
        const TTaskProperties &g = *S.Groups[i];
        const QString sec = GroupSectionName(i);
        // Clears TaskFileNN keys left from a longer task list.
        Ini.EraseSection(sec);
        Ini.WriteString(sec, QStringLiteral("Description"), g.Desc.isEmpty() ? sec : g.Desc);
        Ini.WriteString(sec, QStringLiteral("LogDirectory"), g.AltLogDir);
        Ini.WriteString(sec, QStringLiteral("Username"), g.User);
        WriteIniPassword(Ini, sec, QStringLiteral("Password"), g.Pwd.toUtf8());
        Ini.WriteBool(sec, QStringLiteral("PasswordPrompt"), g.PwdPrompt || g.Pwd.isEmpty());
        Ini.WriteBool(sec, QStringLiteral("NoSplash"), g.NoSplash);
        Ini.WriteBool(sec, QStringLiteral("PlaySound"), g.PlaySound);
        Ini.WriteBool(sec, QStringLiteral("Parallel"), g.ParProc);
        Ini.WriteBool(sec, QStringLiteral("RunAs"), g.RunAs);
        Ini.WriteInteger(sec, QStringLiteral("StartDelay"), g.StartDelay);
        Ini.WriteInteger(sec, QStringLiteral("WaitTime"), g.Delay);
        Ini.WriteInteger(sec, QStringLiteral("StatusWindow"), g.Status);
        Ini.WriteInteger(sec, QStringLiteral("Count"), g.TaskCount());
        for (int k = 0; k < g.TaskCount(); ++k)
            Ini.WriteString(sec, TaskFileKeyName(k), (g.IsChecked(k) ? QString() : QStringLiteral("#")) + g.TaskName(k));
    }
    // The changes go to the file only here, so an exception further up leaves it untouched.
    Ini.UpdateFile();
}

// With equal descriptions the first group wins.
int FindGroup(const TGroupList &Groups, const QString &Name)
{
    for (int i = 0; i < int(Groups.size()); ++i)
        if (Groups[i]->Desc.compare(Name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int InitialTaskIndex(const TGroupList &Groups, const QString &LastTask)
{
    // An empty name is kept from the search, where it would match a group with an empty
    // description.
    const int i = LastTask.isEmpty() ? -1 : FindGroup(Groups, LastTask);
    if (i >= 0)
        return i;
    return Groups.empty() ? -1 : 0;
}
