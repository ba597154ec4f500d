// The scheduler connection, its folders and registered tasks over the store
// in a private configuration folder and the recording service manager.
#include "platform/WinTaskScheduler.h"

#include "core/sys/WinApiUtils.h"
#include "core/text/SystemErrors.h"
#include "platform/DesktopLinks.h"
#include "platform/EventLog.h"
#include "platform/TaskStore.h"
#include "tests/platform/support/PrivateScheduler.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QMap>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Turns a local date and time into a TDateTime. The time of day goes in as milliseconds: 8:30
// gives (8 * 60 + 30) * 60000 = 30600000.
TDateTime At(int Y, int M, int D, int H = 0, int N = 0)
{
    TDateTime t = 0;
    EXPECT_TRUE(EncodeDateTime(QDate(Y, M, D), (H * 60 + N) * 60000LL, t));
    return t;
}

// A local time as the manager's realtime microseconds.
std::uint64_t Usec(TDateTime T)
{
    const QDateTime d = DateTimeToQDateTime(T);
    // Date and time are put together again as Qt::LocalTime, so the epoch value follows the zone
    // of the machine. The factor 1000 makes microseconds of milliseconds.
    return std::uint64_t(QDateTime(d.date(), d.time(), Qt::LocalTime).toMSecsSinceEpoch()) * 1000;
}

// A minimal definition without triggers, which the caller adds. Two settings keep the recorded
// calls and unit lists short: ltToken leaves lingering alone, and a task that does not stop on
// batteries needs no watcher unit.
std::unique_ptr<TWinTask> NewTask()
{
    auto task = std::make_unique<TWinTask>();
    TWinTaskAction *a = task->NewAction(taExec);
    a->SetPath("/opt/vx/Voskarex");
    a->SetArguments("-force job.buj");
    task->SetLogonType(ltToken);
    task->Settings().SetStopOnBatteries(false);
    return task;
}

// Days is a bit mask with Sunday as bit 0: 0x02 is Monday, 0x20 is Friday and 0x7F the whole week.
// The start date, 2 March 2026, is a Monday.
TWinTaskTrigger *Weekly(TWinTask &Task, int Days, int Hour)
{
    TWinTaskTrigger *t = Task.NewTrigger(ttWeekly);
    t->SetStartTime(At(2026, 3, 2, Hour));
    t->SetDaysOfWeek(Days);
    t->SetWeeksInterval(1);
    return t;
}

class WinTaskSchedulerTest : public ::testing::Test
{
protected:
    // Declared ahead of the two references below, which are bound to its members.
    vxtest::TPrivateScheduler Private;
    QTemporaryDir &Home = Private.Home;
    std::shared_ptr<TRecordingSchedulerService> &Service = Private.Service;

    void SetUp() override { ASSERT_TRUE(Home.isValid()); }

    QString Store() const { return Private.Store(); }
    QString Units() const { return Private.Units(); }
    QString Autostart() const { return Private.Autostart(); }

    // ASSERT macros cannot be used in a function that returns a value, so a failed connection is
    // recorded here and the pointer is handed back as it is.
    std::unique_ptr<TWinTaskScheduler> Connect()
    {
        std::unique_ptr<TWinTaskScheduler> s;
        EXPECT_EQ(CreateTaskScheduler(s), 0u);
        return s;
    }
    // Returns sorted names with hidden files included, so that a leftover such as ".lock" shows
    // up. A folder that does not exist gives an empty list, which lets tests compare before
    // anything was written.
    static QStringList Files(const QString &Dir)
    {
        return QDir(Dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
};

TEST_F(WinTaskSchedulerTest, ConnectionAnswersOnlyWithAManager)
{
    Service->Running = false;
    std::unique_ptr<TWinTaskScheduler> none;
    EXPECT_EQ(CreateTaskScheduler(none), SCHED_E_SERVICE_NOT_RUNNING);
    // On failure the caller's pointer stays null, so it can be tested in place of the code.
    EXPECT_EQ(none, nullptr);
    EXPECT_FALSE(TWinTaskScheduler::IsRunning());

    Service->Running = true;
    auto first = Connect();
    auto second = Connect();
    ASSERT_TRUE(first && second);
    ASSERT_NE(second->TaskFolder(), nullptr);
    // The root folder has an empty name; its path alone is the backslash.
    EXPECT_EQ(second->TaskFolder()->FolderName(), "");
    EXPECT_EQ(second->TaskFolder()->FolderPath(), "\\");
    EXPECT_EQ(second->TaskFolder()->NumberOfTasks(), 0);

    // The store is read without a manager.
    TWinTaskScheduler offline(Service);
    Service->Running = false;
    EXPECT_EQ(offline.Init(), 0u);
}

TEST_F(WinTaskSchedulerTest, RegisteringWritesDefinitionAndUnitsAndStartsTimers)
{
    auto s = Connect();
    auto task = NewTask();
    Weekly(*task, 0x02, 8);  // Monday 08:00
    Weekly(*task, 0x20, 18); // Friday 18:00
    // Forgets the calls made so far, so that the list checked below belongs to the registration.
    Service->ClearCalls();
    // RegisterTask returns the place of the task in its folder, or -1 on failure with the reason
    // in ErrorCode and ErrorMessage. The first task gets 0.
    ASSERT_EQ(s->TaskFolder()->RegisterTask("Backup-Daily", task.get(), "", "secret"), 0)
        << s->TaskFolder()->ErrorMessage().toStdString();

    // A hyphen inside a task name is escaped as \x2d, because plain hyphens separate the prefix,
    // the folder, the task and the trigger suffix.
    const QString b = "voskara-Backup\\x2dDaily";
    // Each of the two triggers has a timer with a service of its own. The service without a suffix
    // has no timer; it is the one Run starts.
    EXPECT_EQ(Files(Units()), (QStringList{b + "-t0.service", b + "-t0.timer", b + "-t1.service", b + "-t1.timer",
                                           b + ".service"}));
    EXPECT_EQ(Files(Store()), QStringList{"Backup-Daily.xml"});
    // The password goes in with the registration but must never reach the definition on disk.
    EXPECT_FALSE(vxtest::ReadFile(Store() + "/Backup-Daily.xml").contains("secret"));
    const QStringList calls = Service->Calls();
    EXPECT_TRUE(calls.contains("reload"));
    EXPECT_TRUE(calls.contains("enable " + b + "-t0.timer " + b + "-t1.timer"));
    EXPECT_TRUE(calls.contains("start " + b + "-t0.timer"));
    EXPECT_TRUE(calls.contains("start " + b + "-t1.timer"));
    EXPECT_FALSE(calls.join('\n').contains("linger"));
    // The manager has to reread its unit files before it can enable new ones, so the order of
    // these two calls matters and not just their presence.
    EXPECT_GT(calls.indexOf("enable " + b + "-t0.timer " + b + "-t1.timer"), calls.indexOf("reload"));
    // The mark of the last pass is kept per unit name and trigger number. Registering sets it;
    // removing the trigger or the task brings it back to 0, as checked further down.
    EXPECT_GT(ReadLastPass(b, 0), 0);

    TWinRegisteredTask *r = s->TaskFolder()->GetTask(0);
    EXPECT_EQ(r->Path(), "\\Backup-Daily");
    EXPECT_EQ(r->Status(), tsReady);
    EXPECT_EQ(r->Xml(), QString::fromUtf8(vxtest::ReadFile(Store() + "/Backup-Daily.xml")));

    // Trigger 0 removed: the old t1 becomes t0, and no t1 is left behind.
    const QByteArray oldT1 = vxtest::ReadFile(Units() + "/" + b + "-t1.timer");
    task->DeleteTrigger(0);
    ASSERT_EQ(s->TaskFolder()->RegisterTask("backup-daily", task.get(), "", ""), 0);
    EXPECT_EQ(Files(Units()), (QStringList{b + "-t0.service", b + "-t0.timer", b + ".service"}));
    // File suffixes count from 0 but the text inside counts from 1, so moving t1 to t0 also turns
    // "schedule 2" into "schedule 1". Apart from that the timer must stay the same byte for byte.
    EXPECT_EQ(vxtest::ReadFile(Units() + "/" + b + "-t0.timer"), QByteArray(oldT1).replace("-t1", "-t0").replace("schedule 2", "schedule 1"));
    EXPECT_EQ(Files(Store()), QStringList{"Backup-Daily.xml"});
    EXPECT_EQ(s->TaskFolder()->GetTask(0)->TaskName(), "Backup-Daily");
    EXPECT_EQ(ReadLastPass(b, 1), 0);

    // Deleting ignores case too, and has to clear the units, the definition and the last-pass mark
    // together.
    ASSERT_TRUE(s->TaskFolder()->DeleteTask("BACKUP-daily")) << s->TaskFolder()->ErrorMessage().toStdString();
    EXPECT_EQ(Files(Units()), QStringList());
    EXPECT_EQ(Files(Store()), QStringList());
    EXPECT_EQ(ReadLastPass(b, 0), 0);
    EXPECT_EQ(s->TaskFolder()->NumberOfTasks(), 0);
}

TEST_F(WinTaskSchedulerTest, TasksAreListedInNameOrderAndFoundIgnoringCase)
{
    auto s = Connect();
    auto task = NewTask();
    Weekly(*task, 0x02, 8);
    // The place returned depends on which names are already there, so only a failure is ruled out
    // here.
    for (const char *name : {"charlie", "Alpha", "bravo"})
        ASSERT_GE(s->TaskFolder()->RegisterTask(name, task.get(), "", ""), 0);
    TWinTaskFolder *f = s->TaskFolder();
    ASSERT_EQ(f->NumberOfTasks(), 3);
    EXPECT_EQ(f->GetTask(0)->TaskName(), "Alpha");
    EXPECT_EQ(f->GetTask(2)->TaskName(), "charlie");
    EXPECT_EQ(f->IndexOfTask("BRAVO"), 1);
    EXPECT_EQ(f->IndexOfTask("delta"), -1);
    // An index equal to the count throws, whereas an unknown name merely gives -1.
    EXPECT_THROW(f->GetTask(3), ETaskSchedulerError);
    // Replacing under another spelling keeps the first one and its place.
    EXPECT_EQ(f->RegisterTask("ALPHA", task.get(), "", ""), 0);
    EXPECT_EQ(s->TaskFolder()->GetTask(0)->TaskName(), "Alpha");
    EXPECT_EQ(s->TaskFolder()->NumberOfTasks(), 3);
}

TEST_F(WinTaskSchedulerTest, AccountsAndLingering)
{
    auto s = Connect();
    auto task = NewTask();
    Weekly(*task, 0x02, 8);
    TWinTaskFolder *f = s->TaskFolder();

    Service->ClearCalls();
    task->SetLogonType(ltToken);
    ASSERT_GE(f->RegisterTask("t", task.get(), "someone", "pw"), 0); // ltToken sends no user
    EXPECT_FALSE(Service->Calls().join('\n').contains("linger"));

    task->SetLogonType(ltPassword);
    const QString own = GetDomainUserName();
    // With ltPassword the user's own account is accepted as an empty name, in full, or as the part
    // after the backslash. Without a backslash lastIndexOf gives -1, so mid(0) is the whole name.
    for (const QString &user : {QString(), own, own.mid(own.lastIndexOf('\\') + 1)}) {
        Service->ClearCalls();
        ASSERT_GE(f->RegisterTask("t", task.get(), user, "pw"), 0) << user.toStdString();
        EXPECT_TRUE(Service->Calls().contains("linger true interactive"));
    }

    Service->ClearCalls();
    EXPECT_EQ(f->RegisterTask("t", task.get(), "HOST\\somebody-else", "pw"), -1);
    // The low 16 bits of such a code hold the system error: 0x80070005 & 0xFFFF is 5.
    EXPECT_EQ(f->ErrorCode() & 0xFFFF, ERROR_NONE_MAPPED);
    // Another account is turned down before the manager is asked for anything.
    EXPECT_EQ(Service->Calls(), QStringList());

    const QByteArray before = vxtest::ReadFile(Store() + "/t.xml");
    // Failures maps an operation to the code and message it answers with until the entry is
    // cleared. Here the code is replaced by ERROR_ACCOUNT_RESTRICTION, while the message reaches
    // the caller unchanged.
    Service->Failures["linger"] = {0x80070005, "Access denied by policy"};
    task->SetDescription("changed");
    EXPECT_EQ(f->RegisterTask("t", task.get(), "", "pw"), -1);
    EXPECT_EQ(f->ErrorCode() & 0xFFFF, ERROR_ACCOUNT_RESTRICTION);
    EXPECT_EQ(f->ErrorMessage(), "Access denied by policy");
    // The changed description must not have been saved, since the task could not run as asked.
    EXPECT_EQ(vxtest::ReadFile(Store() + "/t.xml"), before);
}

// Lingering goes off with the last task that runs without a session, and
// only when a task switched it on.
TEST_F(WinTaskSchedulerTest, LingeringEndsWithTheLastTaskThatNeededIt)
{
    auto s = Connect();
    TWinTaskFolder *f = s->TaskFolder();
    auto task = NewTask();
    Weekly(*task, 0x02, 8);
    // Reads the recorder anew at each use, so it shows the calls since the last ClearCalls.
    const auto lingerCalls = [&] { return Service->Calls().filter("linger"); };

    task->SetLogonType(ltPassword);
    ASSERT_GE(f->RegisterTask("t", task.get(), "", "pw"), 0);
    ASSERT_GE(f->RegisterTask("u", task.get(), "", "pw"), 0);
    EXPECT_TRUE(Service->Linger);
    Service->ClearCalls();
    task->SetLogonType(ltToken);
    ASSERT_GE(f->RegisterTask("t", task.get(), "", ""), 0); // "u" still needs it
    EXPECT_EQ(lingerCalls(), QStringList());
    // "t" was changed to a session task above, so "u" is the last one that needs lingering.
    ASSERT_TRUE(f->DeleteTask("u"));
    EXPECT_EQ(lingerCalls(), QStringList{"linger false"});
    EXPECT_FALSE(Service->Linger);

    // Changed to a task of the session: off at once.
    task->SetLogonType(ltPassword);
    ASSERT_GE(f->RegisterTask("t", task.get(), "", "pw"), 0);
    Service->ClearCalls();
    task->SetLogonType(ltToken);
    ASSERT_GE(f->RegisterTask("t", task.get(), "", ""), 0);
    EXPECT_EQ(lingerCalls(), QStringList{"linger false"});

    // Lingering the user had before stays.
    Service->Linger = true;
    task->SetLogonType(ltPassword);
    ASSERT_GE(f->RegisterTask("v", task.get(), "", "pw"), 0);
    Service->ClearCalls();
    ASSERT_TRUE(f->DeleteTask("v"));
    ASSERT_TRUE(f->DeleteTask("t"));
    EXPECT_EQ(lingerCalls(), QStringList());
    EXPECT_TRUE(Service->Linger);
}

TEST_F(WinTaskSchedulerTest, AFailedStepPutsEverythingBack)
{
    auto s = Connect();
    auto task = NewTask();
    Weekly(*task, 0x02, 8);
    TWinTaskTrigger *logon = task->NewTrigger(ttLogon);
    logon->SetLogonUserId(GetDomainUserName());
    ASSERT_EQ(s->TaskFolder()->RegisterTask("Job", task.get(), "", ""), 0) << s->TaskFolder()->ErrorMessage().toStdString();
    const QString b = "voskara-Job";
    // The logon trigger is number 1 and gets an autostart entry; the weekly trigger, number 0,
    // gets none.
    ASSERT_EQ(Files(Autostart()), QStringList{b + "-t1.desktop"});

    // The entry starts the logon timer.
    TShellLinkData link;
    ASSERT_EQ(GetDesktopLinks()->Read(Autostart() + "/" + b + "-t1.desktop", link), S_OK);
    EXPECT_EQ(link.Target, "/usr/bin/systemctl");
    EXPECT_EQ(link.Args, "--user start " + b + "-t1.timer");

    // Collects name and content of the files in all three folders, so that added, missing and
    // changed files alike make the lists differ. Base64 keeps the comparison exact even for bytes
    // that are not valid text.
    const auto snapshot = [&] {
        QStringList all;
        for (const QString &dir : {Store(), Units(), Autostart()})
            for (const QString &f : Files(dir))
                all << f + "\n" + QString::fromUtf8(vxtest::ReadFile(dir + "/" + f).toBase64());
        return all;
    };
    const QStringList before = snapshot();

    // A second task in another shape, whose reload fails.
    auto other = NewTask();
    // The replacement has no logon trigger and runs on all seven days, so undoing it must bring
    // back the autostart entry as well as the old timers.
    Weekly(*other, 0x7F, 3);
    // A reload makes sense only once new unit files are written, so a failure at this step
    // requires written files to be put back.
    Service->Failures["reload"] = {0x80004005, "Manager went away"};
    EXPECT_EQ(s->TaskFolder()->RegisterTask("job", other.get(), "", ""), -1);
    EXPECT_EQ(s->TaskFolder()->ErrorCode(), 0x80004005u);
    EXPECT_EQ(s->TaskFolder()->ErrorMessage(), "Manager went away");
    EXPECT_EQ(snapshot(), before);

    // Disabling removes the entry and disables the timers; enabling brings both back.
    Service->Failures.clear();
    s->Refresh();
    TWinRegisteredTask *r = s->TaskFolder()->GetTask(0);
    Service->ClearCalls();
    r->SetEnabled(false);
    EXPECT_EQ(Files(Autostart()), QStringList());
    EXPECT_TRUE(Service->Calls().contains("disable " + b + "-t0.timer " + b + "-t1.timer"));
    EXPECT_EQ(r->Status(), tsDisabled);
    s->Refresh();
    // After Refresh the flag comes from the stored definition, which shows that disabling was
    // saved and not just set on the object.
    EXPECT_FALSE(s->TaskFolder()->GetTask(0)->Enabled());
    s->TaskFolder()->GetTask(0)->SetEnabled(true);
    EXPECT_EQ(Files(Autostart()), QStringList{b + "-t1.desktop"});
}

TEST_F(WinTaskSchedulerTest, FolderOperationsAndTheirFailures)
{
    auto s = Connect();
    TWinTaskFolder *root = s->TaskFolder();
    EXPECT_FALSE(root->DeleteTask("missing"));
    EXPECT_EQ(root->ErrorCode(), HResultFromSystemError(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(root->ErrorMessage().isEmpty());

    EXPECT_EQ(root->CreateFolder("Voskara"), 0);
    EXPECT_EQ(root->CreateFolder("Voskara"), -1);
    EXPECT_EQ(root->ErrorCode(), HResultFromSystemError(ERROR_ALREADY_EXISTS));
    // The name "..", taken as a directory, would lead out of the folder, so it is refused.
    EXPECT_EQ(root->CreateFolder(".."), -1);
    EXPECT_EQ(root->GetFolder(0)->Path(), "\\Voskara");

    // The scheduler shows one folder at a time, so TaskFolder is asked again after each SetPath
    // and the earlier root pointer is not used from here on.
    s->SetPath("\\Voskara");
    ASSERT_NE(s->TaskFolder(), nullptr);
    EXPECT_EQ(s->TaskFolder()->FolderName(), "Voskara");
    auto task = NewTask();
    Weekly(*task, 0x02, 8);
    ASSERT_EQ(s->TaskFolder()->RegisterTask("Job", task.get(), "", ""), 0);
    EXPECT_EQ(s->TaskFolder()->GetTask(0)->Path(), "\\Voskara\\Job");
    // The folder name is part of the unit name, which keeps tasks of the same name in different
    // folders apart.
    EXPECT_TRUE(QFile::exists(Units() + "/voskara-Voskara-Job.service"));

    s->SetPath("\\");
    EXPECT_FALSE(s->TaskFolder()->DeleteFolder("Voskara")); // holds a task
    EXPECT_EQ(s->TaskFolder()->ErrorCode() & 0xFFFF, ERROR_DIR_NOT_EMPTY);

    s->SetPath("\\Missing");
    // A path that does not exist leaves no current folder, so callers must test for null. Refresh
    // names the reason and leaves it null.
    EXPECT_EQ(s->TaskFolder(), nullptr);
    EXPECT_EQ(s->Refresh(), HResultFromSystemError(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(s->TaskFolder(), nullptr);
}

// Units end in "-t<k>": a task "t1" in the folder "Backup" is not the first
// trigger of the root task "Backup", so replacing or deleting one leaves the
// other scheduled.
TEST_F(WinTaskSchedulerTest, ATaskNamedLikeATriggerKeepsItsOwnUnits)
{
    auto s = Connect();
    auto root = NewTask();
    Weekly(*root, 0x02, 8);
    Weekly(*root, 0x20, 18);
    ASSERT_EQ(s->TaskFolder()->RegisterTask("Backup", root.get(), "", ""), 0);
    ASSERT_EQ(s->TaskFolder()->CreateFolder("Backup"), 0);
    s->SetPath("\\Backup");
    auto inner = NewTask();
    Weekly(*inner, 0x04, 9);
    ASSERT_EQ(s->TaskFolder()->RegisterTask("t1", inner.get(), "", ""), 0) << s->TaskFolder()->ErrorMessage().toStdString();
    // The task name "t1" is written with its "t" escaped, 0x74 being that letter, so its units
    // contain "\x741" and cannot end like a trigger suffix. Three files are expected: the plain
    // service, and the timer and service of trigger 0.
    const QStringList innerUnits = Files(Units()).filter("\\x741");
    ASSERT_EQ(innerUnits.size(), 3) << Files(Units()).join(' ').toStdString();
    QMap<QString, QByteArray> kept;
    for (const QString &u : innerUnits)
        kept[u] = vxtest::ReadFile(Units() + "/" + u);

    s->SetPath("\\");
    // Dropping the second trigger makes the next registration remove the units ending in "-t1" for
    // "Backup", the names an unescaped inner task would have shared.
    root->DeleteTrigger(1);
    ASSERT_EQ(s->TaskFolder()->RegisterTask("Backup", root.get(), "", ""), 0);
    ASSERT_TRUE(s->TaskFolder()->DeleteTask("Backup")) << s->TaskFolder()->ErrorMessage().toStdString();
    EXPECT_EQ(Files(Units()), innerUnits);
    for (const QString &u : innerUnits)
        EXPECT_EQ(vxtest::ReadFile(Units() + "/" + u), kept[u]) << u.toStdString();
}

// A unit folder the user cannot write: the registration fails with the
// file's error and leaves the store and the units as they were.
TEST_F(WinTaskSchedulerTest, AnUnwritableUnitFolderChangesNothing)
{
    // Permission bits do not hold back root, so the checks below mean something only for an
    // ordinary user.
    if (vxtest::RanAsUnprivilegedUser())
        return;
    auto s = Connect();
    auto task = NewTask();
    Weekly(*task, 0x02, 8);
    ASSERT_EQ(s->TaskFolder()->RegisterTask("Job", task.get(), "", ""), 0);
    const QStringList units = Files(Units());
    const QByteArray xml = vxtest::ReadFile(Store() + "/Job.xml");
    const QByteArray timer = vxtest::ReadFile(Units() + "/voskara-Job-t0.timer");

    const QByteArray unitDir = QFile::encodeName(Units());
    // Reading and entering the folder stay allowed, so its files can still be listed, but none can
    // be created, renamed or removed.
    ASSERT_EQ(::chmod(unitDir.constData(), S_IRUSR | S_IXUSR), 0);
    Weekly(*task, 0x20, 18);
    // Results are kept and checked after the folder is writable again, so that a failed check
    // cannot leave it locked for the cleanup.
    const int changed = s->TaskFolder()->RegisterTask("Job", task.get(), "", "");
    auto added = NewTask();
    Weekly(*added, 0x02, 8);
    const int created = s->TaskFolder()->RegisterTask("New", added.get(), "", "");
    ::chmod(unitDir.constData(), S_IRWXU);

    EXPECT_EQ(changed, -1);
    EXPECT_EQ(created, -1);
    // The code belongs to the last call, the one for "New"; of the first only the -1 is checked.
    EXPECT_EQ(s->TaskFolder()->ErrorCode(), HResultFromSystemError(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(s->TaskFolder()->ErrorMessage().isEmpty());
    EXPECT_EQ(Files(Units()), units);
    EXPECT_EQ(vxtest::ReadFile(Units() + "/voskara-Job-t0.timer"), timer);
    EXPECT_EQ(Files(Store()), QStringList{"Job.xml"});
    EXPECT_EQ(vxtest::ReadFile(Store() + "/Job.xml"), xml);
}

// Events written, as "type id text".
class TRecordingEventLog : public TEventLog
{
public:
    QStringList Events;
    bool IsAvailable(const QString &) override { return true; }
    std::uint32_t Write(const QString &, std::uint16_t Type, std::uint16_t, std::uint32_t Id,
                        const QStringList &Strings) override
    {
        // The id is padded to eight hexadecimal digits, so type 1 with id 0x1F and the text "x"
        // gives "1 0000001f x".
        Events << QStringLiteral("%1 %2 %3").arg(Type).arg(Id, 8, 16, QChar(u'0')).arg(Strings.join(u' '));
        return 0;
    }
};

// A definition that cannot be read (broken, or left by another user) is
// left out with a logged error; the others are listed, and a new task is
// found after it is written.
TEST_F(WinTaskSchedulerTest, BadStoreEntries)
{
    auto log = std::make_shared<TRecordingEventLog>();
    SetEventLog(log);
    auto s = Connect();
    auto task = NewTask();
    Weekly(*task, 0x02, 8);
    for (const char *name : {"a", "c"})
        ASSERT_GE(s->TaskFolder()->RegisterTask(name, task.get(), "", ""), 0);
    QDir(Store()).mkdir("folder.xml");                                 // a folder named like a task
    QFile::link(Store() + "/a.xml", Store() + "/link.xml");            // never followed
    // The XML breaks off inside a tag, so it cannot be parsed.
    vxtest::WriteFile(Store() + "/b.xml", "<?xml version=\"1.0\"?>\n<Task>\n<broken");
    vxtest::WriteFile(Store() + "/notes.txt", "no task");

    EXPECT_EQ(s->Refresh(), 0u);
    TWinTaskFolder *f = s->TaskFolder();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->NumberOfTasks(), 2);
    EXPECT_EQ(f->IndexOfTask("a"), 0);
    EXPECT_EQ(f->IndexOfTask("c"), 1);
    EXPECT_EQ(f->IndexOfTask("b"), -1);
    // Just the broken b.xml is worth an event. The folder, the link and the text file are passed
    // over in silence.
    ASSERT_EQ(log->Events.size(), 1);
    EXPECT_TRUE(log->Events[0].startsWith("1 ")) << log->Events[0].toStdString();
    EXPECT_TRUE(log->Events[0].contains("b.xml")) << log->Events[0].toStdString();

    // A new task behind the broken one in name order is found once written.
    EXPECT_EQ(f->RegisterTask("d", task.get(), "", ""), 2) << f->ErrorMessage().toStdString();

    QFile::remove(Store() + "/b.xml");
    // This is well-formed XML but no task definition, and it must be left out as well.
    vxtest::WriteFile(Store() + "/b.xml", "<html/>");
    EXPECT_EQ(s->Refresh(), 0u);
    EXPECT_EQ(s->TaskFolder()->IndexOfTask("b"), -1);
    QFile::remove(Store() + "/b.xml");
    EXPECT_EQ(s->Refresh(), 0u);
    EXPECT_GE(s->TaskFolder()->NumberOfTasks(), 3);
    // The directory "folder.xml" is listed as a folder, since the ending gives only files a
    // meaning as tasks.
    EXPECT_EQ(s->TaskFolder()->FolderCount(), 1);
    SetEventLog(nullptr);
}

// A definition its user cannot read (root's, left by a "sudo" run).
TEST_F(WinTaskSchedulerTest, AnUnreadableDefinitionHidesNoOtherTask)
{
    if (vxtest::RanAsUnprivilegedUser())
        return;
    auto log = std::make_shared<TRecordingEventLog>();
    SetEventLog(log);
    auto s = Connect();
    auto task = NewTask();
    Weekly(*task, 0x02, 8);
    for (const char *name : {"a", "b", "c"})
        ASSERT_GE(s->TaskFolder()->RegisterTask(name, task.get(), "", ""), 0);
    // Mode 0 takes the right to read even from the owner.
    ASSERT_EQ(::chmod(QFile::encodeName(Store() + "/b.xml").constData(), 0), 0);
    EXPECT_EQ(s->Refresh(), 0u);
    EXPECT_EQ(s->TaskFolder()->NumberOfTasks(), 2);
    // Places are counted without the unreadable "b": "c" moves up to 1, and "d" is registered at
    // 2.
    EXPECT_EQ(s->TaskFolder()->IndexOfTask("c"), 1);
    EXPECT_EQ(s->TaskFolder()->RegisterTask("d", task.get(), "", ""), 2) << s->TaskFolder()->ErrorMessage().toStdString();
    ASSERT_FALSE(log->Events.isEmpty());
    EXPECT_TRUE(log->Events[0].contains("b.xml")) << log->Events[0].toStdString();
    SetEventLog(nullptr);
}

// Definitions put into the store by hand under odd names are listed and
// deleted one by one; the other tasks and their units stay.
TEST_F(WinTaskSchedulerTest, OddNamesInTheStoreAreDeletedAlone)
{
    auto s = Connect();
    auto task = NewTask();
    Weekly(*task, 0x02, 8);
    ASSERT_EQ(s->TaskFolder()->RegisterTask("Keep me", task.get(), "", ""), 0);
    const QStringList units = Files(Units());
    const QByteArray xml = vxtest::ReadFile(Store() + "/Keep me.xml");
    const QByteArray store = QFile::encodeName(Store());
    // One name is not valid UTF-8, one holds a line break and one starts like an option. They are
    // built as bytes because the first has no exact form as text.
    for (const QByteArray &odd : {QByteArray("bad \xFF.xml"), QByteArray("two\nlines.xml"), QByteArray("-dash.xml")}) {
        QFile f(QFile::decodeName(store + "/" + odd));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The content is a valid copy, so it is the name alone that could keep the file from being
        // listed or deleted. No units belong to these tasks.
        f.write(xml);
    }
    ASSERT_EQ(s->Refresh(), 0u);
    ASSERT_EQ(s->TaskFolder()->NumberOfTasks(), 4);
    // Goes from the end to the front, so that a deletion does not move the entries still to be
    // visited.
    for (int i = s->TaskFolder()->NumberOfTasks() - 1; i >= 0; --i) {
        const QString name = s->TaskFolder()->GetTask(i)->TaskName();
        if (name != "Keep me") {
            // DeleteTask gets nothing but the listed name, so that name has to lead back to the
            // exact file.
            EXPECT_TRUE(s->TaskFolder()->DeleteTask(name)) << s->TaskFolder()->ErrorMessage().toStdString();
        }
    }
    EXPECT_EQ(s->TaskFolder()->NumberOfTasks(), 1);
    EXPECT_EQ(Files(Store()), QStringList{"Keep me.xml"});
    EXPECT_EQ(vxtest::ReadFile(Store() + "/Keep me.xml"), xml);
    EXPECT_EQ(Files(Units()), units);
}

// A second program changing the store waits for the first; one that cannot
// get its turn changes nothing and says why. A lock left by a killed program
// does not block.
TEST_F(WinTaskSchedulerTest, ChangesOfTwoProgramsTakeTurns)
{
    auto s = Connect();
    auto task = NewTask();
    Weekly(*task, 0x02, 8);
    ASSERT_EQ(s->TaskFolder()->RegisterTask("Job", task.get(), "", ""), 0);
    const QStringList units = Files(Units());
    {
        // Takes the lock file that the store itself uses, which makes the test look like a second
        // program at work. The 0 means not to wait for it.
        QLockFile other(Store() + "/.lock");
        ASSERT_TRUE(other.tryLock(0));
        // The Friday trigger is added in memory only. The refused registration must not write it,
        // but it is still there for the later one, which then counts two triggers.
        Weekly(*task, 0x20, 18);
        EXPECT_EQ(s->TaskFolder()->RegisterTask("Job", task.get(), "", ""), -1);
        EXPECT_EQ(s->TaskFolder()->ErrorCode(), HResultFromSystemError(ERROR_LOCK_VIOLATION));
        EXPECT_FALSE(s->TaskFolder()->DeleteTask("Job"));
        EXPECT_EQ(Files(Units()), units);
        // Apart from the lock nothing new may lie in the store, not even a half-written file.
        EXPECT_EQ(Files(Store()), (QStringList{".lock", "Job.xml"}));
    }

    QProcess gone;
    gone.start("true", {});
    ASSERT_TRUE(gone.waitForFinished(30000));
    // A finished process supplies a number that no running program should have. QProcess reports 0
    // when nothing is running, and then 999999 is used.
    const qint64 deadPid = gone.processId() ? gone.processId() : 999999;
    QFile stale(Store() + "/.lock");
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The lines are the process number, the program and the host, as QLockFile writes them. The
    // host must be this one, because a process number can only be checked on its own machine.
    stale.write(QByteArray::number(deadPid) + "\ntrue\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    stale.close();
    EXPECT_EQ(s->TaskFolder()->RegisterTask("Job", task.get(), "", ""), 0) << s->TaskFolder()->ErrorMessage().toStdString();
    EXPECT_EQ(s->TaskFolder()->GetTask(0)->Definition()->TriggerCount(), 2);
}

// A large folder is listed whole, in name order ignoring case, and every
// task keeps its own definition.
TEST_F(WinTaskSchedulerTest, FiveThousandTasksAreListed)
{
    auto s = Connect();
    auto task = NewTask();
    Weekly(*task, 0x02, 8);
    ASSERT_EQ(s->TaskFolder()->RegisterTask("Seed", task.get(), "", ""), 0);
    const QByteArray xml = vxtest::ReadFile(Store() + "/Seed.xml");
    constexpr int Count = 5000;
    // Files go straight into the store, which spares 5000 registrations. Even numbers become "A
    // task 0000" and so on, odd ones "b task 0001"; the padding makes name order equal number
    // order.
    for (int i = 0; i < Count; ++i) {
        QByteArray own = xml;
        own.replace("job.buj", "job" + QByteArray::number(i) + ".buj");
        vxtest::WriteFile(Store() + QStringLiteral("/%1 task %2.xml").arg(i % 2 ? "b" : "A").arg(i, 4, 10, QChar(u'0')),
                          own);
    }
    ASSERT_EQ(s->Refresh(), 0u);
    TWinTaskFolder *f = s->TaskFolder();
    ASSERT_EQ(f->NumberOfTasks(), Count + 1);
    EXPECT_EQ(f->GetTask(0)->TaskName(), "A task 0000");
    // The 2500 "A" names fill places 0 to 2499, so the first "b" stands at 2500. "Seed" comes last
    // only when case is ignored, as a plain byte order puts "S" before "b".
    EXPECT_EQ(f->GetTask(Count / 2)->TaskName(), "b task 0001");
    EXPECT_EQ(f->GetTask(Count)->TaskName(), "Seed");
    EXPECT_EQ(f->IndexOfTask("B TASK 4999"), Count - 1);
    // Each file got its own job number, so a definition attached to the wrong name would show
    // here.
    EXPECT_EQ(f->GetTask(Count - 1)->Definition()->GetAction(0)->Arguments(), "-force job4999.buj");
}

TEST_F(WinTaskSchedulerTest, StateOfRegisteredTasksFromTheManager)
{
    auto s = Connect();
    auto task = NewTask();
    TWinTaskTrigger *t = task->NewTrigger(ttDaily);
    t->SetStartTime(At(2026, 3, 1, 8));
    t->SetDaysInterval(3); // the timer elapses daily
    ASSERT_EQ(s->TaskFolder()->RegisterTask("Job", task.get(), "", ""), 0);
    TWinRegisteredTask *r = s->TaskFolder()->GetTask(0);
    // The manager has no state for the units yet, so there is no next run, no last run and the
    // result for a task that has not run.
    EXPECT_EQ(r->NextRunTimeAsString(), "");
    EXPECT_EQ(r->LastRunTime(), 0);
    EXPECT_EQ(r->LastResult(), int(SCHED_S_TASK_HAS_NOT_RUN));

    const QString b = "voskara-Job";
    TUnitState loaded;
    loaded.LoadState = "loaded";
    TUnitState timer = loaded;
    timer.NextElapseUSecRealtime = Usec(At(2026, 3, 5, 8)); // a daily elapse; the trigger runs on the 7th
    Service->States[b + "-t0.timer"] = timer;
    // Every third day from the 1st gives the 1st, 4th and 7th. The timer's next elapse, on the
    // 5th, is not one of them, so the answer moves on to the 7th at the same hour.
    EXPECT_EQ(r->NextRunTime(), At(2026, 3, 7, 8));

    // Active and Started0 describe the service for manual runs, StartedT0 the one of trigger 0.
    // Code and Status are given to both.
    struct Case
    {
        const char *Active;
        std::uint64_t Started0, StartedT0;
        int Code, Status;
        TWinTaskStatus Expected;
        int Result;
    };
    // In the second row the manual run has no start time yet, so the status is running while the
    // result still comes from the trigger's earlier run. Code 1 passes the exit status on, as with
    // 3 in the last row; code 2 gives E_FAIL whatever the status of 9 says.
    const Case cases[] = {
        {"inactive", 0, 0, 0, 0, tsReady, int(SCHED_S_TASK_HAS_NOT_RUN)},
        {"activating", 0, 5'000'000, 1, 0, tsRunning, 0},
        {"active", 9'000'000, 5'000'000, 1, 2, tsRunning, int(SCHED_S_TASK_RUNNING)},
        {"deactivating", 9'000'000, 0, 2, 9, tsRunning, int(SCHED_S_TASK_RUNNING)},
        {"inactive", 9'000'000, 0, 2, 9, tsReady, int(E_FAIL)},
        {"failed", 9'000'000, 0, 1, 3, tsReady, 3},
    };
    for (const Case &c : cases) {
        TUnitState run = loaded, trig = loaded;
        run.ActiveState = c.Active;
        run.ExecMainStartTimestamp = c.Started0;
        trig.ExecMainStartTimestamp = c.StartedT0;
        run.ExecMainCode = trig.ExecMainCode = c.Code;
        run.ExecMainStatus = trig.ExecMainStatus = c.Status;
        // The same task object is asked in each round, so it must fetch the states from the
        // manager and not keep earlier ones.
        Service->States[b + ".service"] = run;
        Service->States[b + "-t0.service"] = trig;
        EXPECT_EQ(r->Status(), c.Expected) << c.Active;
        EXPECT_EQ(r->LastResult(), c.Result) << c.Active;
        // Either service having started is enough for a last run time.
        const std::uint64_t latest = std::max(c.Started0, c.StartedT0);
        EXPECT_EQ(r->LastRunTime() > 0, latest > 0) << c.Active;
    }
    // Units gone, or a manager that cannot be asked.
    Service->States[b + ".service"].LoadState = "not-found";
    EXPECT_EQ(r->Status(), tsUnknown);
    Service->States[b + ".service"].LoadState = "loaded";
    Service->Failures["state"] = {0x80004005, "gone"};
    EXPECT_EQ(r->Status(), tsUnknown);
    EXPECT_EQ(r->NextRunTime(), 0);
    // Reading falls back to unknown or 0, but Stop has to throw, or the caller would believe that
    // the task had ended.
    EXPECT_THROW(r->Stop(), ETaskSchedulerError);
    Service->Failures.clear();

    Service->ClearCalls();
    r->Run();
    // Now the trigger's service alone is active; the manual one still has the "failed" state from
    // the last case. Stop is therefore sent to the trigger's service only.
    Service->States[b + "-t0.service"].ActiveState = "active";
    r->Stop();
    EXPECT_EQ(Service->Calls(), (QStringList{"start " + b + ".service", "stop " + b + "-t0.service"}));
    Service->Failures["start"] = {0x80070005, "denied"};
    EXPECT_THROW(r->Run(), ETaskSchedulerError);
}

TEST_F(WinTaskSchedulerTest, TheWatcherRunsWhileATaskNeedsIt)
{
    auto s = Connect();
    auto task = NewTask();
    Weekly(*task, 0x02, 8);
    ASSERT_EQ(s->TaskFolder()->RegisterTask("Plain", task.get(), "", ""), 0);
    EXPECT_FALSE(QFile::exists(Units() + "/voskara--watch.service"));

    // The battery setting is what makes a task need the watcher, as "Plain" with the same trigger
    // did without it.
    task->Settings().SetStopOnBatteries(true);
    Service->ClearCalls();
    ASSERT_GE(s->TaskFolder()->RegisterTask("Battery", task.get(), "", ""), 0);
    // The program and its argument are quoted separately, so a path with spaces stays one word.
    EXPECT_TRUE(vxtest::ReadFile(Units() + "/voskara--watch.service").contains("\" \"-watch\"\n"));
    EXPECT_TRUE(Service->Calls().contains("enable voskara--watch.service"));
    EXPECT_TRUE(Service->Calls().contains("start voskara--watch.service"));

    // Disabling the only task that needs it removes it.
    s->TaskFolder()->GetTask(s->TaskFolder()->IndexOfTask("Battery"))->SetEnabled(false);
    EXPECT_FALSE(QFile::exists(Units() + "/voskara--watch.service"));
    s->Refresh();
    // The place is looked up by name after the refresh, as "Battery" sorts ahead of "Plain".
    s->TaskFolder()->GetTask(s->TaskFolder()->IndexOfTask("Battery"))->SetEnabled(true);
    EXPECT_TRUE(QFile::exists(Units() + "/voskara--watch.service"));
    ASSERT_TRUE(s->TaskFolder()->DeleteTask("Battery"));
    EXPECT_FALSE(QFile::exists(Units() + "/voskara--watch.service"));
    EXPECT_TRUE(Service->Calls().contains("disable voskara--watch.service"));
}

TEST_F(WinTaskSchedulerTest, InexpressibleDefinitionsWriteNothing)
{
    auto s = Connect();
    auto task = NewTask();
    task->NewTrigger(ttIdle);
    Service->ClearCalls();
    EXPECT_EQ(s->TaskFolder()->RegisterTask("Idle", task.get(), "", ""), -1);
    EXPECT_NE(s->TaskFolder()->ErrorMessage(), "");
    // The definition is checked before any work starts, so neither the manager nor the store has
    // seen it.
    EXPECT_EQ(Service->Calls(), QStringList());
    EXPECT_EQ(Files(Store()), QStringList());
    // A task name becomes a file name in the store, where a slash would separate folders. The
    // temporary task lives until the end of this statement, long enough for the call.
    EXPECT_EQ(s->TaskFolder()->RegisterTask("a/b", NewTask().get(), "", ""), -1);
}

} // namespace
