// The task window at the keyboard: its pages, every "Miscellaneous" page,
// "Apply changes" with its letter, the help topic of each page and the
// hints.
#include "editor/BackupForm.h"

#include "controls/KqButtons.h"
#include "core/seams/MsgDialogs.h"
#include "core/settings/VxUtils.h"
#include "editor/DestinationPage.h"
#include "editor/MethodPage.h"
#include "editor/OptionsPage.h"
#include "tests/support/ScriptedMessages.h"

#include <QApplication>
#include <QDir>
#include "controls/FolderModel.h"
#include "core/text/NameBytes.h"
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTreeView>
#include <QFile>
#include <QLabel>
#include <QAbstractButton>
#include <QListWidget>
#include <QRadioButton>
#include <QSet>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

class TaskWindowKeysTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Form.Seams.ShowHelp = [this](const QString &Topic) { Topics.append(Topic); };
        Form.show();
        QApplication::setActiveWindow(&Form);
    }
    QString HelpTopic()
    {
        QTest::keyClick(&Form, Qt::Key_F1);
        return Topics.value(Topics.size() - 1);
    }

    vxtest::TScriptedMessagesGuard Messages;
    TBackupForm Form;
    QStringList Topics;
};

TEST_F(TaskWindowKeysTest, PagesAndTheirHelp)
{
    QTest::keyClick(&Form, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(Form.pcMain->currentWidget(), Form.tsSettings);
    EXPECT_TRUE(Form.MethodPage->gbDestMode->isAncestorOf(QApplication::focusWidget()));
    EXPECT_EQ(HelpTopic(), "vx-settings.html");
    QTest::keyClick(&Form, Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(Form.pcMain->currentWidget(), Form.tsOptions);
    EXPECT_TRUE(Form.OptionsPage->gbSync->isAncestorOf(QApplication::focusWidget()));
    EXPECT_EQ(HelpTopic(), "vx-options.html");
    QTest::keyClick(&Form, Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(Form.pcMain->currentWidget(), Form.tsDirs);
    EXPECT_EQ(HelpTopic(), "vx-task.html#budialog");
    Form.Task.BuFtp = true;
    EXPECT_EQ(HelpTopic(), "vx-task.html#ftp");
    Form.Task.BuFtp = false;
    // The selections of a folder while they have the focus.
    // (The page itself is disabled while no folder is selected: its tab bar
    // takes the focus.)
    Form.pnSelections->setCurrentIndex(1);
    Form.pnSelections->tabBar()->setFocus();
    EXPECT_EQ(HelpTopic(), "vx-selections.html#filesel");
    // F2: the overview.
    QTest::keyClick(&Form, Qt::Key_F2);
    EXPECT_EQ(Topics.value(Topics.size() - 1), "vx-task.html");
}

// Enter in the folder edit above the shell tree goes to the typed folder;
// it never opens the drive identifier (the window's first button).
TEST_F(TaskWindowKeysTest, EnterInTheFolderEditGoesToTheTypedFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.filePath("photos/2026")));
    int driveIdAsked = 0;
    Form.DestPage->Seams.EditDriveId = [&](QPoint, QString &) {
        ++driveIdAsked;
        return false;
    };
    Form.SelectToolPage(tpDirectories);
    const struct
    {
        QString Typed, Shown;
    } cases[] = {
        {dir.filePath("photos/2026"), dir.filePath("photos/2026")},
        {dir.filePath("photos") + "/", dir.filePath("photos")},
        {dir.filePath("missing"), dir.filePath("missing")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Typed.toStdString());
        Form.ShellTreeView->clearSelection();
        Form.edFolder->setFocus(Qt::OtherFocusReason);
        Form.edFolder->setText(c.Typed);
        QTest::keyClick(Form.windowHandle(), Qt::Key_Return);
        QApplication::processEvents();
        EXPECT_EQ(driveIdAsked, 0);
        EXPECT_TRUE(Form.isVisible());
        EXPECT_EQ(Form.edFolder->text(), c.Shown);
        const QModelIndexList rows = Form.ShellTreeView->selectionModel()->selectedRows();
        if (c.Typed.contains("missing"))
            EXPECT_TRUE(rows.isEmpty());
        else
            EXPECT_TRUE(rows.size() == 1 && Form.ShellModel->filePath(rows.first()) == c.Shown);
    }
}

// A folder whose name is no UTF-8 (a Latin-1 "x\351y") is listed in the
// tree, chosen with a click, added, and its task keeps the name's bytes.
TEST_F(TaskWindowKeysTest, AFolderNamedByBytesIsListedAddedAndSavedAsThem)
{
    QTemporaryDir dir;
    const QByteArray raw = QFile::encodeName(dir.path()) + "/x\351y";
    ASSERT_EQ(::mkdir(raw.constData(), S_IRWXU), 0);
    const QString folder = BytesToName(raw);
    Form.SelectToolPage(tpDirectories);
    Form.edFolder->setFocus(Qt::OtherFocusReason);
    Form.edFolder->setText(dir.path());
    QTest::keyClick(Form.windowHandle(), Qt::Key_Return);
    QTreeView *tree = Form.ShellTreeView;
    const QModelIndex parent = tree->currentIndex();
    ASSERT_TRUE(parent.isValid());
    tree->expand(parent);
    QModelIndex row;
    const auto listed = [&] {
        for (int r = 0; r < tree->model()->rowCount(parent); ++r) {
            const QString shown = tree->model()->index(r, 0, parent).data().toString();
            if (shown.startsWith('x') && shown.endsWith('y') && shown.size() > 2)
                row = tree->model()->index(r, 0, parent);
        }
        return row.isValid();
    };
    ASSERT_TRUE(QTest::qWaitFor(listed, 30000)) << "the folder is listed";
    tree->scrollTo(row);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(row).center());
    EXPECT_EQ(Form.edFolder->text(), folder);
    Form.AddBtn->click();
    ASSERT_FALSE(Form.Task.DirList.empty());
    EXPECT_EQ(NameToBytes(Form.Task.DirList.back()->SPath), raw);
    // Looked at again, it is there.
    Form.btnUpdate->click();
    EXPECT_TRUE(Form.Task.DirList.back()->IsAvailable);
    const QString file = dir.filePath("bytes.buj");
    ASSERT_TRUE(Form.Task.SaveTaskFile(file));
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray units(reinterpret_cast<const char *>(folder.utf16()), 2 * folder.size());
    EXPECT_TRUE(saved.readAll().contains(units)) << "the file holds the name's bytes";
}

// The tree loads a folder's children after the Enter: a folder typed below
// many others is in view once they have come in and are sorted above it.
TEST_F(TaskWindowKeysTest, TheTypedFolderIsScrolledIntoView)
{
    QTemporaryDir dir;
    constexpr int Siblings = 300;
    for (int i = 0; i < Siblings; ++i)
        ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("many/a%1").arg(i, 3, 10, QLatin1Char('0')))));
    ASSERT_TRUE(QDir().mkpath(dir.filePath("many/zz/inner")));
    const QString typed = dir.filePath("many/zz");
    Form.SelectToolPage(tpDirectories);
    Form.edFolder->setFocus(Qt::OtherFocusReason);
    Form.edFolder->setText(typed);
    QTest::keyClick(Form.windowHandle(), Qt::Key_Return);
    // All siblings in and sorted: the typed folder is the last row.
    const QModelIndex many = Form.ShellModel->index(dir.filePath("many"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return Form.ShellModel->rowCount(many) == Siblings + 1
                   && Form.ShellModel->index(typed).row() == Siblings;
        },
        60000));
    const QModelIndex node = Form.ShellModel->index(typed);
    EXPECT_EQ(Form.ShellTreeView->currentIndex(), node);
    const auto inView = [&] {
        return Form.ShellTreeView->viewport()->rect().contains(Form.ShellTreeView->visualRect(node));
    };
    EXPECT_TRUE(QTest::qWaitFor(inView, 10000));
}

// The help entries of the menu; the version information only where the
// caller offers it.
TEST_F(TaskWindowKeysTest, HelpAndInformationEntries)
{
    QStringList Addresses;
    Form.Seams.OpenAddress = [&Addresses](const QString &Address) { Addresses.append(Address); };
    EXPECT_FALSE(Form.bbtInfo->isVisible());
    EXPECT_FALSE(Form.itmVersion->isVisible());
    int Shown = 0;
    Form.Seams.ShowVersionInfo = [&Shown] { ++Shown; };
    Form.hide();
    Form.show();
    ASSERT_TRUE(Form.bbtInfo->isVisible());
    EXPECT_TRUE(Form.itmVersion->isVisible());
    QTest::mouseClick(Form.bbtInfo, Qt::LeftButton);
    Form.itmVersion->trigger();
    EXPECT_EQ(Shown, 2);
    Form.itmHelpOverview->trigger();
    Form.itmLicense->trigger();
    EXPECT_EQ(Topics, (QStringList{"vx-task.html", "vx-info.html#license"}));
    Form.itmHomepage->trigger();
    ASSERT_EQ(Addresses.size(), 1);
    EXPECT_EQ(Addresses[0], ProductWebAddress(waHomepage));
    EXPECT_TRUE(QUrl(Addresses[0]).scheme() == "https");
}

TEST_F(TaskWindowKeysTest, EveryMiscellaneousPageAndApplyByItsLetter)
{
    QTest::keyClick(&Form, Qt::Key_O, Qt::ControlModifier);
    QListWidget *list = Form.OptionsPage->lbOptions;
    list->setFocus();
    list->setCurrentRow(0);
    for (int page = 1; page < OptionPageCount; ++page) {
        QTest::keyClick(list, Qt::Key_Down);
        EXPECT_EQ(Form.OptionsPage->pcOptions->currentIndex(), page);
    }
    QTest::keyClick(list, Qt::Key_Home);
    EXPECT_EQ(Form.OptionsPage->pcOptions->currentIndex(), opDesc);

    list->setCurrentRow(opSpeed);
    Form.OptionsPage->reSpeed->setValue(77);
    ASSERT_TRUE(Form.OptionsPage->btnApply->isEnabled());
    // Alt+P is "Apply changes" alone on every page that can be shown with it
    // (the offscreen platform delivers no shortcuts, so the button's own
    // sequence and its uniqueness are checked, then the button pressed).
    const QKeySequence altP(Qt::ALT | Qt::Key_P);
    EXPECT_EQ(Form.OptionsPage->btnApply->shortcut(), altP);
    for (int page = 0; page < OptionPageCount; ++page) {
        list->setCurrentRow(page);
        for (QAbstractButton *b : Form.findChildren<QAbstractButton *>()) {
            if (b != Form.OptionsPage->btnApply && b->isVisible()) {
                EXPECT_NE(b->shortcut(), altP) << b->objectName().toStdString() << " on page " << page;
            }
        }
        for (QLabel *l : Form.findChildren<QLabel *>()) {
            if (l->isVisible() && l->buddy()) {
                EXPECT_NE(QKeySequence::mnemonic(l->text()), altP) << l->text().toStdString() << " on page " << page;
            }
        }
    }
    list->setCurrentRow(opSpeed);
    Form.OptionsPage->reSpeed->setValue(77);
    Form.OptionsPage->btnApply->click();
    EXPECT_EQ(Form.Task.MaxRate, 77);
    EXPECT_FALSE(Form.OptionsPage->btnApply->isEnabled());
}

TEST_F(TaskWindowKeysTest, F11TellsTheHintOfTheDestinationControls)
{
    const std::pair<QWidget *, QString> controls[] = {
        {Form.DestPage->btnDestTools, "Options"},
        {Form.DestPage->btnDestDir, "Select backup destination directory"},
    };
    for (const auto &[control, hint] : controls) {
        control->setFocus();
        Messages.Handler.Questions.clear();
        QTest::keyClick(control, Qt::Key_F11);
        ASSERT_EQ(Messages.Handler.Questions.size(), 1);
        EXPECT_EQ(Messages.Handler.Questions.last(), hint);
    }
}

} // namespace

namespace {

// Every control of each page is reached with Tab, and Tab stays in the
// window.
TEST_F(TaskWindowKeysTest, TabReachesEveryControlOfEachPage)
{
    for (QWidget *page : {Form.tsDirs, Form.tsSettings, Form.tsOptions}) {
        SCOPED_TRACE(page->objectName().toStdString());
        Form.pcMain->setCurrentWidget(page);
        QSet<QWidget *> wanted;
        for (QWidget *w : Form.findChildren<QWidget *>())
            if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy()
                && (page->isAncestorOf(w) || !Form.pcMain->isAncestorOf(w)))
                // Of a group of radio buttons Tab reaches the ticked one;
                // the arrows move within the group.
                if (auto *radio = qobject_cast<QRadioButton *>(w); !radio || radio->isChecked())
                    wanted.insert(w);
        ASSERT_GT(wanted.size(), 5);
        Form.pcMain->tabBar()->setFocus();
        QSet<QWidget *> reached;
        for (int i = 0; i < 3 * int(wanted.size()) && reached != wanted; ++i) {
            QWidget *focus = QApplication::focusWidget();
            ASSERT_NE(focus, nullptr);
            ASSERT_EQ(focus->window(), &Form) << "Tab left the window";
            if (wanted.contains(focus))
                reached.insert(focus);
            QTest::keyClick(focus, Qt::Key_Tab);
        }
        QStringList missing;
        for (QWidget *w : wanted)
            if (!reached.contains(w))
                missing.append(w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                                         : w->objectName());
        missing.sort();
        EXPECT_TRUE(missing.isEmpty()) << missing.join(", ").toStdString();
    }
}

} // namespace
