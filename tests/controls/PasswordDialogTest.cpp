/*
 * Drives the password and logon dialogs through the calls that open them, and checks what each way
 * of closing returns and what becomes of the caller's variables. A test first registers a lambda
 * with WhenShown and then makes the blocking call; the lambda works on the open dialog and has to
 * close it, or the call would not return. The fixture routes prompts to the GUI and messages to a
 * recording handler, and on the way out it searches the captured lines for typed passwords, so
 * every test here is also a check for leaks.
 */
#include "controls/GuiSecretPrompt.h"
#include "controls/LogonDialog.h"
#include "controls/PasswordDialog.h"
#include "controls/WinUtils.h"
#include "core/seams/SecretPrompt.h"
#include "tests/controls/DialogDriver.h"

#include <QClipboard>
#include <QFile>
#include <QTemporaryDir>
#include <QGuiApplication>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using vxtest::WhenShown;

const QPoint Def(-1, -1);
// TearDown searches for this text. A test that types some other password is covered only if
// TearDown looks for that one as well, as it does for the one with the ł.
const char *const Typed = "Tr0ub4dor&3";

// The password and logon dialogs as the prompt seam; every line Qt or the
// headless seams write is kept, so a test can show that no secret got out.
class PasswordDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetSecretPrompt(&Prompt);
        Messages.SetLogProc([this](const QString &Line) { Lines << Line; });
        SetMessageHandler(&Messages);
        // Lines is static and outlives each fixture object, so whatever an earlier test left is
        // dropped before capturing starts.
        Lines.clear();
        // The handler replaced here must be kept: Capture passes each message on to it, and
        // TearDown puts it back.
        Previous = qInstallMessageHandler(&PasswordDialogTest::Capture);
    }
    void TearDown() override
    {
        qInstallMessageHandler(Previous);
        // Both seams were given pointers to members of this fixture, so they are reset before
        // those members are destroyed.
        SetMessageHandler(nullptr);
        SetSecretPrompt(nullptr);
        for (const QString &line : Lines)
            EXPECT_FALSE(line.contains(Typed) || line.contains(QString::fromUtf8("pałss"))) << line.toStdString();
    }
    // Qt takes a plain function pointer, which cannot carry an object. That is why this is static,
    // and Previous and Lines with it.
    static void Capture(QtMsgType Type, const QMessageLogContext &Context, const QString &Msg)
    {
        Lines << Msg;
        Previous(Type, Context, Msg);
    }

    TGuiSecretPrompt Prompt;
    THeadlessMessageHandler Messages;
    static inline QtMessageHandler Previous = nullptr;
    static inline QStringList Lines;
};

// Types Text into the password field and presses Button.
void TypeAndPress(TPasswordDialog *Form, const QString &Text, TKqButton *TPasswordDialog::*Button)
{
    // Button is a pointer to member, so a test can name a button before any dialog exists; it is
    // resolved against the open form.
    vxtest::TypeText(Form->edtPwd, Text);
    (Form->*Button)->click();
}

TEST_F(PasswordDialogTest, KeyLengthIsPreselectedAndReturned)
{
    struct Case
    {
        int EncMode;
        const char *Checked;
        int Result;
    };
    // Mode 2 has no radio button of its own: it opens as "Automatic" and comes back as 0. The
    // other modes return as they went in.
    const Case cases[] = {{3, "256 bit", 3}, {2, "Automatic", 0}, {1, "128 bit", 1}, {0, "Automatic", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.EncMode);
        QString checked;
        bool masked = false;
        WhenShown<TPasswordDialog>([&](TPasswordDialog *form) {
            for (QRadioButton *rb : {form->rbEncAuto, form->rbEnc128, form->rbEnc256})
                if (rb->isChecked())
                    checked = rb->text();
            // Visibility and focus mean something only while the dialog is open, so they are
            // copied out here and checked after the call.
            masked = form->edtPwd->echoMode() == QLineEdit::Password && form->gbEncrypt->isVisible()
                && form->focusWidget() == form->edtPwd;
            // OK closes the dialog, so this comes after everything that is read from it.
            TypeAndPress(form, Typed, &TPasswordDialog::OKBtn);
        });
        QString pwd;
        int encMode = c.EncMode;
        EXPECT_EQ(InputPasswordEx(Def, "Encryption", "Password for the backup", true, true, pwd, encMode), mrOk);
        EXPECT_EQ(checked, c.Checked);
        EXPECT_TRUE(masked);
        EXPECT_EQ(pwd, Typed);
        EXPECT_EQ(encMode, c.Result);
    }
}

// Text is typed before each exit, so these cases show that only OK hands it over. The starting
// values "old" and 3 would also reveal an overwrite with empty or default ones.
TEST_F(PasswordDialogTest, SkipAndCancelLeaveTheValues)
{
    struct Case
    {
        const char *Name;
        std::function<void(TPasswordDialog *)> Press;
        TModalResult Result;
    };
    const Case cases[] = {
        {"Skip", [](TPasswordDialog *f) { TypeAndPress(f, Typed, &TPasswordDialog::btnSkip); }, mrYes},
        {"Cancel", [](TPasswordDialog *f) { TypeAndPress(f, Typed, &TPasswordDialog::CancelBtn); }, mrCancel},
        {"Escape",
         [](TPasswordDialog *f) {
             QTest::keyClicks(f->edtPwd, Typed);
             // The key goes to the form rather than to a button, which tests the Escape handling
             // itself.
             QTest::keyClick(f, Qt::Key_Escape);
         },
         mrCancel},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        WhenShown<TPasswordDialog>(c.Press);
        QString pwd = "old";
        int encMode = 3;
        EXPECT_EQ(InputPasswordEx(Def, "T", "P", true, true, pwd, encMode), c.Result);
        EXPECT_EQ(pwd, "old");
        EXPECT_EQ(encMode, 3);
    }
    // Starts with the value the check below rejects, so a callback that never ran fails the test.
    bool skipShown = true;
    WhenShown<TPasswordDialog>([&](TPasswordDialog *f) {
        skipShown = f->btnSkip->isVisible();
        TypeAndPress(f, Typed, &TPasswordDialog::CancelBtn);
    });
    QString pwd = "old";
    EXPECT_FALSE(QueryPassword(Def, "FTP", "Password for ftp.example.org", pwd));
    EXPECT_EQ(pwd, "old");
    EXPECT_FALSE(skipShown);
}

TEST_F(PasswordDialogTest, PromptSizesTheTopPanelAndTheForm)
{
    // Opens the dialog with the given prompt, measures it while it is shown and cancels. The panel
    // height is returned and the form width goes out through Width.
    auto topHeight = [](const QString &Prompt, int *Width) {
        int height = 0;
        WhenShown<TPasswordDialog>([&](TPasswordDialog *f) {
            height = f->pnTop->height();
            *Width = f->width();
            f->CancelBtn->click();
        });
        QString pwd;
        QueryPassword(Def, "T", Prompt, pwd);
        return height;
    };
    int width1 = 0, width3 = 0, wide = 0;
    const int one = topHeight("Password:", &width1);
    const int three = topHeight("File\r\n/home/a/b.zip\r\nuses encryption!", &width3);
    // This form is never shown; it only supplies the label's font and the scaling, so the expected
    // step follows the machine's settings.
    TPasswordDialog probe;
    const int lineStep = probe.lblPrompt->fontMetrics().height() + ScaleToFormDpi(2, &probe);
    // Three lines are two steps taller than one. With a font height of 16 and no scaling that is 2
    // * (16 + 2) = 36. Each CR LF pair has to count as a single break for this to hold.
    EXPECT_EQ(three - one, 2 * lineStep);
    EXPECT_EQ(width3, width1);
    topHeight(QString(200, QLatin1Char('W')), &wide);
    EXPECT_GT(wide, width1) << "a prompt wider than the form widens it";
}

TEST_F(PasswordDialogTest, PasteReplacesWhatWasTyped)
{
    QGuiApplication::clipboard()->setText("from-the-clipboard");
    WhenShown<TPasswordDialog>([](TPasswordDialog *f) {
        // Typed first so that appending would show: the result would then be
        // "abcfrom-the-clipboard".
        QTest::keyClicks(f->edtPwd, "abc");
        f->bbPaste->click();
        f->OKBtn->click();
    });
    QString pwd;
    EXPECT_TRUE(QueryPassword(Def, "T", "P", pwd));
    EXPECT_EQ(pwd, "from-the-clipboard");
    // The clipboard is shared with the tests that follow, so the text is not left in it.
    QGuiApplication::clipboard()->clear();
}

TEST_F(PasswordDialogTest, EightBitPasswordsTheCodePageCannotHoldAreRefusedInTheDialog)
{
    // "pa€ss" has a Windows-1252 byte for every character.
    WhenShown<TPasswordDialog>([](TPasswordDialog *f) { TypeAndPress(f, QString::fromUtf8("pa€ss"), &TPasswordDialog::OKBtn); });
    QByteArray pwd = "old";
    EXPECT_EQ(InputPasswordAnsi("Encryption", "P", false, pwd), mrOk);
    // The euro sign is the single byte 0x80 in Windows-1252, giving five bytes where UTF-8 would
    // give seven.
    EXPECT_EQ(pwd, QByteArray("pa\x80ss"));
    EXPECT_TRUE(Messages.Records().isEmpty());

    // Neither ł nor the Cyrillic letters have a byte in Windows-1252. One word has a single such
    // letter, the other has nothing else.
    for (const char *typed : {"pałss", "пароль"}) {
        SCOPED_TRACE(typed);
        Messages.ClearRecords();
        bool stayedOpen = false;
        WhenShown<TPasswordDialog>([&](TPasswordDialog *f) {
            TypeAndPress(f, QString::fromUtf8(typed), &TPasswordDialog::OKBtn);
            // A refused OK leaves the dialog open. The Cancel that follows is what ends the call,
            // hence mrCancel as its result.
            stayedOpen = f->isVisible();
            f->CancelBtn->click();
        });
        pwd = "old";
        EXPECT_EQ(InputPasswordAnsi("Encryption", "P", false, pwd), mrCancel);
        EXPECT_TRUE(stayedOpen);
        EXPECT_EQ(pwd, "old");
        const QList<TMessageRecord> shown = Messages.Records();
        // Has to be an ASSERT, since the next line reads the first record and an empty list has
        // none.
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown[0].Text, AnsiPasswordRefusedText());
    }

    // A Unicode password is returned as typed.
    WhenShown<TPasswordDialog>([](TPasswordDialog *f) { TypeAndPress(f, QString::fromUtf8("pałss"), &TPasswordDialog::OKBtn); });
    QString text;
    EXPECT_TRUE(QueryPassword(Def, "T", "P", text));
    EXPECT_EQ(text, QString::fromUtf8("pałss"));
}

TEST_F(PasswordDialogTest, LogonSkipIsEscapeOnlyWhenShown)
{
    struct Case
    {
        bool ShowSkip;
        TModalResult Result;
    };
    // Without the Skip button Escape means cancel; with it, Escape gives the skip result,
    // mrIgnore.
    for (const Case &c : {Case{false, mrCancel}, Case{true, mrIgnore}}) {
        SCOPED_TRACE(c.ShowSkip);
        // Starts as the opposite of what is expected, so only a callback that ran can make it
        // right.
        bool skipShown = !c.ShowSkip;
        WhenShown<TLogonDialog>([&](TLogonDialog *f) {
            skipShown = f->SkipBtn->isVisible();
            QTest::keyClick(f, Qt::Key_Escape);
        });
        QString user = "alice", pwd = "old";
        EXPECT_EQ(InputLogon("Connect to", "//server/share", c.ShowSkip, user, pwd), c.Result);
        EXPECT_EQ(skipShown, c.ShowSkip);
        EXPECT_EQ(user, "alice");
        EXPECT_EQ(pwd, "old");
    }
}

TEST_F(PasswordDialogTest, LogonFocusesThePasswordWhenTheUserIsGiven)
{
    for (const QString &preset : {QString("alice"), QString()}) {
        SCOPED_TRACE(preset.toStdString());
        QString focused;
        WhenShown<TLogonDialog>([&](TLogonDialog *f) {
            // With no focus widget the name stays empty, and the comparison below fails instead of
            // the test crashing.
            focused = f->focusWidget() ? f->focusWidget()->objectName() : QString();
            if (preset.isEmpty())
                QTest::keyClicks(f->cbName, "bob");
            QTest::keyClicks(f->PwdEdit, Typed);
            f->OKBtn->click();
        });
        QString user = preset, pwd;
        EXPECT_EQ(InputLogon("Connect to", "//server/share", false, user, pwd), mrOk);
        EXPECT_EQ(focused, preset.isEmpty() ? "cbName" : "PwdEdit");
        EXPECT_EQ(user, preset.isEmpty() ? QString("bob") : preset);
        EXPECT_EQ(pwd, Typed);
    }
}

} // namespace

namespace {

TEST_F(PasswordDialogTest, LogonKeepsItsUserHistoryOnlyWithASection)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath("logon.ini");
    for (const char *user : {"alice", "bob"}) {
        // Each round has its own form, gone before the next one starts, so the two names can meet
        // only through the ini file.
        TLogonDialog form;
        form.LoadFromIni(ini, "Share");
        WhenShown<TLogonDialog>([](TLogonDialog *f) {
            vxtest::TypeText(f->PwdEdit, Typed);
            f->OKBtn->click();
        });
        QString name = user, pwd;
        EXPECT_EQ(form.Execute("Connect to", "//server/share", false, name, pwd), mrOk);
    }
    TLogonDialog again;
    again.LoadFromIni(ini, "Share");
    // The latest user comes first: bob logged on after alice.
    EXPECT_EQ(again.cbName->Items(), QStringList({"bob", "alice"}));
    QFile file(ini);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const QString stored = QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2);
    // Proves that the bytes were decoded properly as UTF-16. Without it, the search for the
    // password would also succeed on garbled text.
    ASSERT_TRUE(stored.contains("alice"));
    EXPECT_FALSE(stored.contains(Typed)) << "only user names are kept";
}

} // namespace
