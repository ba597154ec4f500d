/*
 * Checks the rules for a backup task's destination and the page that edits it. The first tests
 * call plain functions with tables of input and expected output. The others write to Task, call
 * ShowTask to load it into the widgets, click a button or trigger an action, and then read the
 * result back from Task, the widgets and the counters. Callbacks in Page.Seams stand in for the
 * dialogs, and Messages supplies scripted answers to questions. A change made directly in Task
 * reaches the widgets through the next ShowTask, so the order of these steps matters.
 */
#include "editor/DestinationPage.h"

#include "controls/ComboBox.h"
#include "controls/KqButtons.h"
#include "core/settings/BuConsts.h"
#include "core/settings/FtpParams.h"
#include "core/settings/VxUtils.h"
#include "engine/task/BuTask.h"
#include "tests/support/ScriptedMessages.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A buffer equal to the default of the kind being left is swapped for the default of the new kind:
// 65536 becomes 32768 on the way to FTP and goes back again on return. 100000 matches neither
// default, so it counts as the user's own value and passes through both ways.
TEST(DestinationRules, BufferFollowsTheDefaultOfTheKind)
{
    constexpr int Local = 65536, Ftp = 32768;
    struct Case
    {
        int Buffer;
        bool ToFtp;
        int Expected;
    };
    for (const Case c : {Case{Local, true, Ftp}, Case{Ftp, false, Local}, Case{Ftp, true, Ftp},
                         Case{Local, false, Local}, Case{100000, true, 100000}, Case{100000, false, 100000}}) {
        SCOPED_TRACE(testing::Message() << c.Buffer << " " << c.ToFtp);
        EXPECT_EQ(DestBufferSize(c.Buffer, c.ToFtp, Local, Ftp), c.Expected);
    }
}

// The text is cut at the first percent sign and then back to the last complete folder.
// "/backup/a%date%" therefore gives "/backup", because "a" is only part of a folder name. The root
// keeps its slash, and a path that begins with a placeholder leaves no start folder.
TEST(DestinationRules, StartFolderEndsBeforeTheFirstPlaceholder)
{
    const std::pair<QString, QString> cases[] = {
        {"/backup/daily", "/backup/daily"},
        {"/backup/%date%/x", "/backup"},
        {"/backup/a%date%", "/backup"},
        {"/%user%/x", "/"},
        {"%dest%/x", ""},
        {":DATA:/b/%time%", ":DATA:/b"},
        {"", ""},
    };
    for (const auto &[dest, start] : cases)
        EXPECT_EQ(DestStartFolder(dest), start) << dest.toStdString();
}

// The new caret sits behind the inserted text: caret 7 plus the 6 characters of "%date%" is 13.
// Caret -1 means no known position and appends, while 0 is a real position at the front. A caret
// beyond the end is limited to the text length, so 99 in "/b" ends at 2 + 6 = 8.
TEST(DestinationRules, PlaceholderGoesToTheCaret)
{
    struct Case
    {
        const char *Text;
        int Caret;
        const char *Expected;
        int NewCaret;
    };
    for (const Case c : {Case{"/backup/daily", 7, "/backup%date%/daily", 13}, Case{"/backup", -1, "/backup%date%", 13},
                         Case{"/backup", 0, "%date%/backup", 6}, Case{"/b", 99, "/b%date%", 8},
                         Case{"", -1, "%date%", 6}}) {
        SCOPED_TRACE(c.Text);
        // No case expects -2, so a call that leaves the caret unset fails the check below.
        int caret = -2;
        EXPECT_EQ(InsertAtCaret(c.Text, c.Caret, "%date%", caret), c.Expected);
        EXPECT_EQ(caret, c.NewCaret);
    }
    EXPECT_TRUE(IsVolumePlaceholder("%VOLUME%"));
    EXPECT_TRUE(IsVolumePlaceholder("%volume%"));
    EXPECT_FALSE(IsVolumePlaceholder("%volume"));
}

// A name comes back only if the sources share one drive and that drive has a label. An empty list,
// mixed drives, an unlabelled drive and empty drive strings all give an empty name.
TEST(DestinationRules, CommonSourceVolume)
{
    // Only /media/usb has a label here, which lets "/" play the drive without one.
    const auto label = [](const QString &Drive) { return Drive == "/media/usb" ? QString("USB") : QString(); };
    const auto src = [](const char *Drive) { return TMethodSource{QString(Drive) + "/x", Drive, QString()}; };
    EXPECT_EQ(CommonSourceVolumeName({}, label), "");
    EXPECT_EQ(CommonSourceVolumeName({src("/media/usb"), src("/media/usb")}, label), "USB");
    EXPECT_EQ(CommonSourceVolumeName({src("/media/usb"), src("/")}, label), "");
    EXPECT_EQ(CommonSourceVolumeName({src("/")}, label), "");
    EXPECT_EQ(CommonSourceVolumeName({src(""), src("")}, label), "");
}

// Page works on the fixture's Task, so Task is declared first: it is built before the page and
// destroyed after it. SetUp connects the seams once the counters and answers they capture exist. A
// test steers the dialogs by changing FtpOk, Placeholder or Sources before it clicks.
class DestinationPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // These defaults live outside the fixture, so they are set again before each test; the
        // page compares Task.TaskBufferSize with them when the kind changes.
        ProgSettings.CopySettings.BufferSize = LocalBuffer;
        ProgSettings.CopySettings.FTPBufferSize = FtpBuffer;
        Page.Seams.Changed = [this] { ++ChangedCount; };
        Page.Seams.DestChanged = [this] { ++DestChangedCount; };
        Page.Seams.EditFtp = [this](TFtpParams &Par) {
            ++FtpDialogs;
            // With FtpOk false the parameters stay untouched and the result is that of a cancelled
            // dialog.
            if (FtpOk) {
                Par.Host = "127.0.0.1";
                Par.Username = "user";
            }
            return FtpOk;
        };
        Page.Seams.SelectPlaceholder = [this](QPoint, TPhType) { return Placeholder; };
        Page.Seams.Sources = [this] { return Sources; };
    }

    // The two defaults have to differ from each other and from the 100 * 1024 used as the user's
    // own size, or the buffer checks could not tell a swap from a kept value.
    static constexpr int LocalBuffer = 256 * 1024;
    static constexpr int FtpBuffer = 64 * 1024;
    vxtest::TScriptedMessagesGuard Messages;
    TBuTask Task;
    TDestinationPage Page{Task, nullptr};
    int ChangedCount = 0;
    int DestChangedCount = 0;
    int FtpDialogs = 0;
    bool FtpOk = true;
    QString Placeholder;
    TMethodSources Sources;
};

// Starting from the local default of 262144 bytes, the click on FTP gives 65536 and the click back
// restores 262144. The FTP click passes through the EditFtp seam first, so the address shown is
// built from the host and user filled in there.
TEST_F(DestinationPageTest, SwitchingKindsMovesTheDefaultBuffer)
{
    Task.TaskBufferSize = LocalBuffer;
    Page.ShowTask();
    Page.rbFtp->click();
    EXPECT_TRUE(Task.BuFtp);
    EXPECT_EQ(Task.TaskBufferSize, FtpBuffer);
    EXPECT_EQ(Page.pcDest->currentWidget(), Page.tsFtp);
    EXPECT_EQ(Page.edtFtp->text(), GetFtpUrl(Task.FtpPar));
    Page.rbWin->click();
    EXPECT_FALSE(Task.BuFtp);
    EXPECT_EQ(Task.TaskBufferSize, LocalBuffer);
    EXPECT_EQ(Page.pcDest->currentWidget(), Page.tsWin);

    // A buffer the user chose stays.
    Task.TaskBufferSize = 100 * 1024;
    Page.rbFtp->click();
    EXPECT_EQ(Task.TaskBufferSize, 100 * 1024);
}

// Loading an FTP task must neither open the dialog nor report a change, although it checks the
// same radio button that a click does.
TEST_F(DestinationPageTest, FtpDialogOnClickNotOnLoading)
{
    Task.BuFtp = true;
    Task.FtpPar.Host = "server";
    Task.FtpPar.Username = "me";
    Page.ShowTask();
    EXPECT_EQ(FtpDialogs, 0);
    EXPECT_EQ(ChangedCount, 0);
    EXPECT_TRUE(Page.rbFtp->isChecked());
    EXPECT_EQ(Page.pcDest->currentWidget(), Page.tsFtp);

    Task.BuFtp = false;
    Page.ShowTask();
    // The dialog comes up even though Task.FtpPar still holds a host and user from the first part.
    Page.rbFtp->click();
    EXPECT_EQ(FtpDialogs, 1);

    // Cancel keeps the local destination.
    Page.rbWin->click();
    // The refusal has to undo the click completely: the task, the radio button and the visible
    // sheet must agree on the local kind again.
    FtpOk = false;
    Page.rbFtp->click();
    EXPECT_EQ(FtpDialogs, 2);
    EXPECT_FALSE(Task.BuFtp);
    EXPECT_TRUE(Page.rbWin->isChecked());
    EXPECT_EQ(Page.pcDest->currentWidget(), Page.tsWin);
}

// An identifier without a question mark gets one appended, so "Drv" is stored as "Drv?". "Disk-?"
// already has one and stays as typed, and empty input becomes a bare "?".
TEST_F(DestinationPageTest, DriveIdentifierGetsItsPlaceholder)
{
    Page.ShowTask();
    QString answer;
    // The callback captures answer by reference, so setting it once serves all three rounds of the
    // loop.
    Page.Seams.EditDriveId = [&](QPoint, QString &Ident) {
        Ident = answer;
        return true;
    };
    for (const auto &[typed, stored] :
         {std::pair<QString, QString>{"Drv", "Drv?"}, {"Disk-?", "Disk-?"}, {"", "?"}}) {
        answer = typed;
        Page.paDriveId->click();
        EXPECT_EQ(Task.DriveId, stored);
        EXPECT_TRUE(Page.paDriveId->text().endsWith(": " + stored)) << Page.paDriveId->text().toStdString();
    }
}

TEST_F(DestinationPageTest, PlaceholderAtTheCaretLeftInTheCombo)
{
    Task.BuZiel = "/backup/daily";
    Page.ShowTask();
    Placeholder = "%date%";
    QLineEdit *edit = Page.BuZiel->lineEdit();
    // Focus events are sent straight to the line edit, so the test does not depend on a visible
    // window or on real keyboard focus. The caret is set between them because the page has to
    // remember the position at which the focus was lost.
    QFocusEvent in(QEvent::FocusIn);
    QCoreApplication::sendEvent(edit, &in);
    edit->setCursorPosition(7);
    QFocusEvent out(QEvent::FocusOut);
    QCoreApplication::sendEvent(edit, &out);
    // The mouse passing over the combo later keeps the caret.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(Page.BuZiel, &leave);
    Page.pmiPlaceholder->trigger();
    EXPECT_EQ(Task.BuZiel, "/backup%date%/daily");
    EXPECT_EQ(Page.BuZiel->currentText(), "/backup%date%/daily");
    EXPECT_GT(ChangedCount, 0);

    // Without a remembered caret at the end; no choice changes nothing.
    Placeholder = "%time%";
    // The remembered caret serves one insertion only. If 7 or the new position 13 were still in
    // use, "%time%" would land before "/daily" instead of at the end.
    Page.pmiPlaceholder->trigger();
    EXPECT_EQ(Task.BuZiel, "/backup%date%/daily%time%");
    Placeholder.clear();
    Page.pmiPlaceholder->trigger();
    EXPECT_EQ(Task.BuZiel, "/backup%date%/daily%time%");
}

// The two sources lie on different drives, so the page shows a message and leaves the destination
// alone. The mixed case of "%Volume%" shows that the placeholder is recognised regardless of case.
TEST_F(DestinationPageTest, VolumePlaceholderNeedsOneSourceVolume)
{
    Task.BuZiel = "/backup";
    Page.ShowTask();
    Placeholder = "%Volume%";
    Sources = {{"/a", "/", ""}, {"/media/x/b", "/media/x", ""}};
    Page.pmiPlaceholder->trigger();
    EXPECT_EQ(Task.BuZiel, "/backup");
    // ASSERT stops the test here if no message came, which keeps the index below within the list.
    ASSERT_EQ(Messages.Handler.Questions.size(), 1);
    EXPECT_EQ(Messages.Handler.Questions[0],
              "Placeholder for volume name is only available for source directories on same drive!");
}

// The dialog starts at the part of the old destination before "%date%", which is the temporary
// folder itself. The answer ends in a slash that must be gone in the task and in the first history
// entry.
TEST_F(DestinationPageTest, ChosenFolderBecomesTheDestination)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString chosen = dir.path() + "/with blank";
    // The folder has to exist, since its file system type and its destination info are queried
    // below.
    QDir().mkpath(chosen);
    Task.BuZiel = dir.path() + "/%date%/x";
    Page.ShowTask();
    QString start;
    Page.Seams.ChooseFolder = [&](const QString &, const QString &Start) {
        start = Start;
        return chosen + "/";
    };
    int shown = 0;
    Page.Seams.ShowDirsPage = [&] { ++shown; };
    DestChangedCount = 0;
    Page.btnDestDir->click();
    EXPECT_EQ(start, dir.path());
    EXPECT_EQ(Task.BuZiel, chosen);
    EXPECT_EQ(Page.BuZiel->Items().value(0), chosen);
    EXPECT_EQ(Task.TargetType, GetFileSystemType(chosen));
    EXPECT_EQ(shown, 1);
    EXPECT_GT(DestChangedCount, 0);
    // The free space in the hint changes while other programs write.
    EXPECT_TRUE(Page.BuZiel->toolTip().contains(GetDestInfoText(chosen).section(" (", 0, 0)));
}

// Exactly one change is expected, so ShowTask itself must not have counted any.
TEST_F(DestinationPageTest, AccountFromTheDestinationMenu)
{
    Page.ShowTask();
    Page.Seams.EditAccount = [](QString &User, QString &Pwd) {
        User = "backup";
        Pwd = "pw";
        return true;
    };
    Page.pmiAccount->trigger();
    EXPECT_EQ(Task.UserAccount, "backup");
    EXPECT_EQ(Task.UserPwd, "pw");
    EXPECT_EQ(ChangedCount, 1);

    // FTP destinations have no folder items.
    Task.BuFtp = true;
    Task.FtpPar.Host = "h";
    Task.FtpPar.Username = "u";
    Page.ShowTask();
    for (QAction *a : {Page.pmiAccount, Page.pmiVolName, Page.pmiPlaceholder})
        EXPECT_FALSE(a->isVisible());
}

// A destination written with a label that no mounted volume carries: the
// page shows it without asking; the folder button asks for the medium
// (Retry asks again), and after Cancel the folder dialog starts at the
// documents folder. Cancelling that too changes nothing; a chosen folder is
// stored as it is, not in label form.
TEST_F(DestinationPageTest, LabelThatNoVolumeCarries)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString dest = ":VxNoVolumeHasThis:/backups/with blank";
    const QString question = "Volume \"VxNoVolumeHasThis\" not found!\r\nPlease insert medium!";
    struct Case
    {
        QList<int> Answers;
        int Questions;
        QString Chosen;
    };
    for (const Case &c : {Case{{mrCancel}, 1, ""}, Case{{mrRetry, mrRetry, mrCancel}, 3, ""},
                          Case{{mrCancel}, 1, dir.path() + "/chosen"}}) {
        SCOPED_TRACE(c.Chosen.toStdString() + " after " + std::to_string(c.Questions) + " questions");
        Task.BuZiel = dest;
        // Serves as a marker: after a cancelled choice the type must still be this one, which
        // shows that the page did not determine it anew.
        Task.TargetType = fsLtfs;
        Page.ShowTask();
        EXPECT_TRUE(Messages.Handler.Questions.isEmpty());
        ChangedCount = 0;
        QString start;
        int dialogs = 0;
        // Set again in each round because the callback refers to start, dialogs and c, which end
        // with the round.
        Page.Seams.ChooseFolder = [&](const QString &, const QString &Start) {
            start = Start;
            ++dialogs;
            return c.Chosen;
        };
        Messages.Handler.Answers = c.Answers;
        Page.btnDestDir->click();
        // Builds a list with as many copies of the question as the case expects; two retries and a
        // cancel make three.
        EXPECT_EQ(Messages.Handler.Questions, QStringList(QList<QString>(c.Questions, question)));
        EXPECT_TRUE(Messages.Handler.Answers.isEmpty());
        EXPECT_EQ(dialogs, 1);
        EXPECT_EQ(start, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
        if (c.Chosen.isEmpty()) {
            EXPECT_EQ(Task.BuZiel, dest);
            EXPECT_EQ(Page.BuZiel->currentText(), dest);
            EXPECT_EQ(Task.TargetType, fsLtfs);
            EXPECT_EQ(ChangedCount, 0);
        } else {
            EXPECT_EQ(Task.BuZiel, c.Chosen);
            EXPECT_GT(ChangedCount, 0);
        }
        // The next round begins by checking that ShowTask asked nothing, so old questions must not
        // remain.
        Messages.Handler.Questions.clear();
    }
}

// The destination's edit menu: text actions mark the task changed; clearing
// the history leaves the destination and the task as they are.
TEST_F(DestinationPageTest, EditMenuOfTheDestination)
{
    Task.BuZiel = "/backup/now";
    Page.ShowTask();
    Page.BuZiel->SetItems({"/backup/old", "/backup/now"});
    Page.BuZiel->setEditText("/backup/now");
    ChangedCount = 0;
    // Clearing the history asks for confirmation first, and this answers it.
    Messages.Handler.Answers = {mrYes};
    Page.pmComboBox->itmClearList->trigger();
    EXPECT_EQ(Page.BuZiel->Items(), QStringList{"/backup/now"});
    EXPECT_EQ(Task.BuZiel, "/backup/now");
    EXPECT_EQ(ChangedCount, 0);
    // Copy and delete act on the selection, so the whole text is selected; delete then empties the
    // destination. Copy counts as a change although the text stays the same.
    Page.BuZiel->lineEdit()->selectAll();
    Page.pmComboBox->itmCopy->trigger();
    EXPECT_EQ(ChangedCount, 1);
    Page.pmComboBox->itmDelete->trigger();
    EXPECT_EQ(Task.BuZiel, "");
    EXPECT_GE(ChangedCount, 2);
}

} // namespace
