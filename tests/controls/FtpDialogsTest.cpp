// The FTP settings dialog, the proxy dialog and the certificate question,
// driven through their widgets (the browser against real servers is in
// integration/FtpDirDialogTest.cpp).
#include "controls/BuFtpDlg.h"
#include "controls/ConfirmCertDlg.h"
#include "controls/FtpProxyDlg.h"
#include "core/seams/SecretPrompt.h"
#include "core/settings/IniSecrets.h"
#include "core/sys/InitProg.h"
#include "core/text/DateTime.h"
#include "tests/controls/DialogDriver.h"
#include "tests/support/TestSupport.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

using vxtest::WhenShown;

// Used as the proxy password of the full record and as a newly entered password. TearDown looks
// for it in every recorded message, so each test of the fixture also checks that no message shows
// it.
const char *const SecretText = "Pr0xy-s3cret";

// Every message the dialogs show, answered as an unattended run would.
class FtpDialogs : public ::testing::Test
{
protected:
    void SetUp() override { SetMessageHandler(&Messages); }
    void TearDown() override
    {
        SetMessageHandler(nullptr);
        SetSecretPrompt(nullptr);
        SetFtpPasswordEntry({});
        SetFtpPlaceholderChooser({});
        for (const TMessageRecord &r : Messages.Records())
            EXPECT_FALSE(r.Text.contains(SecretText)) << r.Text.toStdString();
    }
    // The texts in the order they were shown, so a test can compare the whole sequence at once and
    // notice an extra message too.
    QStringList Texts() const
    {
        QStringList t;
        for (const TMessageRecord &r : Messages.Records())
            t << r.Text;
        return t;
    }
    // GoogleTest makes a new fixture object for each test, so the records start empty every time.
    THeadlessMessageHandler Messages;
};

// A record with every field away from its default.
TFtpParams FullRecord()
{
    TFtpParams p;
    p.Caption = "kept";
    p.Host = "ftp.example.org";
    p.Username = "backup";
    p.Directory = "/data/daily";
    p.InvalidChars = ":*?";
    p.Fingerprint = "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89";
    // The hex escape ends before the first s, which is no hex digit, so the password has five
    // bytes. The settings test counts on that length.
    p.Password = "pa\x80ss"; // Windows-1252 euro sign
    p.Port = 2121;
    p.SecureMode = FtpSecureExplicitRequired;
    p.TimeOffset = -120;
    p.ConnTimeout = 30000;
    p.ConnAttempts = 4;
    p.ResponseTimeOut = 45000;
    p.CertVerify = FtpCertFingerprint;
    p.KeepAlive = 1;
    p.KeepAliveCmd = 3;
    p.UseTimeOffset = true;
    p.Quotes = true;
    p.Passive = false;
    p.UseHost = true;
    p.WriteLog = true;
    p.ForceUtf8 = true;
    p.UseIPv6 = true;
    p.UseExts = true;
    p.UseOpts = true;
    p.CaseMode = tcUpper;
    p.Proxy.Server = "proxy.example.org";
    p.Proxy.Username = "gate";
    p.Proxy.Password = SecretText;
    p.Proxy.Port = 8021;
    p.Proxy.Mode = fpcmOpen;
    return p;
}

// Compares field by field with EXPECT, so one run names every field that differs. A field added to
// TFtpParams has to be added here and in FullRecord, or the tests that send a record through the
// dialog will not notice its loss.
void ExpectSameRecord(const TFtpParams &a, const TFtpParams &b)
{
    EXPECT_EQ(a.Caption, b.Caption);
    EXPECT_EQ(a.Host, b.Host);
    EXPECT_EQ(a.Username, b.Username);
    EXPECT_EQ(a.Directory, b.Directory);
    EXPECT_EQ(a.InvalidChars, b.InvalidChars);
    EXPECT_EQ(a.Fingerprint, b.Fingerprint);
    EXPECT_EQ(a.Password, b.Password);
    EXPECT_EQ(a.Port, b.Port);
    EXPECT_EQ(a.SecureMode, b.SecureMode);
    EXPECT_EQ(a.TimeOffset, b.TimeOffset);
    EXPECT_EQ(a.ConnTimeout, b.ConnTimeout);
    EXPECT_EQ(a.ConnAttempts, b.ConnAttempts);
    EXPECT_EQ(a.ResponseTimeOut, b.ResponseTimeOut);
    EXPECT_EQ(a.CertVerify, b.CertVerify);
    EXPECT_EQ(a.KeepAlive, b.KeepAlive);
    EXPECT_EQ(a.KeepAliveCmd, b.KeepAliveCmd);
    EXPECT_EQ(a.UseTimeOffset, b.UseTimeOffset);
    EXPECT_EQ(a.Quotes, b.Quotes);
    EXPECT_EQ(a.Passive, b.Passive);
    EXPECT_EQ(a.UseHost, b.UseHost);
    EXPECT_EQ(a.WriteLog, b.WriteLog);
    EXPECT_EQ(a.ForceUtf8, b.ForceUtf8);
    EXPECT_EQ(a.UseIPv6, b.UseIPv6);
    EXPECT_EQ(a.UseExts, b.UseExts);
    EXPECT_EQ(a.UseOpts, b.UseOpts);
    EXPECT_EQ(a.CaseMode, b.CaseMode);
    EXPECT_EQ(a.Proxy.Server, b.Proxy.Server);
    EXPECT_EQ(a.Proxy.Username, b.Proxy.Username);
    EXPECT_EQ(a.Proxy.Password, b.Proxy.Password);
    EXPECT_EQ(a.Proxy.Port, b.Proxy.Port);
    EXPECT_EQ(a.Proxy.Mode, b.Proxy.Mode);
}

// ---- proxy dialog ----------------------------------------------------------------

TEST_F(FtpDialogs, ProxyWithoutMethodOpensOnTheFirstAndStoresIt)
{
    // Mode is left as the record sets it up, which stands for no method chosen yet. The dialog
    // then ticks the first button, and OK stores that button's method, fpcmUserSite.
    TFtpProxyParams p;
    p.Server = "gate.example.org";
    p.Port = 2121;
    // The callback has to be in place before EditFtpProxy is called, because that call comes back
    // only when the dialog has been closed.
    WhenShown<TFtpProxyDialog>([](TFtpProxyDialog *d) {
        EXPECT_TRUE(d->rbMethods[0]->isChecked());
        EXPECT_EQ(d->focusWidget(), d->edProxy);
        // The second argument of EditFtpProxy decides about this box: false hides it here, true
        // shows it in the next test.
        EXPECT_FALSE(d->cbShowPwd->isVisible());
        EXPECT_EQ(d->edProxyPwd->echoMode(), QLineEdit::Password);
        d->OKBtn->click();
    });
    ASSERT_TRUE(EditFtpProxy(p, false));
    EXPECT_EQ(p.Mode, fpcmUserSite);
    EXPECT_EQ(p.Server, "gate.example.org");
    EXPECT_EQ(p.Port, 2121);
}

TEST_F(FtpDialogs, ProxyPortOutOfRangeKeepsTheDialogOpen)
{
    TFtpProxyParams p;
    p.Mode = fpcmTransparent;
    p.Password = SecretText;
    // Combined with and on each pass, so one early close stays recorded whatever the later pass
    // finds.
    bool StayedOpen = true;
    WhenShown<TFtpProxyDialog>([&](TFtpProxyDialog *d) {
        // 70000 lies above the highest port number, 65535, and "abc" is no number at all. Both
        // must be refused with a message that quotes the input, and the dialog must stay open for
        // a correction.
        for (const char *Bad : {"70000", "abc"}) {
            d->edtPort->setText(QString::fromLatin1(Bad));
            d->OKBtn->click();
            StayedOpen = StayedOpen && d->isVisible();
        }
        EXPECT_TRUE(d->cbShowPwd->isVisible());
        d->cbShowPwd->click();
        EXPECT_EQ(d->edProxyPwd->echoMode(), QLineEdit::Normal);
        d->edtPort->setText("8021");
        // A click on a disabled button does nothing in Qt, so the choice that counts is the first
        // method, clicked next.
        d->rbMethods[5]->click(); // hostuserID cannot be chosen
        d->rbMethods[0]->click();
        d->edProxyPwd->setText("new");
        d->OKBtn->click();
    });
    ASSERT_TRUE(EditFtpProxy(p, true));
    EXPECT_TRUE(StayedOpen);
    EXPECT_EQ(Texts(), QStringList({"Invalid port number (70000)", "Invalid port number (abc)"}));
    EXPECT_EQ(p.Port, 8021);
    EXPECT_EQ(p.Mode, fpcmUserSite);
    EXPECT_EQ(p.Password, "new");
}

// The method the client cannot speak is shown but cannot be chosen, with a
// note that says why; a stored one is kept until another is chosen. Every
// other method is stored as chosen.
TEST_F(FtpDialogs, ProxyMethodsThatCannotBeSpokenCannotBeChosen)
{
    TFtpProxyParams p;
    p.Mode = fpcmUserHostFireWallID;
    // Collected while the dialog is alive and compared after the call, when its widgets can no
    // longer be asked.
    QList<bool> enabled;
    QString note;
    bool noteShown = false;
    WhenShown<TFtpProxyDialog>([&](TFtpProxyDialog *d) {
        for (QRadioButton *b : d->rbMethods)
            enabled << b->isEnabled();
        note = d->laMethodNote->text();
        noteShown = d->laMethodNote->isVisible();
        // The stored method is ticked although its button is disabled, which is how OK can write
        // it back unchanged.
        EXPECT_TRUE(d->rbMethods[5]->isChecked());
        d->OKBtn->click();
    });
    ASSERT_TRUE(EditFtpProxy(p, false));
    EXPECT_EQ(enabled, QList<bool>({true, true, true, true, true, false}));
    EXPECT_TRUE(noteShown);
    EXPECT_TRUE(note.contains("ACCT")) << note.toStdString();
    EXPECT_EQ(p.Mode, fpcmUserHostFireWallID);

    // The record is carried from pass to pass, so each one starts from the method stored by the
    // one before. The click on button 5 comes after the wanted one: if that button could be
    // chosen, it would win and the stored mode would differ.
    for (const TIdFtpProxyType Mode : {fpcmUserSite, fpcmSite, fpcmOpen, fpcmUserPass, fpcmTransparent}) {
        WhenShown<TFtpProxyDialog>([&](TFtpProxyDialog *d) {
            d->rbMethods[FtpProxyMethodIndex(Mode)]->click();
            d->rbMethods[5]->click();
            d->OKBtn->click();
        });
        ASSERT_TRUE(EditFtpProxy(p, false));
        EXPECT_EQ(p.Mode, Mode);
    }
}

TEST_F(FtpDialogs, ProxyCancelLeavesTheRecord)
{
    TFtpProxyParams p;
    p.Server = "a";
    p.Mode = fpcmSite;
    // The edits reach only the widgets. The record is compared after the cancel to show that
    // nothing was written to it on the way.
    WhenShown<TFtpProxyDialog>([](TFtpProxyDialog *d) {
        d->edProxy->setText("b");
        d->rbMethods[4]->click();
        d->CancelBtn->click();
    });
    EXPECT_FALSE(EditFtpProxy(p, false));
    EXPECT_EQ(p.Server, "a");
    EXPECT_EQ(p.Mode, fpcmSite);
}

// ---- certificate question --------------------------------------------------------

TCerticateInfo Certificate(TDateTime ValidUntil)
{
    TCerticateInfo c;
    c.Server = "ftps://127.0.0.1:2990";
    c.Version = 3;
    c.SerialNumber = 4711;
    // The organisation holds a comma inside quotes, to tell a comma that separates two parts of
    // the name from one that belongs to a value.
    c.Issuer = "CN=Voskara Test CA, O=\"Backup, Inc.\"";
    c.Subject = "CN=localhost";
    c.Fingerprint = "01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF";
    c.ValidUntil = ValidUntil;
    return c;
}

TEST_F(FtpDialogs, CertificateQuestionShowsTheCertificateAndTheAnswerIsTheUsers)
{
    const struct
    {
        TDateTime Until;
        bool Expired;
        // Expiry and answer vary independently: an expired certificate is accepted once and
        // refused once. A ValidUntil of 0 does not raise the warning, although as a number it lies
        // before now.
        bool Yes;
    } cases[] = {{Now() - 1, true, true}, {Now() + 30, false, true}, {Now() - 1, true, false}, {0, false, false}};
    for (const auto &c : cases) {
        WhenShown<TConfirmCertDialog>([&](TConfirmCertDialog *d) {
            EXPECT_EQ(d->leServer->text(), "ftps://127.0.0.1:2990");
            EXPECT_EQ(d->leVersion->text(), "3");
            EXPECT_EQ(d->leSerial->text(), "4711");
            // The comma between CN and O becomes a line break, while the quoted one in "Backup,
            // Inc." stays.
            EXPECT_EQ(d->meIssuer->toPlainText(), "CN=Voskara Test CA\nO=\"Backup, Inc.\"");
            EXPECT_EQ(d->siValid->Indicate(), c.Expired);
            EXPECT_TRUE(d->leFingerprint->isReadOnly());
            // A stray Enter refuses.
            EXPECT_TRUE(d->NoBtn->isDefault());
            // Copying must leave no selection behind in the field. The clipboard is read after the
            // dialog has closed, so the fingerprint has to outlast it.
            d->btnCopyFp->click();
            EXPECT_FALSE(d->leFingerprint->hasSelectedText());
            (c.Yes ? d->YesBtn : d->NoBtn)->click();
        });
        EXPECT_EQ(ConfirmServerCertificate(Certificate(c.Until)), c.Yes);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), "01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF");
    }
    // No display here: the clients keep the unattended answer.
    EXPECT_FALSE(InstallCertificateWindow());
}

// ---- settings dialog -------------------------------------------------------------

bool Focused(QWidget *Form, QWidget *Control)
{
    // focusWidget() names the child that has or would get the focus, so this also works when the
    // window is not the active one. A focused widget inside the control counts as the control.
    QWidget *f = Form->focusWidget();
    return f && (f == Control || Control->isAncestorOf(f));
}

TEST_F(FtpDialogs, SettingsComeBackUnchangedThroughOk)
{
    TFtpParams p = FullRecord();
    const TFtpParams Before = p;
    WhenShown<TFtpDialog>([](TFtpDialog *d) {
        // The field holds the dots themselves, one for each of the five bytes, and never the
        // password. OK must therefore keep the stored password and not read the field back, which
        // the comparison of the records proves.
        EXPECT_EQ(d->edPassword->text(), QString(5, QChar(0x25CF)));
        EXPECT_FALSE(d->edPassword->text().contains("pa"));
        d->OKBtn->click();
    });
    ASSERT_TRUE(EditFtpSettings(p, true, FtpPageGeneral));
    ExpectSameRecord(p, Before);
}

// HOST cannot be sent: the box keeps a stored tick but cannot be changed,
// and its hint says why.
TEST_F(FtpDialogs, TheHostBoxCannotBeChanged)
{
    TFtpParams p = FullRecord();
    bool enabled = true;
    QString hint;
    WhenShown<TFtpDialog>([&](TFtpDialog *d) {
        enabled = d->cbHost->isEnabled();
        hint = d->cbHost->toolTip();
        // The click has no effect on the disabled box, so the tick from the record is still there
        // after OK.
        d->cbHost->click();
        d->OKBtn->click();
    });
    ASSERT_TRUE(EditFtpSettings(p, true, FtpPageAdvanced));
    EXPECT_FALSE(enabled);
    EXPECT_TRUE(hint.contains("before the login")) << hint.toStdString();
    EXPECT_TRUE(p.UseHost);
}

TEST_F(FtpDialogs, SettingsCancelLeavesTheRecordUntouched)
{
    TFtpParams p = FullRecord();
    const TFtpParams Before = p;
    WhenShown<TFtpDialog>([](TFtpDialog *d) {
        // A combo box, the proxy tick and the certificate group are all changed, so a control that
        // wrote to the record at once would show up in the comparison.
        d->cbServer->setEditText("other");
        d->cbDir->setEditText("x\\y");
        d->cbProxy->click();
        d->gbCert->setChecked(false);
        d->CancelBtn->click();
    });
    EXPECT_FALSE(EditFtpSettings(p, true, FtpPageGeneral));
    ExpectSameRecord(p, Before);
}

TEST_F(FtpDialogs, SettingsDesignedChangesOnOk)
{
    TFtpParams p = FullRecord();
    // A port of 0 is shown as 21, the standard FTP port, and OK stores the number shown.
    p.Port = 0;
    WhenShown<TFtpDialog>([](TFtpDialog *d) {
        EXPECT_EQ(d->edPort->text(), "21");
        // Backslashes are turned into forward slashes on OK, and the placeholder passes through as
        // it is.
        d->cbDir->setEditText("data\\weekly\\%date%");
        // Only the mode goes to fpcmNone. The proxy server stays in the record, so the details are
        // there when the proxy is switched on again.
        d->cbProxy->click(); // off
        // Lower case, spaces for colons and white space at both ends: the pasted text must come
        // out in the stored form, upper-case pairs joined by colons.
        QGuiApplication::clipboard()->setText(" ab cd ef 01 23 45 67 89 ab cd ef 01 23 45 67 89\n");
        d->PasteFingerprintClick();
        d->OKBtn->click();
    });
    ASSERT_TRUE(EditFtpSettings(p, true, FtpPageGeneral));
    EXPECT_EQ(p.Port, 21);
    EXPECT_EQ(p.Directory, "data/weekly/%date%");
    EXPECT_EQ(p.Proxy.Mode, fpcmNone);
    EXPECT_EQ(p.Proxy.Server, "proxy.example.org");
    EXPECT_EQ(p.Fingerprint, "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89");
}

TEST_F(FtpDialogs, SecurityChoiceSetsThePortOnlyWhenItChanged)
{
    TFtpParams p = FullRecord();
    p.SecureMode = FtpSecureImplicit;
    p.Port = 2990;
    WhenShown<TFtpDialog>([](TFtpDialog *d) {
        // Choosing the mode that is already set keeps the user's own port, 2990. Only a real
        // change puts in the usual one: 21 without encryption, 990 for implicit.
        d->SecureModeChosen(FtpSecureImplicit);
        EXPECT_EQ(d->edPort->text(), "2990");
        // Qt does not emit activated() when a program sets the index, only when a user picks an
        // entry, so the test calls SecureModeChosen itself after moving the box.
        d->cbSecure->setCurrentIndex(FtpSecureNone);
        d->SecureModeChosen(FtpSecureNone);
        EXPECT_EQ(d->edPort->text(), "21");
        // Without encryption there is no certificate to check, so the way to that page is closed
        // until a secure mode is back.
        EXPECT_FALSE(d->btnCertPage->isEnabled());
        d->cbSecure->setCurrentIndex(FtpSecureImplicit);
        d->SecureModeChosen(FtpSecureImplicit);
        EXPECT_EQ(d->edPort->text(), "990");
        EXPECT_TRUE(d->btnCertPage->isEnabled());
        d->OKBtn->click();
    });
    ASSERT_TRUE(EditFtpSettings(p, true, FtpPageGeneral));
    EXPECT_EQ(p.Port, 990);
    EXPECT_EQ(p.SecureMode, FtpSecureImplicit);
}

// Restore, verify and cleanup match the names as the backup made them.
TEST_F(FtpDialogs, WithoutBackupTheCaseOfTheNamesIsKept)
{
    // The boxes are hidden when the second argument is false, yet each stored value has to come
    // through OK. A dialog that read the hidden boxes carelessly would lose it.
    for (TTextChange Stored : {tcLower, tcUpper, tcNone}) {
        TFtpParams p = FullRecord();
        p.CaseMode = Stored;
        WhenShown<TFtpDialog>([](TFtpDialog *d) {
            EXPECT_TRUE(d->cbLower->isHidden());
            EXPECT_TRUE(d->cbUpper->isHidden());
            // isVisibleTo() also takes hidden parents between the button and the dialog into
            // account, which isHidden() does not.
            EXPECT_FALSE(d->btnPlaceholder->isVisibleTo(d));
            d->OKBtn->click();
        });
        ASSERT_TRUE(EditFtpSettings(p, false, FtpPageGeneral));
        EXPECT_EQ(p.CaseMode, Stored);
    }
    TFtpParams p = FullRecord();
    WhenShown<TFtpDialog>([](TFtpDialog *d) {
        EXPECT_FALSE(d->cbUpper->isHidden());
        // The record starts with tcUpper. Ticking one box clears the other, so the two can never
        // ask for both cases at once.
        d->cbLower->click();
        EXPECT_FALSE(d->cbUpper->isChecked());
        d->OKBtn->click();
    });
    ASSERT_TRUE(EditFtpSettings(p, true, FtpPageGeneral));
    EXPECT_EQ(p.CaseMode, tcLower);
}

TEST_F(FtpDialogs, OkWithoutServerOrUserStaysOpen)
{
    TFtpParams p = FullRecord();
    WhenShown<TFtpDialog>([this](TFtpDialog *d) {
        // Leaves the page with the server field, so the test can see that the failed OK brings it
        // back and puts the focus in the field to fill in.
        d->ShowPage(FtpPageAdvanced);
        // A name made only of spaces counts as empty.
        d->cbServer->setEditText("  ");
        d->OKBtn->click();
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(d->pgPages->currentIndex(), FtpPageGeneral);
        EXPECT_TRUE(Focused(d, d->cbServer));
        d->cbServer->setEditText("ftp.example.org");
        d->cbUser->setEditText("");
        d->OKBtn->click();
        EXPECT_TRUE(d->isVisible());
        EXPECT_TRUE(Focused(d, d->cbUser));
        // Browsing needs server and user as well and has a message of its own for both. With the
        // user still empty it must stop there.
        d->btnBrowse->click();
        EXPECT_EQ(Texts(), QStringList({"Please specify an FTP server!", "Please specify a user name!",
                                        "Please specify FTP server and username"}));
        d->CancelBtn->click();
    });
    EXPECT_FALSE(EditFtpSettings(p, true, FtpPageGeneral));
}

TEST_F(FtpDialogs, PasswordButtonReplacesThePasswordAndShowsOnlyItsLength)
{
    TFtpParams p = FullRecord();
    QString Title;
    // Takes the place of the window that asks for a password: it records the title it is given,
    // fills in the new password and answers true, as an OK would.
    SetFtpPasswordEntry([&](QPoint, const QString &T, QByteArray &Pwd) {
        Title = T;
        Pwd = SecretText;
        return true;
    });
    WhenShown<TFtpDialog>([](TFtpDialog *d) {
        d->btnPassword->click();
        // The dots follow the new password at once: twelve characters, twelve dots.
        EXPECT_EQ(d->edPassword->text(), QString(int(strlen(SecretText)), QChar(0x25CF)));
        d->OKBtn->click();
    });
    ASSERT_TRUE(EditFtpSettings(p, true, FtpPageGeneral));
    EXPECT_EQ(p.Password, SecretText);
    EXPECT_EQ(Title, "FTP connection settings");
}

TEST_F(FtpDialogs, PlaceholderIsAppendedToTheDirectory)
{
    TFtpParams p = FullRecord();
    SetFtpPlaceholderChooser([](QPoint) { return QStringLiteral("%date%"); });
    WhenShown<TFtpDialog>([](TFtpDialog *d) {
        ASSERT_TRUE(d->btnPlaceholder->isVisibleTo(d));
        d->btnPlaceholder->click();
        d->OKBtn->click();
    });
    ASSERT_TRUE(EditFtpSettings(p, true, FtpPageGeneral));
    // The placeholder is put straight after the existing text, with no slash between, so
    // "/data/daily" becomes "/data/daily%date%".
    EXPECT_EQ(p.Directory, "/data/daily%date%");
}

TEST_F(FtpDialogs, ProxyBoxOpensTheProxyDialog)
{
    TFtpParams p = FullRecord();
    // The proxy details stay filled in and only the mode is cleared, so ticking the box has
    // something to show.
    p.Proxy.Mode = fpcmNone;
    WhenShown<TFtpDialog>([](TFtpDialog *d) {
        EXPECT_FALSE(d->btnProxy->isEnabled());
        // Cancelled: still no proxy.
        WhenShown<TFtpProxyDialog>([](TFtpProxyDialog *x) { x->CancelBtn->click(); });
        // The click opens the proxy dialog and returns only when that is closed, so its callback
        // is set before each click. A cancel there takes the tick away again.
        d->cbProxy->click();
        EXPECT_FALSE(d->cbProxy->isChecked());
        WhenShown<TFtpProxyDialog>([](TFtpProxyDialog *x) {
            // The record holds a proxy password, but from the settings dialog the box that would
            // reveal it is not offered.
            EXPECT_FALSE(x->cbShowPwd->isVisible());
            x->OKBtn->click();
        });
        d->cbProxy->click();
        EXPECT_TRUE(d->cbProxy->isChecked());
        EXPECT_EQ(d->edProxyInfo->text(), "proxy.example.org:8021");
        EXPECT_TRUE(d->btnProxy->isEnabled());
        d->OKBtn->click();
    });
    ASSERT_TRUE(EditFtpSettings(p, true, FtpPageGeneral));
    // With no method stored, the proxy dialog opened on its first one, and its OK made that the
    // mode.
    EXPECT_EQ(p.Proxy.Mode, fpcmUserSite);
}

TEST_F(FtpDialogs, CertificatePageControls)
{
    TFtpParams p = FullRecord();
    // No checking means the group box starts unticked, and Qt disables everything inside an
    // unticked group box.
    p.CertVerify = FtpCertNoCheck;
    WhenShown<TFtpDialog>([](TFtpDialog *d) {
        EXPECT_EQ(d->pgPages->currentIndex(), FtpPageCertificate);
        // Opened directly on the certificate page, the dialog offers no way to the general page.
        // When the user comes from the general page the same button works, as the keyboard test
        // below shows.
        EXPECT_FALSE(d->btnGeneral2->isEnabled());
        EXPECT_FALSE(d->edFingerprint->isEnabled());
        d->gbCert->setChecked(true);
        d->rbInteractive->click();
        EXPECT_FALSE(d->edFingerprint->isEnabled());
        // The fingerprint can be edited only while it is the chosen way of checking. Ticking the
        // group is not enough, as the interactive choice before it shows.
        d->rbFingerprint->click();
        EXPECT_TRUE(d->edFingerprint->isEnabled());
        d->rbInteractive->click();
        d->OKBtn->click();
    });
    ASSERT_TRUE(EditFtpSettings(p, true, FtpPageCertificate));
    EXPECT_EQ(p.CertVerify, FtpCertAskUser);
}

// The desktop's file URLs, recorded.
class TUrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> Urls;
public slots:
    void Open(const QUrl &Url) { Urls.append(Url); }
};

// F1, F11 and the page buttons by keyboard.
TEST_F(FtpDialogs, PagesHelpAndHintsByKeyboard)
{
    QTemporaryDir Tmp;
    // ProgramDir is global and leads to the help pages, so it points to a temporary folder during
    // the test and is put back before the checks that can end the test.
    const QString SavedDir = ProgramDir;
    ProgramDir = Tmp.path() + QLatin1Char('/');
    vxtest::WriteFile(Tmp.filePath("help/index.html"), "<html></html>");
    vxtest::WriteFile(Tmp.filePath("help/vx-task.html"), "<html></html>");
    TUrlRecorder Recorder;
    // Help pages open as file URLs. With this handler they arrive in the recorder and no browser
    // starts. It is removed again before Recorder goes out of scope.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &Recorder, "Open");
    TFtpParams p = FullRecord();
    WhenShown<TFtpDialog>([](TFtpDialog *d) {
        EXPECT_TRUE(d->btnGeneral->isEnabled());
        d->btnAdvanced->setFocus();
        // The space key presses a focused button, so each step here goes through the button just
        // as a keyboard user would.
        QTest::keyClick(d->btnAdvanced, Qt::Key_Space);
        EXPECT_EQ(d->pgPages->currentIndex(), FtpPageAdvanced);
        EXPECT_EQ(d->pcOptions->currentIndex(), 0);
        d->btnGeneral->setFocus();
        QTest::keyClick(d->btnGeneral, Qt::Key_Space);
        EXPECT_EQ(d->pgPages->currentIndex(), FtpPageGeneral);
        d->btnCertPage->setFocus();
        QTest::keyClick(d->btnCertPage, Qt::Key_Space);
        EXPECT_EQ(d->pgPages->currentIndex(), FtpPageCertificate);
        d->btnGeneral2->setFocus();
        QTest::keyClick(d->btnGeneral2, Qt::Key_Space);
        EXPECT_EQ(d->pgPages->currentIndex(), FtpPageGeneral);
        // F11 shows the hint of the control that has the focus, so the server field is focused
        // first and its text is the one expected below.
        d->cbServer->setFocus();
        QTest::keyClick(d, Qt::Key_F11);
        QTest::keyClick(d, Qt::Key_F1);
        // Escape counts as Cancel, which is why the call returns false.
        QTest::keyClick(d, Qt::Key_Escape);
    });
    EXPECT_FALSE(EditFtpSettings(p, true, FtpPageGeneral));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    ProgramDir = SavedDir;
    // One URL only: F11 must not open help, and F1 must lead to the ftp section of the task page.
    ASSERT_EQ(Recorder.Urls.size(), 1);
    EXPECT_EQ(Recorder.Urls[0].fileName(), "vx-task.html");
    EXPECT_EQ(Recorder.Urls[0].fragment(), "ftp");
    ASSERT_FALSE(Messages.Records().isEmpty());
    EXPECT_EQ(Messages.Records()[0].Kind, mdtCustom);
    EXPECT_EQ(Messages.Records()[0].Text, "Name or address of the FTP server");
}

// Histories live in the program settings file; a password never does.
TEST_F(FtpDialogs, HistoriesComeFromAndGoToTheSettingsFile)
{
    QTemporaryDir Tmp;
    const QString Ini = Tmp.filePath("Voskarex.ini");
    {
        TMemIniFile File(Ini);
        File.WriteString("FtpServer", "History0", "old.example.org");
        File.WriteString("Usernames", "History0", "olduser");
        File.UpdateFile();
    }
    TFtpParams p = FullRecord();
    // With no host in the record the dialog offers the newest entry of the history instead.
    p.Host.clear();
    {
        // Built by hand and not through EditFtpSettings, so that Init can name a settings file
        // made for this test.
        TFtpDialog d;
        d.Init(Ini);
        WhenShown<TFtpDialog>([](TFtpDialog *x) {
            EXPECT_EQ(x->cbServer->currentText(), "old.example.org");
            x->cbServer->setEditText("new.example.org");
            x->OKBtn->click();
        });
        ASSERT_TRUE(d.Execute(p, true, FtpPageGeneral));
    }
    EXPECT_EQ(p.Host, "new.example.org");
    // Read anew after the dialog is gone, so the checks see what was written to the file.
    TMemIniFile File(Ini);
    // The new server goes in front and pushes the old one to History1. In the same way the user
    // name of the record takes first place in its history.
    EXPECT_EQ(File.ReadString("FtpServer", "History0", ""), "new.example.org");
    EXPECT_EQ(File.ReadString("FtpServer", "History1", ""), "old.example.org");
    EXPECT_EQ(File.ReadString("Usernames", "History0", ""), "backup");
    EXPECT_EQ(File.ReadString("FtpDirs", "History0", ""), "/data/daily");
    // Searches every value of every section for the password in two forms, since the byte 0x80
    // reads as a control character in Latin-1 and as a euro sign in Windows-1252.
    for (const QString &Section : File.ReadSections())
        for (const QString &Line : File.ReadSectionValues(Section))
            EXPECT_FALSE(Line.contains(QString::fromLatin1("pa\x80ss")) || Line.contains(QString::fromUtf8("pa€ss")))
                << Line.toStdString();
}

// A task's [Ftp] and [Proxy] sections through the dialog unchanged.
TEST_F(FtpDialogs, TaskSectionsSurviveTheDialog)
{
    QTemporaryDir Tmp;
    const QString Before = Tmp.filePath("before.buj");
    const QString After = Tmp.filePath("after.buj");
    TFtpParams p = FullRecord();
    {
        TMemIniFile File(Before);
        WriteFtpParams(File, "Ftp", p);
        File.UpdateFile();
    }
    TFtpParams Loaded;
    // One call with the section "Ftp" covers the proxy details too, which are kept in a section of
    // their own.
    ReadFtpParams(TMemIniFile(Before), "Ftp", Loaded);
    WhenShown<TFtpDialog>([](TFtpDialog *d) { d->OKBtn->click(); });
    ASSERT_TRUE(EditFtpSettings(Loaded, true, FtpPageGeneral));
    {
        TMemIniFile File(After);
        WriteFtpParams(File, "Ftp", Loaded);
        File.UpdateFile();
    }
    const TMemIniFile A(Before), B(After);
    for (const QString Section : {"Ftp", "Proxy"}) {
        // The lists of keys must match first: the loop below runs over the keys of the first file
        // and would miss one added in the second.
        ASSERT_EQ(A.ReadSection(Section), B.ReadSection(Section)) << Section.toStdString();
        for (const QString &Key : A.ReadSection(Section)) {
            if (Key.compare("Password", Qt::CaseInsensitive) == 0) {
                // Encoded anew with fresh padding: the same secret, never in the clear.
                EXPECT_EQ(ReadIniPassword(A, Section, Key), ReadIniPassword(B, Section, Key));
                EXPECT_FALSE(B.ReadString(Section, Key, "").contains(SecretText));
                continue;
            }
            // The two defaults differ on purpose, so a key that cannot be read from a file shows
            // as a difference and not as two equal empty texts.
            EXPECT_EQ(A.ReadString(Section, Key, "?"), B.ReadString(Section, Key, "!"))
                << Section.toStdString() << "." << Key.toStdString();
        }
    }
}

} // namespace

#include "FtpDialogsTest.moc"
