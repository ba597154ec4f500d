// Every small task dialog at the keyboard: Enter takes OK, Escape cancels,
// F11 tells the hint of the focused field, F1 has a help page.
#include "controls/SelectDateDialog.h"
#include "controls/TimeSlotDialog.h"
#include "core/seams/MsgDialogs.h"
#include "editor/AccountDlg.h"
#include "editor/AddProgramsDlg.h"
#include "editor/BuMailDlg.h"
#include "editor/BuPwdDlg.h"
#include "editor/FilterDlg.h"
#include "editor/LogDlg.h"
#include "editor/NewPwdDlg.h"
#include "editor/PhDirDlg.h"
#include "editor/PhDlg.h"
#include "editor/RestBakDlg.h"
#include "editor/SuffixDlg.h"
#include "editor/SyncSuffixDlg.h"
#include "editor/TimeCompareDlg.h"
#include "tests/controls/DialogDriver.h"

#include <QTest>
#include <gtest/gtest.h>

#include <functional>

namespace {

using vxtest::WhenShown;

// Presses Keys one after the other on the focused control of the dialog of
// type T once it is shown; Seen gets its help topic and focused control.
template <typename T>
void PressKeys(std::initializer_list<Qt::Key> Keys, QString &Topic, QString &Focus)
{
    // An initializer_list does not own its elements, so the callback takes a copy of the keys.
    // Topic and Focus are captured by reference and must live until the dialog has closed.
    QList<Qt::Key> keys(Keys);
    WhenShown<T>([keys, &Topic, &Focus](T *f) {
        // Topic and focus are read before the first key, since a key may close the dialog or move
        // the focus.
        Topic = f->HelpTopic();
        Focus = f->focusWidget() ? f->focusWidget()->objectName() : QString();
        // The focused widget is looked up anew for every key, because the key before may have
        // moved the focus; without one, the dialog itself receives the key. The sequences used
        // here put the closing key last.
        for (Qt::Key k : keys)
            QTest::keyClick(f->focusWidget() ? f->focusWidget() : static_cast<QWidget *>(f), k);
    });
}

// One dialog with the way to open it and what is expected of it. Run must call PressKeys before it
// opens the dialog, because the opening call returns only after the dialog has ended and the keys
// have to be waiting by then.
struct TDialogCase
{
    const char *Name;
    // Registers the key presses and opens the dialog; true when it ended with OK.
    std::function<bool(std::initializer_list<Qt::Key>, QString &, QString &)> Run;
    // An empty string means that the focused control is not checked.
    const char *Focus;
    // An empty string is an expectation too: F11 must then produce no message at all.
    const char *Hint; // what F11 shows for the focused control
};

// Each Run creates its data anew, so what a dialog accepted on Return cannot affect the later run
// with Escape. The values passed in must let Return end with OK straight away, without further
// input.
const TDialogCase Dialogs[] = {
    {"time slot",
     [](auto Keys, QString &Topic, QString &Focus) {
         PressKeys<TTimeSlotDialog>(Keys, Topic, Focus);
         TTimePeriod p;
         return SelectTimeSlot(p);
     },
     "rbTmAll", ""},
    {"date",
     [](auto Keys, QString &Topic, QString &Focus) {
         PressKeys<TSelectDateDialog>(Keys, Topic, Focus);
         TDateSelection s;
         s.Mode = 1;
         return SelectDate(QPoint(-1, -1), "Delete logs", s);
     },
     "reCount", "Number of day(s)"},
    {"new password",
     [](auto Keys, QString &Topic, QString &Focus) {
         PressKeys<TNewPwdDialog>(Keys, Topic, Focus);
         // The password starts empty, and Return is still expected to end with OK.
         QString pwd;
         return EnterNewPassword("Encryption", pwd, true, true, 8);
     },
     "edtPwd", "Password"},
    {"crypt password",
     [](auto Keys, QString &Topic, QString &Focus) {
         PressKeys<TCryptPwdDialog>(Keys, Topic, Focus);
         QByteArray pwd;
         return EnterCryptPassword("Data backup", "Prompt", pwd, 8);
     },
     "edtPwd", "Password"},
    {"account",
     [](auto Keys, QString &Topic, QString &Focus) {
         PressKeys<TAccountDialog>(Keys, Topic, Focus);
         QString user, pwd;
         return EditAccount("Data backup", "Hint", user, pwd, false, false, 0);
     },
     "edtName", "User name"},
    {"filter",
     [](auto Keys, QString &Topic, QString &Focus) {
         PressKeys<TFilterDialog>(Keys, Topic, Focus);
         TTextFilter f(false, true);
         f.SetMode(fmInclude);
         return EditFilter("Filter", "Backup files", true, true, f);
     },
     "", "Filter expressions:"},
    {"placeholder",
     [](auto Keys, QString &Topic, QString &Focus) {
         PressKeys<TPlaceHolderDialog>(Keys, Topic, Focus);
         // This call returns the chosen text rather than a bool, so a non-empty result stands for
         // OK. Return therefore has to take a placeholder that is already selected when the dialog
         // opens.
         return !SelectPlaceholder(QPoint(-1, -1), ptTime, QString()).isEmpty();
     },
     "", ""},
    {"placeholder folder",
     [](auto Keys, QString &Topic, QString &Focus) {
         PressKeys<TPhDirDialog>(Keys, Topic, Focus);
         QString dir = "/tmp";
         return EditPlaceholderDir(QPoint(-1, -1), QString(), dir);
     },
     "edFolder", "Directory to be backed up"},
    {"time tolerance",
     [](auto Keys, QString &Topic, QString &Focus) {
         PressKeys<TTimeCompareDialog>(Keys, Topic, Focus);
         int diff = 2;
         bool dst = false;
         return EditTimeTolerance(QPoint(-1, -1), diff, dst);
     },
     "reTimeDiff", "Number of seconds"},
    {"external programs",
     [](auto Keys, QString &Topic, QString &Focus) {
         PressKeys<TAddProgramsDialog>(Keys, Topic, Focus);
         TExternalProg pre, post;
         int encrypt = 0;
         return EditExternalPrograms(QString(), pre, post, encrypt);
     },
     "gbPre", "Run a program before the backup"},
    {"external programs, before ticked",
     [](auto Keys, QString &Topic, QString &Focus) {
         PressKeys<TAddProgramsDialog>(Keys, Topic, Focus);
         TExternalProg pre, post;
         // With a command already enabled for the time before the backup, the dialog opens in a
         // different state than in the case above: F11 now gives "External programs" instead of
         // the hint of gbPre.
         pre.Command = "/bin/true";
         pre.Wait = ExtProgEnabled;
         pre.ErrorLevel = 1;
         int encrypt = 0;
         return EditExternalPrograms(QString(), pre, post, encrypt);
     },
     "", "External programs"},
    {"mail",
     [](auto Keys, QString &Topic, QString &Focus) {
         PressKeys<TMailDialog>(Keys, Topic, Focus);
         TMailData dat;
         // Server, user, sender and recipient are filled in together with an active mail mode, and
         // Return has to accept them without a message.
         dat.SMTP = "smtp.example.org";
         dat.Username = "u";
         dat.Sender = "me@example.org";
         dat.Recipients = "a@example.org";
         TMailMode mode = mmAlways;
         return EditMailSettings(nullptr, "Task", dat, mode);
     },
     "", "SMTP server:"},
    {"log settings",
     [](auto Keys, QString &Topic, QString &Focus) {
         PressKeys<TLogDialog>(Keys, Topic, Focus);
         int mode = 1;
         QString name = "own.log";
         return EditLogSettings(QPoint(-1, -1), lkBackup, mode, name);
     },
     "rbShort", ""},
    {"backup copies",
     [](auto Keys, QString &Topic, QString &Focus) {
         PressKeys<TSuffixDialog>(Keys, Topic, Focus);
         TSecSettings s;
         s.FileSuffix = "bak";
         s.MaxHist = 1;
         return EditBakSecSettings(boDefault, false, s);
     },
     "rbOrg", ""},
    {"synchronisation copies",
     [](auto Keys, QString &Topic, QString &Focus) {
         PressKeys<TSyncSuffixDialog>(Keys, Topic, Focus);
         TSecSettings s;
         s.FileSuffix = "sync";
         return EditSyncSecSettings(false, false, s);
     },
     "rbOrg", ""},
    {"security copies on verify",
     [](auto Keys, QString &Topic, QString &Focus) {
         PressKeys<TRestBakDialog>(Keys, Topic, Focus);
         TSecSettings bak, sync;
         return EditRestoreSecCopies(taVerify, "Verify", bak, sync, QString());
     },
     "edtBakPrefix", "Directory prefix"},
};

// Routes messages to a handler that records them, so that the tests can count and compare them.
// The handler is a member and ends with the fixture, which is why TearDown must unregister it;
// otherwise the registered pointer would outlive its object.
class DialogKeysTest : public ::testing::Test
{
protected:
    void SetUp() override { SetMessageHandler(&Messages); }
    void TearDown() override { SetMessageHandler(nullptr); }
    THeadlessMessageHandler Messages;
};

// Opens every dialog twice, once for each key. The records are not cleared in between, so a single
// message from any of the dialogs makes the final check fail.
TEST_F(DialogKeysTest, EnterTakesOkAndEscapeCancels)
{
    for (const TDialogCase &d : Dialogs) {
        SCOPED_TRACE(d.Name);
        QString topic, focus;
        EXPECT_TRUE(d.Run({Qt::Key_Return}, topic, focus));
        // The focus check below can be skipped for a case, but a help topic is required from every
        // dialog.
        EXPECT_TRUE(topic.startsWith("vx-")) << topic.toStdString();
        if (*d.Focus) {
            EXPECT_EQ(focus, QString::fromLatin1(d.Focus));
        }
        EXPECT_FALSE(d.Run({Qt::Key_Escape}, topic, focus));
    }
    EXPECT_TRUE(Messages.Records().isEmpty());
}

TEST_F(DialogKeysTest, F11ShowsTheHintOfTheFocusedControl)
{
    for (const TDialogCase &d : Dialogs) {
        SCOPED_TRACE(d.Name);
        // Messages from the dialog before would otherwise add to the count of this one.
        Messages.ClearRecords();
        QString topic, focus;
        // F11 leaves the dialog open, so Escape has to follow to end it; the result is ignored
        // because only the message matters here.
        d.Run({Qt::Key_F11, Qt::Key_Escape}, topic, focus);
        const auto records = Messages.Records();
        if (!*d.Hint) {
            EXPECT_TRUE(records.isEmpty());
            continue;
        }
        // ASSERT leaves the whole test, not just this round. It guards the access to the first
        // record, but the dialogs further down the table are then not tried.
        ASSERT_EQ(records.size(), 1);
        EXPECT_EQ(records.at(0).Kind, mdtCustom);
        EXPECT_EQ(records.at(0).Text, QString::fromLatin1(d.Hint));
    }
}

// The dialogs are only constructed and not shown, so the topic must be known without opening them.
// The two kinds of copies share one help page and differ only in the anchor behind "#", which
// makes mixing them up easy to miss.
TEST(OptionDialogHelp, EachDialogOpensItsTopic)
{
    TLogDialog log;
    TSuffixDialog bak;
    TSyncSuffixDialog sync;
    TRestBakDialog rest;
    EXPECT_EQ(log.HelpTopic(), "vx-log.html");
    EXPECT_EQ(bak.HelpTopic(), "vx-options.html#save");
    EXPECT_EQ(sync.HelpTopic(), "vx-options.html#savesync");
    EXPECT_EQ(rest.HelpTopic(), "vx-restore.html#bak");
}

} // namespace
