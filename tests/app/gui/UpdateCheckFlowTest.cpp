// The update check from the menu and the weekly one against a loopback
// HTTPS server: the offer, the download through the download window, the
// installer opened only after a SHA-256 match, and what is remembered.
#include "app/UpdateCheck.h"
#include "app/UpdateDialog.h"

#include "core/seams/MsgDialogs.h"
#include "core/settings/IniFileUtils.h"
#include "tests/controls/DialogDriver.h"
#include "tests/net/support/NetTestSupport.h"
#include "tests/support/ScriptedMessages.h"
#include "tests/support/TestSupport.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using vxtest::WhenShown;

// Counts days from 1899-12-30, so 2026-12-16 gives 46372. The remembered check dates are compared
// as such numbers.
int DayNumber(int Y, int M, int D)
{
    return static_cast<int>(QDate(1899, 12, 30).daysTo(QDate(Y, M, D)));
}

// Drives a real TUpdateCheck against a loopback HTTPS site. The seams replace the windows and the
// program end: they record what they were given and answer from fields that a test may change
// before each check. Site comes before the members that refer to it, and Check after Update and
// Settings, so it is destroyed before them.
class UpdateCheckFlowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes the test framework skip the test body, so no test runs
        // against a half prepared site.
        ASSERT_TRUE(Site.Prepare());
        Installer = QByteArray(200000, 'i');
        // The version is the part before the bar, which the offer shows as "6.5.0". A line without
        // a bar, such as "6.5.1", works as well.
        Put("vx-setup-64.ver", "6.5.0|Voskara 6.5\r\n");
        Put("vx-setup-64.loc", "vx-setup-64-6.5.0.deb\r\n");
        Put("vx-setup-64-6.5.0.deb", Installer);
        // Both hash files are computed from the bytes served as the installer, so they match until
        // a test replaces one.
        Put("vx-setup-64-6.5.0.sha256", QCryptographicHash::hash(Installer, QCryptographicHash::Sha256).toHex());
        Put("vx-setup-64-6.5.0.md5", QCryptographicHash::hash(Installer, QCryptographicHash::Md5).toHex());
        Server = Site.Start(Site.Certs.ServerCert, Site.Certs.ServerKey);
        ASSERT_NE(Server, nullptr);

        Settings.StartSettings.CheckUpdates = true;
        Check = std::make_unique<TUpdateCheck>(Update, Settings);
        Check->CfgName = Tmp.filePath("Voskarex.cfg");
        Check->OwnVersion = QStringLiteral("6.4.0");
        // The port is known only once the server has started, so the address is put together after
        // that.
        Check->Server = QStringLiteral("https://127.0.0.1:%1/dl/").arg(Server->Port());
        Check->Seams.Trust = [this] { return TTlsTrust({Trusted}, QString()); };
        // Reads the field at each call, so a test moves the clock by adding to Today.
        Check->Seams.Today = [this] { return Today; };
        // Hash and Clean are results of the dialog as well as its answer. Clean is always set
        // here, which makes an accepted offer remove older installers from the download folder.
        Check->Seams.ShowUpdateDialog = [this](const QString &V, bool ShowNeg, bool AutoClose, int &Hash, bool &Clean) {
            Offers << V;
            OfferedNo = ShowNeg;
            OfferAutoClose = AutoClose;
            Hash = HashChoice;
            Clean = true;
            return OfferAnswer;
        };
        Check->Seams.SelectDownloadFile = [this](const QString &, const QString &Name, const QString &Ext) {
            SaveName = Name;
            SaveExt = Ext;
            return QDir(Dest).filePath(Name);
        };
        Check->Seams.OpenInstaller = [this](const QString &File) {
            Opened << File;
            return true;
        };
        Check->Seams.EndProgram = [this] { ++Ended; };
    }
    void Put(const QString &Name, const QByteArray &Data) { Site.Put(Name, Data); }
    QStringList DestFiles() const
    {
        // Hidden files are listed too, so a partial download left under a hidden name would also
        // fail the comparison.
        return QDir(Dest).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    // Reads the settings file afresh, so it proves what was stored and not merely what Update
    // holds in memory. A missing entry gives an empty string.
    QString Declined() const
    {
        return TMemIniFile(Check->CfgName).ReadString("Updates", "LastCheckedVersion", "");
    }
    // The weekly check, waited for until it has been presented.
    void RunAuto()
    {
        // The spy must exist before the check starts, or an early Done would be missed.
        QSignalSpy Done(Check.get(), &TUpdateCheck::Done);
        Check->AutoCheckForUpdate();
        // A check that starts nothing has no Done to wait for, and waiting would fail after 60
        // seconds.
        if (Check->IsUpdating()) {
            ASSERT_TRUE(Done.wait(60000));
        }
    }

    vxtest::TUpdateSite Site;
    // References into Site, bound while the fixture is constructed; values filled in later by
    // Prepare are seen through them.
    QTemporaryDir &Tmp = Site.Tmp;
    const QString &Trusted = Site.Trusted, &Root = Site.Root, &Dest = Site.Dest;
    QByteArray Installer;
    std::unique_ptr<vxtest::TTestServer> Server;
    vxtest::TScriptedMessagesGuard Messages;
    TUpdateSettings Update;
    TVxSettings Settings;
    std::unique_ptr<TUpdateCheck> Check;
    int Today = DayNumber(2026, 12, 16); // a Wednesday
    QStringList Offers, Opened;
    bool OfferedNo = false, OfferAutoClose = false;
    // The verification chosen in the offer: 0 none, 1 MD5, 2 SHA-256.
    int HashChoice = 2;
    int OfferAnswer = mrYes;
    QString SaveName, SaveExt;
    int Ended = 0;
};

} // namespace

// The full path with consent given twice: OfferAnswer accepts the download, and the scripted mrYes
// accepts the installation, which opens the file and ends the program.
TEST_F(UpdateCheckFlowTest, VerifiedDownloadOffersTheInstallation)
{
    Messages.Handler.Answers = {mrYes};
    Check->CheckForUpdate();
    EXPECT_EQ(Offers, QStringList{"6.5.0"});
    EXPECT_FALSE(OfferedNo); // a manual check offers no "No"
    EXPECT_EQ(SaveName, "vx-setup-64-6.5.0.deb");
    EXPECT_EQ(SaveExt, "deb");
    EXPECT_EQ(DestFiles(), QStringList{"vx-setup-64-6.5.0.deb"});
    EXPECT_EQ(vxtest::ReadFile(QDir(Dest).filePath("vx-setup-64-6.5.0.deb")), Installer);
    ASSERT_EQ(Messages.Handler.Questions.size(), 1);
    EXPECT_TRUE(Messages.Handler.Questions[0].startsWith("Download was successful!\r\nDo you want to proceed"));
    EXPECT_EQ(Opened, QStringList{QDir(Dest).filePath("vx-setup-64-6.5.0.deb")});
    EXPECT_EQ(Ended, 1);
    EXPECT_EQ(Update.DownloadDir, Dest);
    EXPECT_EQ(Declined(), "6.5.0");
    // The stored value starts with the day number; the text before the first blank is compared,
    // here 46372.
    EXPECT_EQ(TMemIniFile(Check->CfgName).ReadString("Updates", "LastCheck", "").section(' ', 0, 0).toInt(), Today);
}

// Anything but a SHA-256 match: no installation is offered, and a failed
// download leaves nothing behind.
TEST_F(UpdateCheckFlowTest, DownloadOutcomesTable)
{
    struct Case
    {
        const char *Name;
        QByteArray Location;
        QByteArray Sha256; // "" none on the server
        int Hash;
        bool FileLeft;
        const char *Message; // start of the one message
    };
    const QByteArray Good = QCryptographicHash::hash(Installer, QCryptographicHash::Sha256).toHex();
    // The rows with choice 2 need a matching hash file and lose the download without it. Choices 0
    // and 1 keep the file but only report that SHA-256 was not checked. A location may carry its
    // own base address before a bar, which also changes the message for a cut connection.
    const Case Cases[] = {
        {"hash differs", "vx-setup-64-6.5.0.deb", QByteArray(64, '0'), 2, false,
         "Error on downloading update (SHA256 verification failed!)"},
        {"hash file missing", "vx-setup-64-6.5.0.deb", "", 2, false,
         "Error on downloading update (SHA256 hash file not found!)"},
        {"no verification", "vx-setup-64-6.5.0.deb", Good, 0, true,
         "Download was successful!\r\nThe update was not verified with SHA256"},
        {"MD5 only", "vx-setup-64-6.5.0.deb", Good, 1, true,
         "Download was successful!\r\nThe update was not verified with SHA256"},
        {"connection cut", "../cut/dl/vx-setup-64-6.5.0.deb", Good, 0, false, "Update server is not available!"},
        {"cut via a base", "https://127.0.0.1:PORT/cut/dl/|vx-setup-64-6.5.0.deb", Good, 0, false,
         "Error on downloading update ("},
        {"parent folder", "../x", Good, 2, false, "Update server is not available!"},
        {"plain http base", "http://127.0.0.1:PORT/dl/|vx-setup-64-6.5.0.deb", Good, 2, false,
         "Update server is not available!"},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Name);
        // A row that keeps its file would otherwise make the next row's folder check fail.
        for (const QString &F : DestFiles())
            QFile::remove(QDir(Dest).filePath(F));
        // Fills in the running server's port; the replacement works on a copy because the table is
        // const.
        Put("vx-setup-64.loc", QByteArray(c.Location).replace("PORT", QByteArray::number(Server->Port())));
        // Removes the hash of the previous row, so that an empty Sha256 really means that the
        // server has none.
        QFile::remove(QDir(Root + "/dl").filePath("vx-setup-64-6.5.0.sha256"));
        if (!c.Sha256.isEmpty())
            Put("vx-setup-64-6.5.0.sha256", c.Sha256);
        HashChoice = c.Hash;
        Messages.Handler.Questions.clear();
        Opened.clear();
        Check->CheckForUpdate();
        EXPECT_EQ(DestFiles(), c.FileLeft ? QStringList{"vx-setup-64-6.5.0.deb"} : QStringList{});
        ASSERT_EQ(Messages.Handler.Questions.size(), 1);
        EXPECT_TRUE(Messages.Handler.Questions[0].startsWith(QString::fromLatin1(c.Message)))
            << Messages.Handler.Questions[0].toStdString();
        EXPECT_TRUE(Opened.isEmpty());
        EXPECT_EQ(Ended, 0);
        // Accepting the offer remembers the version even if the download then fails. That does not
        // silence a manual check, since each following row is offered 6.5.0 again.
        EXPECT_EQ(Declined(), "6.5.0");
    }
}

TEST_F(UpdateCheckFlowTest, OlderDownloadsAreCleanedUpFirst)
{
    const QString Old = QDir(Dest).filePath("vx-setup-64-6.4.0.deb");
    const QString Other = QDir(Dest).filePath("notes.deb");
    // Creates empty files; each temporary QFile closes at the end of its statement. Only the first
    // has the installer's name pattern, the second shares just the extension.
    for (const QString &F : {Old, Other})
        QFile(F).open(QIODevice::WriteOnly);
    Messages.Handler.Answers = {mrNo};
    Check->CheckForUpdate();
    EXPECT_FALSE(QFile::exists(Old));
    EXPECT_TRUE(QFile::exists(Other));
    EXPECT_TRUE(Opened.isEmpty()); // "No" to the installation
}

TEST_F(UpdateCheckFlowTest, ManualCheckReportsEveryOutcome)
{
    struct Case
    {
        const char *Name;
        QString Server;
        const char *Own;
        const char *Message;
    };
    // The rows copy the server address before the loop overwrites Check->Server, so "missing/" is
    // added to the original address.
    const Case Cases[] = {
        {"no server configured", QString(), "6.4.0", "Update server is not available!\r\nno update server configured"},
        {"nothing newer", Check->Server, "6.5.0", "There is no new update available!"},
        {"http address", QStringLiteral("http://127.0.0.1:%1/dl/").arg(Server->Port()), "6.4.0",
         "Update server is not available!\r\nOnly https addresses are allowed"},
        {"no version file", Check->Server + "missing/", "6.4.0", "Update server is not available!\r\n"},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Name);
        Messages.Handler.Questions.clear();
        Check->Server = c.Server;
        Check->OwnVersion = QString::fromLatin1(c.Own);
        Check->CheckForUpdate();
        ASSERT_EQ(Messages.Handler.Questions.size(), 1);
        EXPECT_TRUE(Messages.Handler.Questions[0].startsWith(QString::fromLatin1(c.Message)))
            << Messages.Handler.Questions[0].toStdString();
        // Offers is not cleared between rows, so one wrong offer fails this row and those after
        // it.
        EXPECT_TRUE(Offers.isEmpty());
    }
}

TEST_F(UpdateCheckFlowTest, DeclinedVersionStaysSilentUntilANewerOne)
{
    Update.UpdateDay = 3;
    // The last check lies a full week back, 46365 against 46372, so the weekly check is due.
    Update.LastUpdateCheck = Today - 7;
    OfferAnswer = mrNo;
    RunAuto();
    EXPECT_EQ(Offers, QStringList{"6.5.0"});
    EXPECT_TRUE(OfferedNo);
    EXPECT_EQ(Update.LastCheckedVersion, "6.5.0");
    EXPECT_EQ(Declined(), "6.5.0");
    EXPECT_EQ(Update.LastUpdateCheck, Today);

    // A week later: still 6.5.0, nothing is shown.
    Today += 7;
    // The check does run on day 46379, but 6.5.0 equals the remembered version and is not offered
    // again.
    RunAuto();
    EXPECT_EQ(Offers.size(), 1);
    EXPECT_TRUE(Messages.Handler.Questions.isEmpty());

    // 6.5.1 appears.
    Put("vx-setup-64.ver", "6.5.1\r\n");
    Today += 7;
    OfferAnswer = mrCancel;
    RunAuto();
    EXPECT_EQ(Offers, QStringList({"6.5.0", "6.5.1"}));
    // The third run offers 6.5.1, yet the stored version stays the one last answered with "No".
    EXPECT_EQ(Declined(), "6.5.0"); // "Later" remembers nothing
}

TEST_F(UpdateCheckFlowTest, AutomaticCheckIsSilentWithoutAServerAnswer)
{
    Update.UpdateDay = 3;
    Update.LastUpdateCheck = Today - 7;
    // Nothing is expected to listen on port 1, so the connection fails. A manual check would
    // report that, the automatic one must not.
    Check->Server = QStringLiteral("https://127.0.0.1:1/dl/");
    RunAuto();
    EXPECT_TRUE(Messages.Handler.Questions.isEmpty());
    EXPECT_TRUE(Offers.isEmpty());
}

TEST_F(UpdateCheckFlowTest, AutomaticAnswerWaitsWhileAStatusWindowIsShown)
{
    Update.UpdateDay = 3;
    Update.LastUpdateCheck = Today - 8;
    bool Busy = true;
    // Busy is captured by reference, so clearing it later releases the answer that is being held
    // back.
    Check->Seams.CanPresent = [&] { return !Busy; };
    OfferAnswer = mrCancel;
    QSignalSpy Done(Check.get(), &TUpdateCheck::Done);
    Check->AutoCheckForUpdate();
    ASSERT_TRUE(Check->IsUpdating());
    // The wait keeps the event loop running, so the server's answer can arrive; Done must still
    // not come while presenting is barred.
    EXPECT_FALSE(Done.wait(1500));
    EXPECT_TRUE(Offers.isEmpty());
    Busy = false;
    ASSERT_TRUE(Done.wait(60000));
    EXPECT_EQ(Offers, QStringList{"6.5.0"});
}

// The offer itself: "No" only for automatic checks, "Later" by itself
// after an automatic start.
TEST_F(UpdateCheckFlowTest, UpdateDialogTable)
{
    struct Case
    {
        bool ShowNeg, AutoClose;
    };
    for (const Case c : {Case{false, false}, Case{true, false}, Case{true, true}}) {
        // Hash goes in as the preselected button and comes out as the choice: 1 checks rbHash[1],
        // and the click below turns it into 2.
        int Hash = 1;
        bool Clean = false;
        // Registered before the call below, which returns only when the dialog has closed.
        WhenShown<TUpdateDialog>([&](TUpdateDialog *D) {
            EXPECT_EQ(D->btnNo->isVisible(), c.ShowNeg);
            EXPECT_TRUE(D->rbHash[1]->isChecked());
            EXPECT_EQ(D->laHinweis->text(), "There is an update available to\nVoskara Version 6.5.0");
            EXPECT_EQ(D->tmAutoClose->isActive(), c.AutoClose);
            EXPECT_EQ(D->tmAutoClose->interval(), 10000);
            if (c.AutoClose) {
                // Restarting with 1 ms also changes the interval, so the 10000 must be checked
                // before this.
                D->tmAutoClose->start(1); // the 10 s, shortened
                return;
            }
            D->rbHash[2]->click();
            D->cbdelete->click();
            D->btnOk->click();
        });
        const int R = ShowUpdateDialog("6.5.0", c.ShowNeg, c.AutoClose, Hash, Clean);
        // Closing by the timer counts as "Later": mrCancel, with Hash still 1 and Clean still
        // false.
        EXPECT_EQ(R, c.AutoClose ? mrCancel : mrYes);
        EXPECT_EQ(Hash, c.AutoClose ? 1 : 2);
        EXPECT_EQ(Clean, !c.AutoClose);
    }
}
