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

class CommonControlsKeysTest : public ::testing::Test
{
protected:
    QTemporaryDir Dir;

    void SetUp() override
    {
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
    ChangeLanguage(QStringLiteral("en"));
    EXPECT_EQ(Folders.spbMyFiles->text(), QStringLiteral("Documents"));
}

TEST_F(CommonControlsKeysTest, EscapeCancelsAndEnterTakesTheDefault)
{
    // Escape: No for the confirmation, Cancel for the folder chooser.
    QTimer::singleShot(0, [] { QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Escape); });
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
