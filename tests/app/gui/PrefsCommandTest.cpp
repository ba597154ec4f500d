// The preferences command of the main window with the dialog replaced: a
// new icon style and the restart after the end, the settings folder moved
// with its key file, and what is written.
#include "app/BuMainWindow.h"

#include "app/PrefsDialog.h"
#include "app/SettingsDlg.h"
#include "controls/ImageLoader.h"
#include "core/settings/IniFileUtils.h"
#include "core/settings/IniSecrets.h"
#include "core/sys/InitProg.h"
#include "core/transfer/Crypt.h"
#include "platform/RegistryStore.h"
#include "tests/app/gui/PanelFolders.h"
#include "tests/controls/DialogDriver.h"
#include "tests/support/ScriptedMessages.h"
#include "tests/support/TestSupport.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Calls EditSettings on a real main window while lambdas stand in for the dialog, the program end
// and the start of a new process. The replaced dialog notes the page, lets Change edit the record
// in place and answers with Confirm; the tests then look at the settings files, the program's
// globals and what the lambdas noted. SetUp points the globals at a fresh folder and TearDown puts
// them back, after the window is gone. A derived fixture adds a second folder and a key file. The
// last test sets the dialog lambda to null and clicks through the real dialog.
class PrefsCommandTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetRegistryStore(std::make_shared<TIniRegistryStore>(Folders.Dir.filePath("registry.ini")));
        SavedIniDir = IniDir;
        SavedCfg = ConfigFileName;
        SavedSettings = ProgSettings;
        IniDir = Folders.Dir.filePath("settings/");
        ConfigFileName = IniDir + ProgramName + ".cfg";
        SetStorageKeyDir(IniDir);
        // Taken before ReadIconStyle below can change the style, so that TearDown puts back the
        // one from before the test.
        SavedStyle = GetIconStyle();
        // An appearance file without a style.
        vxtest::WriteFile(ConfigFileName, "[Config]\r\nDarkMode=1\r\n");
        ReadIconStyle(QStringList{});
        for (int i = 0; i < AutoTaskCount; ++i)
            Form.Main.AutoTasks.emplace_back(QString());
        W = std::make_unique<TBuMainWindow>(Form);
        W->Seams.EndProgram = [this] { ++Ended; };
        W->Seams.EditPreferences = [this](int Page, TVxSettings &S) {
            Pages << Page;
            // An empty Change leaves the record as it came; a given one runs even when Confirm is
            // false.
            if (Change)
                Change(S);
            return Confirm;
        };
        Form.Seams.StartDetached = [this](const QString &Program, const QStringList &Args) {
            Started << Program;
            StartedArgs = Args;
        };
    }
    void TearDown() override
    {
        W.reset();
        SetIconStyle(SavedStyle);
        SetStorageKeyDir({});
        SetRegistryStore(nullptr);
        IniDir = SavedIniDir;
        ConfigFileName = SavedCfg;
        ProgSettings = SavedSettings;
    }
    // Opens the file anew on each call, so it tells what is on disk; -1 means that there is no
    // ImageStyle key.
    int CfgStyle() const { return TMemIniFile(ConfigFileName).ReadInteger("Config", "ImageStyle", -1); }

    // Declared first: it redirects TaskDir and IniName before Form is built and puts them back
    // after Form is gone.
    vxtest::TPanelFolders Folders;
    vxtest::TScriptedMessagesGuard Messages;
    TBuMainForm Form;
    std::unique_ptr<TBuMainWindow> W;
    QString SavedIniDir, SavedCfg;
    TVxSettings SavedSettings;
    std::uint8_t SavedStyle = 0;
    std::function<void(TVxSettings &)> Change;
    bool Confirm = true;
    QList<int> Pages;
    int Ended = 0;
    QStringList Started, StartedArgs;
};

} // namespace

TEST_F(PrefsCommandTest, NewIconStyleAsksForTheRestart)
{
    Change = [](TVxSettings &S) { S.ViewSettings.ViewStyle = 1; };
    Messages.Handler.Answers = {mrNo};
    W->EditSettings(0);
    EXPECT_EQ(Pages, QList<int>{0});
    ASSERT_EQ(Messages.Handler.Questions.size(), 1);
    EXPECT_TRUE(Messages.Handler.Questions[0].startsWith("The program must be restarted"));
    EXPECT_EQ(CfgStyle(), 1); // stored, the program goes on
    EXPECT_EQ(Ended, 0);
    EXPECT_FALSE(Form.RestartRequested);
    // SetUp makes the folder but no settings file, so its being there shows that EditSettings
    // wrote it.
    EXPECT_TRUE(QFileInfo::exists(IniName));
}

TEST_F(PrefsCommandTest, YesEndsAndStartsAgainAfterTheEndTable)
{
    struct Case
    {
        const char *Name;
        TIniLoc Loc;
        bool WithIni;
    };
    const Case Cases[] = {{"settings file of the command line", ilCommand, true},
                          {"default settings folder", ilNormal, false},
                          {"chosen settings folder", ilRegistry, false}};
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Name);
        // From style 0 the choice of 1 is a change in each pass, whatever the pass before left
        // behind.
        SetIconStyle(0);
        Ended = 0;
        Started.clear();
        Form.RestartRequested = false;
        ProgSettings.Directories.IniLoc = c.Loc;
        Change = [](TVxSettings &S) { S.ViewSettings.ViewStyle = 1; };
        Messages.Handler.Answers = {mrYes};
        W->EditSettings(0);
        EXPECT_EQ(Ended, 1);
        EXPECT_TRUE(Form.RestartRequested);
        EXPECT_TRUE(Started.isEmpty()); // nothing before the end
        // EditSettings asks for the end and sets RestartRequested; the new process comes from this
        // separate call.
        Form.StartRestart();
        ASSERT_EQ(Started.size(), 1);
        // /proc/self/exe links to the running binary, here the test program itself.
        EXPECT_EQ(Started[0], QFileInfo("/proc/self/exe").symLinkTarget());
        EXPECT_EQ(StartedArgs, c.WithIni ? QStringList{"-ini:" + IniName} : QStringList{});
        Form.StartRestart(); // once only
        EXPECT_EQ(Started.size(), 1);
    }
}

TEST_F(PrefsCommandTest, StyleFromTheCommandLineAsksNothing)
{
    ReadIconStyle(QStringList{"-style:plain"});
    Change = [](TVxSettings &S) { S.ViewSettings.ViewStyle = 0; };
    W->EditSettings(0);
    EXPECT_TRUE(Messages.Handler.Questions.isEmpty());
    // The file still has no style: one given on the command line is not written to it.
    EXPECT_EQ(CfgStyle(), -1);
}

TEST_F(PrefsCommandTest, CancelStoresTheStyleOnceWhenTheFileHasNone)
{
    Confirm = false;
    W->EditSettings(3);
    // The file had no style, so 0 is stored even after Cancel, while the settings file is not
    // written.
    EXPECT_EQ(CfgStyle(), 0);
    EXPECT_FALSE(QFileInfo::exists(IniName));
}

TEST_F(PrefsCommandTest, OkWritesSettingsAndUpdateSection)
{
    Change = [](TVxSettings &S) {
        // The real dialog sets this flag itself when proxy values change; with the dialog replaced
        // the edit has to do it.
        S.StartSettings.UpdateChg = true;
        S.StartSettings.ProxySettings.Server = "proxy.example";
        // The process number keeps test runs side by side apart. The folder lies outside Folders,
        // hence the removal at the end.
        S.Directories.TaskDir = QDir::tempPath() + "/vx-prefs-tasks-" + QString::number(::getpid()) + "/";
        S.PrinterSettings.FontName = "Serif";
    };
    bool OnTop = false;
    W->Seams.SetStatusOnTop = [&](bool Value) { OnTop = Value; };
    ProgSettings.ViewSettings.StatusOnTop = true;
    W->EditSettings(1);
    const TMemIniFile Cfg(ConfigFileName);
    EXPECT_EQ(Cfg.ReadString("Proxy", "Server", ""), "proxy.example");
    EXPECT_TRUE(QFileInfo::exists(IniName));
    EXPECT_EQ(TMemIniFile(IniName).ReadString("Printer", "FontName", ""), "Serif");
    EXPECT_TRUE(OnTop);
    EXPECT_EQ(TaskDir, ProgSettings.Directories.TaskDir);
    EXPECT_TRUE(QFileInfo(TaskDir).isDir());
    QDir(TaskDir).removeRecursively();
}

// Prepares a move of the settings folder: an empty target, a key file, a password stored under
// that key, and a Change that chooses the target as the dialog does on OK.
class PrefsFolderMoveTest : public PrefsCommandTest
{
protected:
    void SetUp() override
    {
        PrefsCommandTest::SetUp();
        NewDir = Folders.Dir.filePath("moved/");
        QDir().mkpath(NewDir);
        // Settings with a password stored under a key of one's own.
        vxtest::WriteFile(IniDir + "storage.key", ScrambleKey("my own key") + "\n");
        TMemIniFile Ini(IniName);
        WriteIniPassword(Ini, "Ftp", "Password", "ftp-secret");
        // Reaches the new folder only if the content of the old file is taken over.
        Ini.WriteString("Other", "Kept", "yes");
        Ini.UpdateFile();
        vxtest::WriteFile(ConfigFileName, "[Config]\r\nDarkMode=0\r\n");
        Change = [this](TVxSettings &S) {
            // NewDir is read when the edit runs, so a test may still replace it after SetUp. The
            // path is stored before EditSettings gets the result, so a refused move has to take it
            // back.
            SetUserIniPath(NewDir);
            S.Directories.IniLoc = ilRegistry;
        };
    }
    QString NewDir;
};

TEST_F(PrefsFolderMoveTest, CopiesSettingsAppearanceAndKey)
{
    const QString OldIni = IniName;
    W->EditSettings(7);
    EXPECT_EQ(IniName, NewDir + ProgramName + ".ini");
    EXPECT_EQ(ConfigFileName, NewDir + ProgramName + ".cfg");
    EXPECT_EQ(TMemIniFile(IniName).ReadString("Other", "Kept", ""), "yes");
    EXPECT_FALSE(ReadDarkMode(ConfigFileName));
    struct stat St {};
    ASSERT_EQ(::stat(QFile::encodeName(NewDir + "storage.key").constData(), &St), 0);
    // The mask drops the file type bits; what is left must be 0600, read and write for the owner
    // alone.
    EXPECT_EQ(St.st_mode & 0777, 0600u);
    // The key folder has to follow IniDir, so that the password below is read with the key in the
    // new folder.
    EXPECT_EQ(StorageKeyDir(), IniDir);
    EXPECT_EQ(ReadIniPassword(TMemIniFile(IniName), "Ftp", "Password"), "ftp-secret");
    QString Stored;
    GetUserIniPath(Stored);
    EXPECT_EQ(Stored, NewDir);
    EXPECT_TRUE(QFileInfo::exists(OldIni)); // a copy, the old one stays
}

TEST_F(PrefsFolderMoveTest, KeyThatCannotBeCopiedKeepsTheOldFolder)
{
    const QString OldIni = IniName;
    // A folder nobody may write to, root included.
    NewDir = QStringLiteral("/proc/self/");
    W->EditSettings(7);
    EXPECT_EQ(IniName, OldIni);
    // Change had set ilRegistry and stored the new path; after the failure both are back to what
    // they were.
    EXPECT_EQ(ProgSettings.Directories.IniLoc, ilNormal);
    QString Stored;
    GetUserIniPath(Stored);
    EXPECT_EQ(Stored, "");
    ASSERT_EQ(Messages.Handler.Questions.size(), 1);
    EXPECT_TRUE(Messages.Handler.Questions[0].startsWith("The settings folder was not changed:\r\n"));
    EXPECT_FALSE(QFileInfo::exists(NewDir + ProgramName + ".ini"));
    EXPECT_EQ(ReadIniPassword(TMemIniFile(IniName), "Ftp", "Password"), "ftp-secret");
}

TEST_F(PrefsFolderMoveTest, AnotherKeyInTheNewFolderIsRefused)
{
    const QByteArray Other = ScrambleKey("other key");
    vxtest::WriteFile(NewDir + "storage.key", Other + "\n");
    const QString OldIni = IniName;
    W->EditSettings(7);
    EXPECT_EQ(IniName, OldIni);
    ASSERT_EQ(Messages.Handler.Questions.size(), 1);
    EXPECT_NE(Messages.Handler.Questions[0].indexOf("holds another key file"), -1);
    // The key found there is left as it was: passwords stored under it could not be read after an
    // overwrite.
    EXPECT_EQ(vxtest::ReadFile(NewDir + "storage.key").trimmed(), Other);
}

TEST_F(PrefsFolderMoveTest, SameKeyInTheNewFolderIsFine)
{
    // The content decides, not the mere presence of a key file: an equal key lets the move go on
    // without a question.
    vxtest::WriteFile(NewDir + "storage.key", ScrambleKey("my own key") + "\n");
    W->EditSettings(7);
    EXPECT_EQ(IniName, NewDir + ProgramName + ".ini");
    EXPECT_TRUE(Messages.Handler.Questions.isEmpty());
}

namespace {

// Clicks Widget through its window, as a user does: a check box on its
// box, anything else in its middle.
void ClickThroughWindow(QWidget *Widget)
{
    QWidget *Window = Widget->window();
    const QRect R = Widget->rect();
    // A check box 20 pixels high is clicked 10 pixels in from its left edge; the middle of a wide
    // one could lie beyond its label.
    const QPoint At = qobject_cast<QCheckBox *>(Widget) ? QPoint(R.left() + R.height() / 2, R.center().y())
                                                         : R.center();
    // The event goes to the window, and Qt finds the widget under the point, unlike with click().
    // The handle exists once the window is shown, so call this from WhenShown.
    QTest::mouseClick(Window->windowHandle(), Qt::LeftButton, {}, Widget->mapTo(Window, At));
}

} // namespace

// "Allow dark mode" changed in the preferences and confirmed is in
// Voskarex.cfg at once, and the next start reads it into the box again.
TEST_F(PrefsCommandTest, AllowDarkModeIsKeptForTheNextStart)
{
    // Without the lambda EditSettings opens the real dialog.
    W->Seams.EditPreferences = nullptr;
    for (const bool Allow : {true, false}) {
        SCOPED_TRACE(Allow ? "ticked" : "unticked");
        // The file starts with the opposite, DarkMode=0 for Allow true, so one click on the box
        // leads to Allow.
        vxtest::WriteFile(ConfigFileName,
                          QStringLiteral("[Config]\r\nImageStyle=0\r\nDarkMode=%1\r\n").arg(Allow ? 0 : 1).toUtf8());
        ReadIconStyle(QStringList{});
        Form.InitProgram();
        ASSERT_EQ(ProgSettings.ViewSettings.DarkMode, !Allow);
        vxtest::WhenShown<TPrefsDialog>([](TPrefsDialog *D) {
            ClickThroughWindow(D->cbDarkMode);
            ClickThroughWindow(D->OKBtn);
        });
        W->EditSettings(0);
        EXPECT_EQ(ReadDarkMode(ConfigFileName), Allow);

        // The next start.
        ProgSettings.ViewSettings.DarkMode = !Allow;
        Form.InitProgram();
        EXPECT_EQ(ProgSettings.ViewSettings.DarkMode, Allow);
        // Starts as the wrong answer: if the dialog never came up, the check below would fail.
        bool Shown = !Allow;
        vxtest::WhenShown<TPrefsDialog>([&Shown](TPrefsDialog *D) {
            Shown = D->cbDarkMode->isChecked();
            ClickThroughWindow(D->CancelBtn);
        });
        W->EditSettings(0);
        EXPECT_EQ(Shown, Allow);
    }
}
