// The schedule's dialogs at the keyboard: Tab reaches every control, Enter
// takes OK, Escape cancels, F11 tells the hint of the focused control, F1
// has a help page.
#include "core/seams/MsgDialogs.h"
#include "schedule/ui/AdvancedScheduleDlg.h"
#include "schedule/ui/DesktopIconDlg.h"
#include "schedule/ui/ErrorActionDlg.h"
#include "schedule/ui/ShortcutDlg.h"
#include "tests/controls/DialogDriver.h"

#include <QAbstractButton>
#include <QRadioButton>
#include <QSet>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

namespace {

using vxtest::WhenShown;

// Each dialog is opened by its real entry function while a callback, registered beforehand, works
// the keyboard from inside it. PressKeys walks the Tab order, compares it with the controls that
// should take focus, stores the outcome in this struct and then sends the keys under test. One
// table describes how to open each dialog and what to expect, and both tests loop over it. The
// callback must be in place before the dialog opens, and the last key must close the dialog,
// because the entry function returns only then.
struct TSeen
{
    QString Topic;
    QString Focus;
    QSet<QString> Visited;   // reached by Tab from the first control
    QStringList Missed;      // focusable controls Tab never reached
};

// Tabs once round the dialog, then presses Keys on the focused control.
template <typename T>
void PressKeys(std::initializer_list<Qt::Key> Keys, TSeen &Seen)
{
    // An own copy of the keys, because the callback runs after this function has returned. Seen is
    // held by reference and must outlive the dialog.
    QList<Qt::Key> keys(Keys);
    WhenShown<T>([keys, &Seen](T *f) {
        // Clears the results of an earlier dialog, as the tests pass the same object twice.
        Seen = TSeen();
        Seen.Topic = f->HelpTopic();
        // The application's focus widget, read in the loop below, exists only in an active window.
        QApplication::setActiveWindow(f);
        QWidget *first = f->focusWidget();
        Seen.Focus = first ? first->objectName() : QString();
        QSet<QWidget *> visited;
        // The walk ends when Tab is back at the first control or when nothing has the focus.
        for (QWidget *w = first; w && visited.size() < 80;) {
            visited.insert(w);
            Seen.Visited.insert(w->objectName());
            QTest::keyClick(w, Qt::Key_Tab);
            w = QApplication::focusWidget();
            if (w == first)
                break;
        }
        // Every shown, enabled control that takes Tab; of a group of radio
        // buttons one stop is enough.
        QSet<QWidget *> radioGroups;
        // Tab stops at one radio button of a group and the arrow keys reach the others, so the
        // parent of a visited button excuses its siblings.
        for (QWidget *w : visited)
            if (qobject_cast<QRadioButton *>(w))
                radioGroups.insert(w->parentWidget());
        // Hidden and disabled controls are passed over, and so are those that hand their focus to
        // a proxy.
        for (QWidget *w : f->template findChildren<QWidget *>()) {
            if (!w->isVisibleTo(f) || !w->isEnabled() || !(w->focusPolicy() & Qt::TabFocus) || w->focusProxy()
                || visited.contains(w) || (qobject_cast<QRadioButton *>(w) && radioGroups.contains(w->parentWidget())))
                continue;
            if (qobject_cast<QAbstractItemView *>(w->parentWidget()) || w->inherits("QCalendarWidget")
                || w->parentWidget()->inherits("QCalendarWidget") || w->window() != f)
                continue; // parts of drop-down lists and calendars
            // The class name is added because inner widgets often have no object name.
            Seen.Missed << w->objectName() + "/" + w->metaObject()->className();
        }
        // The walk may have ended elsewhere, and F11 must meet the first control, whose hint the
        // table holds.
        if (first)
            first->setFocus();
        // The focus is looked up again for each key, since the key before may have moved it;
        // without any focus the dialog itself gets the key.
        for (Qt::Key k : keys)
            QTest::keyClick(f->focusWidget() ? f->focusWidget() : static_cast<QWidget *>(f), k);
    });
}

// One way to open a dialog. Run builds fresh values on each call, so a run closed by Enter leaves
// nothing behind for the one closed by Escape, and it returns true only when the dialog was
// accepted.
struct TDialogCase
{
    const char *Name;
    std::function<bool(std::initializer_list<Qt::Key>, TSeen &)> Run;
    const char *Focus;
    // Empty when the control has no hint and F11 must show no message.
    const char *Hint; // what F11 shows for the first control
};

const TDialogCase Dialogs[] = {
    {"advanced schedule",
     [](auto Keys, TSeen &Seen) {
         PressKeys<TAdvancedScheduleDialog>(Keys, Seen);
         TAdvancedSettings s;
         // Disabled controls are left out of the Tab check, so options that are off could hide
         // controls from it.
         s.RepeatTask = s.UseLimit = s.PowerOnly = s.UseEndDate = true;
         s.EndDate = 47000;
         s.MinutesInterval = s.MinutesDuration = s.MinutesLimit = 60;
         return EditAdvancedSettings(s);
     },
     "cbExpire", ""},
    {"error actions",
     [](auto Keys, TSeen &Seen) {
         PressKeys<TErrorActionDialog>(Keys, Seen);
         int mask = 1;
         return EditErrorActions(QPoint(20, 20), "Shutdown", mask);
     },
     "cbErr1", ""},
    {"desktop shortcut",
     [](auto Keys, TSeen &Seen) {
         PressKeys<TDesktopIconDialog>(Keys, Seen);
         QString name = "Vx-Bu-a", desc = "Backup: a", options = " -end:shutdown";
         unsigned char runAs = 0;
         int autoTask = -1;
         return EditDesktopShortcut("Shortcut", "\"/t/a.buj\"", "\"1: Evening\"", name, desc, options, runAs,
                                    autoTask);
     },
     "edShortcut", "Name of desktop shortcut:"},
    {"desktop shortcut of several tasks",
     [](auto Keys, TSeen &Seen) {
         PressKeys<TDesktopIconDialog>(Keys, Seen);
         QString name = "Vx-Bu-a", desc = "Backup: a, b", options;
         unsigned char runAs = 0;
         int autoTask = -1;
         return EditDesktopShortcut("Shortcut", "/t/a.buj /t/b.buj", "", name, desc, options, runAs, autoTask);
     },
     "edShortcut", "Name of desktop shortcut:"},
    {"starter shortcut",
     [](auto Keys, TSeen &Seen) {
         PressKeys<TShortcutDialog>(Keys, Seen);
         TShortcutDialog form;
         QString name = "Evening", cmd = "Daily -force -end:restart";
         return form.Execute("Shortcut", "Name of shortcut:", true, "Daily,Office", name, cmd, "");
     },
     "lbConfigs", "Select backup groups"},
};

// Catches message boxes in a recording handler instead of showing them. The handler is a member,
// so it is taken out again before the fixture is destroyed.
class ScheduleDialogKeysTest : public ::testing::Test
{
protected:
    void SetUp() override { SetMessageHandler(&Messages); }
    void TearDown() override { SetMessageHandler(nullptr); }
    THeadlessMessageHandler Messages;
};

TEST_F(ScheduleDialogKeysTest, TabReachesEveryControlEnterTakesOkEscapeCancels)
{
    for (const TDialogCase &d : Dialogs) {
        // Names the dialog in a failure, since all of them share the same assertions.
        SCOPED_TRACE(d.Name);
        TSeen seen;
        EXPECT_TRUE(d.Run({Qt::Key_Return}, seen));
        EXPECT_TRUE(seen.Topic.startsWith("vx-")) << seen.Topic.toStdString();
        EXPECT_EQ(seen.Focus, QString::fromLatin1(d.Focus));
        EXPECT_TRUE(seen.Missed.isEmpty()) << seen.Missed.join(", ").toStdString();
        EXPECT_TRUE(seen.Visited.contains("OKBtn") && seen.Visited.contains("CancelBtn"));
        // Opens the dialog a second time, as Enter has already closed the first one.
        EXPECT_FALSE(d.Run({Qt::Key_Escape}, seen));
    }
    // Covers both runs of all dialogs: the given values are accepted without a warning, and
    // cancelling asks nothing.
    EXPECT_TRUE(Messages.Records().isEmpty());
}

TEST_F(ScheduleDialogKeysTest, F11ShowsTheHintOfTheFocusedControl)
{
    for (const TDialogCase &d : Dialogs) {
        SCOPED_TRACE(d.Name);
        // Makes the count below apply to this dialog alone.
        Messages.ClearRecords();
        TSeen seen;
        // Escape follows F11 to close the dialog; the result is of no interest here.
        d.Run({Qt::Key_F11, Qt::Key_Escape}, seen);
        const auto records = Messages.Records();
        if (!*d.Hint) {
            EXPECT_TRUE(records.isEmpty());
            continue;
        }
        // Must stop the test on a mismatch, because the next line reads the first record.
        ASSERT_EQ(records.size(), 1);
        EXPECT_EQ(records.at(0).Text, QString::fromLatin1(d.Hint));
    }
}

} // namespace
