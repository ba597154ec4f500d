// The common windows in German and at the keyboard: one known caption per
// window after a language change, Escape and Enter as the forms promise.
#include "controls/FileListDialogs.h"
#include "controls/KqButtons.h"
#include "controls/LangUtils.h"
#include "controls/ShellDirDialog.h"
#include "controls/ShowMemo.h"
#include "core/sys/InitProg.h"
#include "core/text/Translate.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Language and configuration file name are global state, so each test sets them up and TearDown
// puts them back for the tests that follow.
class CommonControlsKeysTest : public ::testing::Test
{
protected:
    QTemporaryDir Dir;

    void SetUp() override
    {
        // The name points into the temporary folder, which is removed with the fixture; TearDown
        // clears it so that no later test keeps a path into a deleted folder.
        ConfigFileName = Dir.filePath(QStringLiteral("Voskarex.cfg"));
        InitTranslation(ProgramDir + QStringLiteral("locale"), {QString::fromLatin1(DialogsTextDomain)});
        SetTranslationLanguage(QStringLiteral("en"));
    }
    void TearDown() override
    {
        SetTranslationLanguage(QStringLiteral("en"));
        ConfigFileName.clear();
    }
};

TEST_F(CommonControlsKeysTest, OpenWindowsFollowALanguageChange)
{
    // The windows are built while English is set. German captions after the change therefore show
    // that existing windows are translated again, not just new ones.
    TShowTextDialog Viewer;
    TShellDirDialog Folders;
    TConfirmDelDirDialog Confirm;
    TShowFilePreview Preview;
    ChangeLanguage(QStringLiteral("de"));
    EXPECT_EQ(Viewer.EndeBtn->text(), QStringLiteral("Schließen"));
    EXPECT_EQ(Folders.windowTitle(), QStringLiteral("Verzeichnis auswählen"));
    EXPECT_EQ(Folders.spbMyFiles->text(), QStringLiteral("Dokumente"));
    EXPECT_EQ(Confirm.OKBtn->text(), QStringLiteral("Ja"));
    EXPECT_EQ(Preview.btSearchNext->text(), QStringLiteral("Weitersuchen"));
    // Going back shows that a caption can be translated more than once, not only away from its
    // first text.
    ChangeLanguage(QStringLiteral("en"));
    EXPECT_EQ(Folders.spbMyFiles->text(), QStringLiteral("Documents"));
}

TEST_F(CommonControlsKeysTest, EscapeCancelsAndEnterTakesTheDefault)
{
    // Escape: No for the confirmation, Cancel for the folder chooser.
    QTimer::singleShot(0, [] { QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Escape); });
    // The timer is armed before the call and fires inside the dialog's own event loop. Until then
    // there is no active modal widget to receive the key.
    EXPECT_EQ(ConfirmDeleteDirectory(QPoint(-1, -1), QStringLiteral("/a"), QStringLiteral("/b")), mrCancel);

    TShellDirDialog Folders;
    QString Chosen = Dir.path();
    QTimer::singleShot(0, [] { QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Escape); });
    EXPECT_FALSE(Folders.Execute(QString(), false, false, true, QString(), Chosen));

    // Enter presses the default button: Yes, with the box untouched.
    QTimer::singleShot(0, [] { QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Return); });
    EXPECT_EQ(ConfirmDeleteDirectory(QPoint(-1, -1), QStringLiteral("/a"), QStringLiteral("/b")), mrOk);
    int DelDirs = 0;
    QTimer::singleShot(0, [] { QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Return); });
    EXPECT_TRUE(ConfirmDeleteSource(QStringLiteral("Task"), DelDirs));
}

} // namespace

namespace {

// The controls Tab visits from the first focused one until it comes back.
QStringList TabChain(QWidget *Window)
{
    Window->activateWindow();
    // Qt reports a focus widget only for an active window; without one the chain would be empty.
    QApplication::setActiveWindow(Window);
    QStringList Names;
    QWidget *First = QApplication::focusWidget();
    // The limit of 40 ends the walk if the focus gets caught in a loop that never returns to the
    // first control.
    for (QWidget *W = First; W && Names.size() < 40;) {
        // Controls without an object name appear under their class name, which is where
        // "QRadioButton" in the preview's chain comes from.
        Names << (W->objectName().isEmpty() ? QString::fromLatin1(W->metaObject()->className()) : W->objectName());
        QTest::keyClick(W, Qt::Key_Tab);
        W = QApplication::focusWidget();
        // Stops before the first control is noted a second time.
        if (W == First)
            break;
    }
    return Names;
}

// Tab starts at each window's main control and visits every control once in
// reading order; a group of exclusive buttons is one stop.
TEST_F(CommonControlsKeysTest, TabVisitsEveryControlInReadingOrder)
{
    TShowTextDialog Viewer;
    TShellDirDialog Folders;
    TConfirmDelDirDialog Confirm;
    TShowFilePreview Preview;
    TConfirmDeleteDialog Delete;
    TShowFilesDialog Files;
    TSelectFilesDialog Select;
    // Each chain is compared whole, so a new, renamed or reordered control in one of these windows
    // needs its list changed too.
    const struct
    {
        QWidget *Window;
        QStringList Chain;
    } Cases[] = {
        {&Viewer,
         {"Memo", "OpenBtn", "ExportBtn", "UpdateBtn", "FontBtn", "EncBtn", "DeleteBtn", "SearchBtn", "PrevSectBtn",
          "NextSectBtn", "PrevErrBtn", "NextErrBtn", "EndeBtn"}},
        {&Folders, {"ShellTreeView", "cbxFiles", "spbNew", "spbUp", "cbxSelectedDir", "btbOK", "btbCancel", "spbDesktop"}},
        {&Confirm, {"cbConfirm", "OKBtn", "CancelBtn"}},
        {&Preview, {"lvwFiles", "QRadioButton", "edSearch", "btSearch", "btSearchNext", "OKBtn"}},
        {&Delete, {"cbDeleteDirs", "cbDelRootDir", "OKBtn", "CancelBtn"}},
        {&Files, {"lvFiles", "btnDirUp", "OKBtn"}},
        {&Select, {"lePath", "FileListBox", "lbFiles", "btnAdd", "btnRemove", "cbInvert", "OKBtn", "CancelBtn"}},
    };
    for (const auto &c : Cases) {
        c.Window->show();
        EXPECT_EQ(TabChain(c.Window), c.Chain) << c.Window->objectName().toStdString();
        // Hidden again so that this window cannot hold the focus when the next one is walked.
        c.Window->hide();
    }
}

} // namespace
