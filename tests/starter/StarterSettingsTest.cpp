// The starter's settings file: where it lies, what is read, what a save
// keeps.
#include "core/settings/IniFileUtils.h"
#include "core/settings/IniSecrets.h"
#include "core/settings/MailData.h"
#include "starter/StarterCmdLine.h"
#include "starter/StarterSettings.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

namespace {


// Feeds hand-written settings files to the starter's reader and checks what arrives, what a save
// changes and what it leaves alone. WriteIni produces the file, ReadStarterSettings fills a
// TStarterSettings, WriteStarterSettings puts it back, and the result is then read both as plain
// ini keys and through the reader again. Further tests cover where the file lies, its permissions,
// the task list of a group and the command line. Tests that touch the disk each use a temporary
// folder of their own.
void WriteIni(const QString &Path, const QString &Text)
{
    // FF FE is the byte order mark of little-endian UTF-16. The length is given because the text
    // that follows is binary data as well.
    QByteArray data("\xFF\xFE", 2);
    const QString t = QString(Text).replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    // utf16() yields 16-bit units in the machine's byte order, which matches the mark on
    // little-endian machines; size() counts units, hence times 2 for bytes.
    data.append(reinterpret_cast<const char *>(t.utf16()), t.size() * 2);
    vxtest::WriteFile(Path, data);
}

TEST(StarterSettings, IniLocation)
{
    const QString app = QStringLiteral("/home/u/.config/Voskarex6/");
    struct Case
    {
        // An absolute path with a file extension names the file itself; without one it is a folder
        // and gets VxStarter.ini. A relative name lies below the application folder and receives
        // .ini unless it has an extension: "mine" becomes mine.ini, "mine.cfg" stays.
        const char *Option;
        const char *IniName;
        // Filled just for absolute options and ending in a slash; when it is empty, the settings
        // folder is the application's.
        const char *AIniPath;
    } cases[] = {
        {"", "/home/u/.config/Voskarex6/VxStarter.ini", ""},
        {"/data/cfg/", "/data/cfg/VxStarter.ini", "/data/cfg/"},
        {"/data/cfg", "/data/cfg/VxStarter.ini", "/data/cfg/"},
        {"/data/cfg/other.ini", "/data/cfg/other.ini", "/data/cfg/"},
        {"/data/x/../cfg/a.ini", "/data/cfg/a.ini", "/data/cfg/"},
        {"mine", "/home/u/.config/Voskarex6/mine.ini", ""},
        {"mine.cfg", "/home/u/.config/Voskarex6/mine.cfg", ""},
        {"sub/mine", "/home/u/.config/Voskarex6/sub/mine.ini", ""},
    };
    for (const Case &c : cases) {
        const TStarterIniPlace p = ResolveStarterIni(QString::fromUtf8(c.Option), app, QString());
        EXPECT_EQ(p.IniName, QString::fromUtf8(c.IniName)) << c.Option;
        EXPECT_EQ(p.AIniPath, QString::fromUtf8(c.AIniPath)) << c.Option;
        EXPECT_EQ(p.SettingsDir, p.AIniPath.isEmpty() ? app : p.AIniPath) << c.Option;
    }
}

TEST(StarterSettings, StoredSettingsFolder)
{
    QTemporaryDir tmp;
    const QString stored = tmp.filePath("stored");
    // The stored folder takes the place of the application folder when no option is given. It does
    // not exist yet, and resolving the place has to create it.
    const TStarterIniPlace p = ResolveStarterIni(QString(), tmp.filePath("app/"), stored);
    EXPECT_EQ(p.IniName, stored + "/VxStarter.ini");
    EXPECT_TRUE(QDir(stored).exists());
}

TEST(StarterSettings, ReadingKeepsWhatTheFileSays)
{
    QTemporaryDir tmp;
    const QString ini = tmp.filePath("VxStarter.ini");
    const QString present = tmp.filePath("a.buj");
    vxtest::WriteFile(present, "x");
    // This path is not created, and neither is its folder, as with a drive that is not connected.
    const QString away = tmp.filePath("media/gone.buj");
    // A leading # marks an unticked task. TaskFile02 is empty on purpose, Task01 leaves nearly
    // everything to the defaults, and Task05 lies beyond TaskCount.
    WriteIni(ini, QStringLiteral("[Config]\nLastTask=office\nTaskCount=2\n"
                                 "[Mail]\nSMTP=mail.example\nRecipients=\nEnabled=1\n"
                                 "[Task00]\nDescription=Daily\nCount=4\nTaskFile00=%1\nTaskFile01=#%2\n"
                                 "TaskFile02=\nTaskFile03=#%1\nPassword=not-base85!\nPasswordPrompt=0\n"
                                 "[Task01]\nStatusWindow=3\n"
                                 "[Task05]\nDescription=Stale\n")
                      .arg(present, away));
    TStarterSettings s;
    ReadStarterSettings(ini, true, s);
    ASSERT_EQ(s.Groups.size(), 2u);
    const TTaskProperties &g = *s.Groups[0];
    EXPECT_EQ(g.Desc, "Daily");
    // Four are announced, but the empty entry is dropped, so TaskFile03 moves up to index 2.
    ASSERT_EQ(g.TaskCount(), 3);
    EXPECT_EQ(g.TaskName(0), present);
    EXPECT_TRUE(g.IsChecked(0));
    // A task whose medium is away stays in its group, unticked as it was.
    EXPECT_EQ(g.TaskName(1), away);
    EXPECT_FALSE(g.IsChecked(1));
    // The same file as entry 0, yet with its own tick: duplicates are kept apart.
    EXPECT_FALSE(g.IsChecked(2));
    // A password that does not decode asks again.
    EXPECT_TRUE(g.Pwd.isEmpty());
    // The file says PasswordPrompt=0; the unreadable password overrides it.
    EXPECT_TRUE(g.PwdPrompt);
    // Without a Description the section name serves as the group's name.
    EXPECT_EQ(s.Groups[1]->Desc, "Task01");
    EXPECT_EQ(s.Groups[1]->Status, swWaitOnError);
    EXPECT_TRUE(s.Groups[1]->PlaySound);
    EXPECT_EQ(s.Groups[1]->Index, 1);
    // No recipients: no mail.
    EXPECT_FALSE(s.Mail.Enabled);
    // Sender and subject are not in the file, so these are the defaults.
    EXPECT_EQ(s.Mail.Sender, "VxStarter");
    EXPECT_EQ(s.Mail.Subject, "VxStarter error report");
    EXPECT_EQ(s.LastTask, "office");
    // No group is called "office", so the first one is taken; the next check shows that upper and
    // lower case do not matter, and an empty list gives -1.
    EXPECT_EQ(InitialTaskIndex(s.Groups, s.LastTask), 0);
    EXPECT_EQ(InitialTaskIndex(s.Groups, "task01"), 1);
    EXPECT_EQ(InitialTaskIndex({}, ""), -1);

    // Saving writes the groups back as read and leaves the stale section.
    s.Groups[1]->Pwd = QStringLiteral("pä\u20ACß x");
    // A password that fails to decode would switch this on again, so finding it off after the
    // second read confirms the round trip.
    s.Groups[1]->PwdPrompt = false;
    s.Mail.Password = QStringLiteral("mailpw");
    WriteStarterSettings(ini, s);
    // Looks at the raw keys, since reading through ReadStarterSettings could hide a mistake made
    // alike in writing and reading.
    const TUnicodeIniFile f = TUnicodeIniFile::CreateForRead(ini);
    EXPECT_EQ(f.Encoding(), TIniEncoding::Utf16LE);
    EXPECT_EQ(f.ReadString("Task05", "Description", ""), "Stale");
    EXPECT_EQ(f.ReadString("Task00", "TaskFile01", ""), "#" + away);
    // Was TaskFile03 before: the save numbers the tasks without gaps.
    EXPECT_EQ(f.ReadString("Task00", "TaskFile02", ""), "#" + present);
    EXPECT_EQ(f.ReadString("Task01", "Description", ""), "Task01");
    EXPECT_NE(f.ReadString("Task01", "Password", ""), "");
    EXPECT_FALSE(f.ReadString("Task01", "Password", "").contains("x"));
    EXPECT_FALSE(f.SectionExists("Global"));
    TStarterSettings again;
    // With false the last task is not taken over, while groups and mail still arrive.
    ReadStarterSettings(ini, false, again);
    EXPECT_EQ(again.Groups[1]->Pwd, QStringLiteral("pä\u20ACß x"));
    EXPECT_FALSE(again.Groups[1]->PwdPrompt);
    EXPECT_EQ(again.Mail.Password, "mailpw");
    EXPECT_TRUE(again.LastTask.isEmpty());
    EXPECT_EQ(again.Groups[0]->Tasks, s.Groups[0]->Tasks);
}

// The starter's [Mail] is the task's [Mail] with Enabled in place of the
// attachment keys: a stored section reads back as it was, a save writes the
// same keys in the same order with the same values, and a task's reader
// sees the same account.
TEST(StarterSettings, MailSectionStaysAsStored)
{
    QTemporaryDir tmp;
    const QString ini = tmp.filePath("VxStarter.ini");
    TMemIniFile pw{QString()};
    // Eight bytes, with E9 for é as in Latin-1. Such a byte before "k" is not valid UTF-8, so the
    // reader has to fall back to an 8-bit reading to return the é expected below.
    WriteIniPassword(pw, "Mail", "Password", QByteArray("s\xE9kret 1", 8));
    // The ini in memory serves to obtain the encoded password, which is then placed in the file
    // text.
    const QString stored = pw.ReadString("Mail", "Password", "");
    ASSERT_FALSE(stored.isEmpty());
    const QString section = QStringLiteral("[Mail]\nSMTP=smtp.example.org\nPort=587\nUsername=anna\nPassword=%1\n"
                                           "Sender=Backup Büro\nReplyTo=anna@example.org\n"
                                           "Recipients=a@example.org,b@example.org\nSubject=Fehler, Bericht\n"
                                           "UseTLS=2\nEnabled=1\n")
                                .arg(stored);
    // The Applications section is not part of what the test changes; the last check expects it to
    // survive the save.
    WriteIni(ini, QStringLiteral("[Config]\nTaskCount=0\n") + section + QStringLiteral("[Applications]\nApp0=/bin/x\n"));
    // Returns the section's lines as "key=value" in file order, so that order can be compared too.
    const auto keysOf = [](const QString &File) {
        const TUnicodeIniFile f = TUnicodeIniFile::CreateForRead(File);
        return f.ReadSectionValues("Mail");
    };
    const QStringList before = keysOf(ini);

    TStarterSettings s;
    ReadStarterSettings(ini, true, s);
    EXPECT_EQ(s.Mail.SMTP, "smtp.example.org");
    EXPECT_EQ(s.Mail.Port, 587);
    EXPECT_EQ(s.Mail.Username, "anna");
    EXPECT_EQ(s.Mail.Password, QStringLiteral("s\u00E9kret 1"));
    EXPECT_EQ(s.Mail.Sender, QStringLiteral("Backup Büro"));
    EXPECT_EQ(s.Mail.ReplyTo, "anna@example.org");
    EXPECT_EQ(s.Mail.Recipients, "a@example.org,b@example.org");
    EXPECT_EQ(s.Mail.Subject, "Fehler, Bericht");
    EXPECT_EQ(s.Mail.SecureMode, stRequired);
    EXPECT_TRUE(s.Mail.Enabled);

    // The task's reader takes the same account from it.
    TMailData task;
    ReadMailData(TUnicodeIniFile::CreateForRead(ini), "Mail", task);
    // Cast to the common base, so the comparison covers the shared account and leaves out fields
    // one side has alone, such as Enabled.
    EXPECT_EQ(static_cast<const TMailAccount &>(task), static_cast<const TMailAccount &>(s.Mail));

    WriteStarterSettings(ini, s);
    const QStringList after = keysOf(ini);
    // Has to stop the test on a mismatch, because the loop indexes both lists with the same i.
    ASSERT_EQ(after.size(), before.size()) << after.join('|').toStdString();
    for (int i = 0; i < before.size(); ++i) {
        // The part before the first equals sign, "Port" for "Port=587"; a value may contain
        // further ones.
        const QString key = before[i].section('=', 0, 0);
        EXPECT_EQ(after[i].section('=', 0, 0), key);
        // The password is encoded afresh; it must decode to the same.
        if (key != "Password") {
            EXPECT_EQ(after[i], before[i]);
        }
    }
    TStarterSettings again;
    ReadStarterSettings(ini, true, again);
    // Covers the password as well, which the loop above left out.
    EXPECT_EQ(again.Mail, s.Mail);
    EXPECT_EQ(TUnicodeIniFile::CreateForRead(ini).ReadString("Applications", "App0", ""), "/bin/x");
}

TEST(StarterSettings, CountsBeyondTheFileReadOnlyWhatIsThere)
{
    QTemporaryDir tmp;
    const QString ini = tmp.filePath("VxStarter.ini");
    // Both counts are far larger than the content. Task01 and Task02 are missing, so the reader
    // must pass over gaps and still reach Task03 without stepping through two billion numbers or
    // reserving room for them.
    WriteIni(ini, QStringLiteral("[Config]\nTaskCount=2000000000\n[Task00]\nCount=2147483647\nTaskFile00=/x.buj\n"
                                 "[Task03]\nDescription=Three\n"));
    TStarterSettings s;
    ReadStarterSettings(ini, true, s);
    ASSERT_EQ(s.Groups.size(), 2u);
    EXPECT_EQ(s.Groups[0]->TaskCount(), 1);
    // The group from Task03 sits at position 1, right behind Task00, because missing sections
    // leave no empty group.
    EXPECT_EQ(s.Groups[1]->Desc, "Three");
}

TEST(StarterSettings, WriteFailureKeepsTheFile)
{
    // Permission bits do not hold root back, so the save would succeed there. The helper deals
    // with that case, and when it returns true nothing is left to do here.
    if (vxtest::RanAsUnprivilegedUser())
        return;
    QTemporaryDir tmp;
    const QString dir = tmp.filePath("ro");
    QDir().mkpath(dir);
    const QString ini = dir + "/VxStarter.ini";
    WriteIni(ini, QStringLiteral("[Config]\nTaskCount=0\n"));
    const QByteArray before = vxtest::ReadFile(ini);
    // Without the write bit no file can be created, renamed or removed in the folder. The settings
    // file itself stays writable, so the expected exception shows that a save needs more than
    // overwriting it in place.
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner);
    TStarterSettings s;
    s.Groups.push_back(std::make_unique<TTaskProperties>("G"));
    EXPECT_ANY_THROW(WriteStarterSettings(ini, s));
    // Given back before the last check, so that QTemporaryDir can remove the folder at the end.
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(vxtest::ReadFile(ini), before);
}

TEST(StarterTaskProperties, Entries)
{
    TTaskProperties g("G");
    // A "|" in the path must not be taken for a separator. The return value is the index of the
    // new entry.
    EXPECT_EQ(g.AddTask("/a|b.buj", true), 0);
    EXPECT_EQ(g.AddTask("/c.buj", false), 1);
    EXPECT_EQ(g.TaskName(0), "/a|b.buj");
    EXPECT_TRUE(g.IsChecked(0));
    EXPECT_FALSE(g.IsChecked(1));
    g.SetChecked(1, true);
    EXPECT_TRUE(g.IsChecked(1));
    g.RemoveTask(0);
    // Removal moves later entries up, so "/c.buj" now has index 0.
    EXPECT_EQ(g.TaskName(0), "/c.buj");
    // An index beyond the list counts as not ticked and is no error.
    EXPECT_FALSE(g.IsChecked(5));
    g.Status = 4;
    // Empties the task list and restores the default status and delay, but the group keeps its
    // name.
    g.Reset();
    EXPECT_EQ(g.Status, 1);
    EXPECT_EQ(g.Delay, 5);
    EXPECT_EQ(g.TaskCount(), 0);
    EXPECT_EQ(g.Desc, "G");
}

TEST(StarterCmdLine, Options)
{
    struct Case
    {
        // The words after the program name, which is not included.
        QStringList Args;
        TStarterOptions Expected;
    };
    // Starts from default options and applies the row's change, so the comparison also catches a
    // field that was set by accident.
    auto opts = [](auto Fill) {
        TStarterOptions o;
        Fill(o);
        return o;
    };
    // Values may be shortened, and the length can matter: "-e:lo" means shutdown with a locked
    // screen, "-e:log" means log off. One or two dashes are equal, unknown values such as
    // "-end:xyz" change nothing, and a lone "-" is ignored. After "--" each word is a group name,
    // even "-force".
    const Case cases[] = {
        {{"-f"}, opts([](TStarterOptions &o) { o.Force = true; })},
        {{"--force", "Daily", "Office"}, opts([](TStarterOptions &o) { o.Force = true; o.Groups = {"Daily", "Office"}; })},
        {{"-p"}, opts([](TStarterOptions &o) { o.ActPrompt = true; })},
        {{"-l"}, opts([](TStarterOptions &o) { o.LockScreen = true; })},
        {{"-e:lo"}, opts([](TStarterOptions &o) { o.LogOffMode = dmShutdown; o.LockScreen = true; })},
        {{"-e:log"}, opts([](TStarterOptions &o) { o.LogOffMode = dmLogOff; })},
        {{"-end:r"}, opts([](TStarterOptions &o) { o.LogOffMode = dmRestart; })},
        {{"-end:p"}, opts([](TStarterOptions &o) { o.LogOffMode = dmPowerOff; })},
        {{"-end:sh"}, opts([](TStarterOptions &o) { o.LogOffMode = dmShutdown; })},
        {{"-end:xyz", "-end"}, opts([](TStarterOptions &) {})},
        {{"-logmode"}, opts([](TStarterOptions &) {})},
        {{"-logmode:0"}, opts([](TStarterOptions &) {})},
        {{"-logmode:1"}, opts([](TStarterOptions &o) { o.WriteLog = true; })},
        {{"-logmode:yes"}, opts([](TStarterOptions &o) { o.WriteLog = true; })},
        {{"-su:h"}, opts([](TStarterOptions &o) { o.SuspendMode = TSuspendMode::smHibernate; })},
        {{"-suspend:s"}, opts([](TStarterOptions &o) { o.SuspendMode = TSuspendMode::smStandby; })},
        {{"-t", "-d"}, opts([](TStarterOptions &o) { o.TermProgs = true; o.Dark = true; })},
        {{"-ini:/x/y/"}, opts([](TStarterOptions &o) { o.HasIni = true; o.IniPath = "/x/y/"; })},
        {{"-lang:de", "-nosound", "-"}, opts([](TStarterOptions &) {})},
        {{"--", "-force"}, opts([](TStarterOptions &o) { o.Groups = {"-force"}; })},
        {{"/path/group"}, opts([](TStarterOptions &o) { o.Groups = {"/path/group"}; })},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ParseStarterCommandLine(c.Args), c.Expected) << c.Args.join(' ').toStdString();
    // An option may stand between group names; the names keep their order and are joined with
    // commas.
    EXPECT_EQ(ParseStarterCommandLine({"A", "-f", "B"}).ConfigList(), "A,B");
}

} // namespace

// An account password of a group (what su is given) or the mail password
// makes the settings file its owner's alone; without one it keeps its mode.
TEST(StarterSettings, AFileWithAPasswordIsTheOwnersAlone)
{
    QTemporaryDir tmp;
    const QString ini = tmp.filePath("VxStarter.ini");
    // Mode 0644: readable by everyone, writable by the owner.
    const mode_t open = S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH;
    const auto modeOf = [&] {
        struct stat st{};
        EXPECT_EQ(::stat(QFile::encodeName(ini).constData(), &st), 0);
        // st_mode also carries the file type, which is masked out so that the permissions compare
        // directly.
        return st.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO);
    };
    const std::pair<const char *, std::function<void(TStarterSettings &)>> cases[] = {
        {"none", [](TStarterSettings &) {}},
        {"account", [](TStarterSettings &s) { s.Groups.front()->User = "backup";
             s.Groups.front()->Pwd = "su secret"; }},
        {"mail", [](TStarterSettings &s) { s.Mail.Password = "smtp secret"; }},
    };
    for (const auto &[name, set] : cases) {
        SCOPED_TRACE(name);
        // Every round starts from a fresh text and an explicit mode. The round before may have
        // narrowed the permissions, and the umask affects new files, so neither can be relied on
        // here.
        WriteIni(ini, QStringLiteral("[Config]\nTaskCount=0\n"));
        ASSERT_EQ(::chmod(QFile::encodeName(ini).constData(), open), 0);
        TStarterSettings s;
        // The account case writes to the first group, so one has to exist before the change is
        // applied.
        s.Groups.push_back(std::make_unique<TTaskProperties>("G"));
        set(s);
        WriteStarterSettings(ini, s);
        // Expects 0644 to stay when there is no password and 0600 as soon as either kind is
        // stored.
        EXPECT_EQ(modeOf(), std::string(name) == "none" ? open : mode_t(S_IRUSR | S_IWUSR));
    }
}
