/*
 * Drives the password and account dialogs through their entry functions and compares the return
 * value, the password argument, the recorded messages and the focus. Each test queues a callback
 * with WhenShown before it calls the entry function, because that call returns only after the
 * dialog has closed. The callback types, clicks and copies widget state into locals, and the
 * expectations on them run after the call. The fixture collects messages and log lines on the
 * side, and its TearDown searches the lines for typed passwords.
 */
#include "core/seams/MsgDialogs.h"
#include "core/seams/SecretPrompt.h"
#include "core/text/AnsiStrings.h"
#include "editor/AccountDlg.h"
#include "editor/BuPwdDlg.h"
#include "editor/NewPwdDlg.h"
#include "tests/controls/DialogDriver.h"

#include <QApplication>
#include <gtest/gtest.h>

namespace {

using vxtest::TypeText;
using vxtest::WhenShown;

const QPoint Pos(40, 40);
const QString MinLenText8 = "Minimum length of password is 8 characters";
const QString Mismatch = "Passwords do not match!";

// Messages are recorded instead of shown; every line Qt or the message
// seam writes is kept, so that a test can show no password got out.
class PasswordDialogsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Needs no capture, since Lines is static; the procedure therefore holds no pointer to a
        // fixture that may be gone.
        Messages.SetLogProc([](const QString &Line) { Lines << Line; });
        SetMessageHandler(&Messages);
        // Static, so lines of an earlier test in the same process would still be here and be
        // searched again.
        Lines.clear();
        // Qt takes a plain function pointer, which is why Capture, Previous and Lines are static.
        // The returned handler is kept both for passing lines on and for restoring it in TearDown.
        Previous = qInstallMessageHandler(&PasswordDialogsTest::Capture);
    }
    // Both global handlers are taken back before anything is checked: Messages dies with the
    // fixture and must not stay registered.
    void TearDown() override
    {
        qInstallMessageHandler(Previous);
        SetMessageHandler(nullptr);
        // The search is for parts of a line, so "пароль" also finds "пароль-pass" and "pa€ss"
        // finds "pa€ss-long". "Sec-9x" is no part of "Secret-9x" and needs its own entry. A
        // password is looked for only if it is covered here, so new test passwords belong in this
        // list.
        for (const QString &line : Lines)
            for (const char *secret : {"Secret-9x", "Other-9xy", "Sec9x", "Sec-9x", "pa€ss", "пароль"})
                EXPECT_FALSE(line.contains(QString::fromUtf8(secret))) << line.toStdString();
    }
    static void Capture(QtMsgType Type, const QMessageLogContext &Context, const QString &Msg)
    {
        // Stored first, then passed on, so the test output still shows what Qt wrote.
        Lines << Msg;
        Previous(Type, Context, Msg);
    }
    // The texts in the order they were recorded. Comparing the whole list, or its joined form,
    // also catches a message too many, and an empty result means that nothing was said.
    QStringList Texts() const
    {
        QStringList texts;
        for (const TMessageRecord &r : Messages.Records())
            texts << r.Text;
        return texts;
    }

    THeadlessMessageHandler Messages;
    static inline QtMessageHandler Previous = nullptr;
    static inline QStringList Lines;
};

TEST_F(PasswordDialogsTest, NewPasswordWithConfirmChecksLengthAndRepetition)
{
    struct Case
    {
        QString Pwd, Rep;
        bool Accepted;
        QString Message;
        // Object name of the field that has the focus after a refusal; empty for accepted cases,
        // where the focus is not read.
        const char *Focus;
    };
    // The length is judged before the repetition: "Sec9x" has 5 of 8 characters and gets the
    // length message even with "other" beside it. Two empty fields mean no password and pass
    // despite the minimum, but an empty password with a filled repetition counts as too short.
    const Case cases[] = {
        {"", "", true, "", ""},
        {"Sec9x", "Sec9x", false, MinLenText8, "edtPwd"},
        {"Sec9x", "other", false, MinLenText8, "edtPwd"},
        {"Secret-9x", "Other-9xy", false, Mismatch, "edtRepPwd"},
        {"Secret-9x", "Secret-9x", true, "", ""},
        {"", "Secret-9x", false, MinLenText8, "edtPwd"},
        {"Secret-9x\n", "Secret-9x\n", true, "", ""}, // pasted with its line break: kept as typed
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Pwd.toStdString() + "/" + c.Rep.toStdString());
        // One handler serves all cases; without this the messages of earlier rows would be
        // compared again.
        Messages.ClearRecords();
        QString focus;
        bool stayed = false;
        WhenShown<TNewPwdDialog>([&](TNewPwdDialog *f) {
            f->edtPwd->setText(c.Pwd);
            f->edtRepPwd->setText(c.Rep);
            f->OKBtn->click();
            // A refused OK leaves the dialog open. Only then is there a focus to read, and only
            // then is Cancel needed to let the entry function return.
            stayed = f->isVisible();
            if (stayed) {
                focus = f->focusWidget() ? f->focusWidget()->objectName() : QString();
                f->CancelBtn->click();
            }
        });
        // A value no case types, so it shows that a refused and cancelled dialog leaves the
        // argument alone.
        QString pwd = "old";
        EXPECT_EQ(EnterNewPasswordAt(Pos, "Encryption", pwd, true, false, 8), c.Accepted);
        EXPECT_EQ(stayed, !c.Accepted);
        EXPECT_EQ(pwd, c.Accepted ? c.Pwd : QString("old"));
        EXPECT_EQ(Texts().join('|'), c.Message);
        EXPECT_EQ(focus, QString::fromLatin1(c.Focus));
    }
}

TEST_F(PasswordDialogsTest, TheBarRatesFromTheMinimumLengthOn)
{
    // The start values here and below are ones the expectations reject, so the test also fails if
    // the callback never runs.
    int empty = -1, shortOne = -1, strong = -1;
    bool repeatShown = true, showShown = true, masked = false;
    QString focus;
    WhenShown<TNewPwdDialog>([&](TNewPwdDialog *f) {
        repeatShown = f->edtRepPwd->isVisible();
        showShown = f->btnShow->isVisible();
        focus = f->focusWidget() ? f->focusWidget()->objectName() : QString();
        empty = f->imgBar->Value();
        // Typed rather than set, and the second call goes on where the first stopped: 4 characters
        // "aB3$" are rated 0, then "xY7!" makes it 8 and the bar rises.
        TypeText(f->edtPwd, "aB3$");
        shortOne = f->imgBar->Value();
        TypeText(f->edtPwd, "xY7!");
        strong = f->imgBar->Value();
        masked = f->edtPwd->echoMode() == QLineEdit::Password;
        f->OKBtn->click();
    });
    // The old password is not offered for editing: the bar starts at 0 and the result holds only
    // what was typed.
    QString pwd = "never shown";
    ASSERT_TRUE(EnterPassword(Pos, "Preferences", pwd));
    EXPECT_EQ(pwd, "aB3$xY7!");
    EXPECT_FALSE(repeatShown);
    EXPECT_FALSE(showShown);
    EXPECT_TRUE(masked);
    EXPECT_EQ(focus, "edtPwd");
    EXPECT_EQ(empty, 0);
    EXPECT_EQ(shortOne, 0); // strength 38, but below 8 characters
    EXPECT_GT(strong, 0);

    // Any length is accepted without confirmation.
    WhenShown<TNewPwdDialog>([](TNewPwdDialog *f) {
        f->edtPwd->setText("abc");
        f->OKBtn->click();
    });
    ASSERT_TRUE(EnterPassword(Pos, "Preferences", pwd));
    EXPECT_EQ(pwd, "abc");
    EXPECT_TRUE(Texts().isEmpty());
}

TEST_F(PasswordDialogsTest, ShowPresetsBothFieldsAndTogglesOnlyTheEcho)
{
    QString first, second;
    QLineEdit::EchoMode shown = QLineEdit::Password, hidden = QLineEdit::Normal;
    WhenShown<TNewPwdDialog>([&](TNewPwdDialog *f) {
        first = f->edtPwd->text();
        second = f->edtRepPwd->text();
        // The first click is read from the repetition and the second from the password field, so
        // between them both fields are seen to follow the button.
        f->btnShow->click();
        shown = f->edtRepPwd->echoMode();
        f->btnShow->click();
        hidden = f->edtPwd->echoMode();
        f->CancelBtn->click();
    });
    QString pwd = "Secret-9x";
    // Cancelled, so the preset password comes back unchanged although it was made visible.
    EXPECT_FALSE(EnterNewPassword("Mail", pwd, true, true, 8));
    EXPECT_EQ(pwd, "Secret-9x");
    EXPECT_EQ(first, "Secret-9x");
    EXPECT_EQ(second, "Secret-9x");
    EXPECT_EQ(shown, QLineEdit::Normal);
    EXPECT_EQ(hidden, QLineEdit::Password);
}

TEST_F(PasswordDialogsTest, EightBitPasswordsAreWindows1252OrRefused)
{
    WhenShown<TNewPwdDialog>([](TNewPwdDialog *f) {
        // The euro sign is the single byte 0x80 in Windows-1252, so these 5 characters become 5
        // bytes; as UTF-8 it would take three bytes alone.
        f->edtPwd->setText(QString::fromUtf8("pa€ss"));
        f->edtRepPwd->setText(QString::fromUtf8("pa€ss"));
        f->OKBtn->click();
    });
    QByteArray ansi = "old";
    ASSERT_TRUE(EnterNewPasswordAnsiAt(Pos, "Zip", ansi, true, false, 4));
    // The hex escape ends at the "s", which is no hex digit. A letter from a to f in that place
    // would be read as part of the number.
    EXPECT_EQ(ansi, QByteArray("pa\x80ss"));

    bool stayed = false;
    WhenShown<TNewPwdDialog>([&](TNewPwdDialog *f) {
        // Cyrillic letters have no code in Windows-1252. The dialog refuses them and stays open
        // instead of returning a password with replaced characters.
        f->edtPwd->setText(QString::fromUtf8("пароль-pass"));
        f->OKBtn->click();
        stayed = f->isVisible();
        f->CancelBtn->click();
    });
    EXPECT_FALSE(EnterPasswordAnsi(Pos, "SMTP", ansi));
    EXPECT_TRUE(stayed);
    // Still the bytes from the first dialog, since the refused one was cancelled.
    EXPECT_EQ(ansi, QByteArray("pa\x80ss"));
    // One message for both dialogs together, so the euro password passed silently.
    EXPECT_EQ(Texts(), QStringList{AnsiPasswordRefusedText()});

    // The Unicode dialog takes it.
    WhenShown<TNewPwdDialog>([](TNewPwdDialog *f) {
        f->edtPwd->setText(QString::fromUtf8("пароль-pass"));
        f->OKBtn->click();
    });
    QString pwd;
    ASSERT_TRUE(EnterPassword(Pos, "Preferences", pwd));
    EXPECT_EQ(pwd, QString::fromUtf8("пароль-pass"));
}

TEST_F(PasswordDialogsTest, CryptPasswordIsAlwaysChecked)
{
    struct Case
    {
        QString Pwd, Rep;
        bool Accepted;
        QString Message;
    };
    // Even here two empty fields are accepted. The last row is long enough and repeated correctly,
    // so it gets past both of those checks and fails only because it cannot be written in
    // Windows-1252.
    const Case cases[] = {
        {"", "", true, ""},
        {"Sec-9x", "Sec-9x", false, MinLenText8},
        {"Sec-9x", "Sec-9y", false, MinLenText8}, // too short comes first
        {"Secret-9x", "Other-9xy", false, Mismatch},
        {QString::fromUtf8("pa€ss-long"), QString::fromUtf8("pa€ss-long"), true, ""},
        {QString::fromUtf8("пароль-pass"), QString::fromUtf8("пароль-pass"), false, AnsiPasswordRefusedText()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Pwd.toStdString());
        Messages.ClearRecords();
        QString prompt;
        bool emptyAtStart = false;
        WhenShown<TCryptPwdDialog>([&](TCryptPwdDialog *f) {
            prompt = f->lblPrompt->text();
            // Both fields must be empty although the argument holds "old": an existing password is
            // not preset in this dialog.
            emptyAtStart = f->edtPwd->text().isEmpty() && f->edtRepPwd->text().isEmpty()
                && f->focusWidget() == f->edtPwd;
            f->edtPwd->setText(c.Pwd);
            f->edtRepPwd->setText(c.Rep);
            f->OKBtn->click();
            if (f->isVisible())
                f->CancelBtn->click();
        });
        QByteArray pwd = "old";
        EXPECT_EQ(EnterCryptPassword("Data backup", "Daily uses encryption", pwd, 8), c.Accepted);
        EXPECT_EQ(prompt, "Daily uses encryption");
        EXPECT_TRUE(emptyAtStart);
        // The result is in Windows-1252 bytes: "pa€ss-long" gives 10 bytes for its 10 characters.
        EXPECT_EQ(pwd, c.Accepted ? StringToAnsi(c.Pwd) : QByteArray("old"));
        EXPECT_EQ(Texts().join('|'), c.Message);
    }
}

TEST_F(PasswordDialogsTest, AccountChecksOnlyWithConfirm)
{
    // As the task dialogs call it: anything goes, also empty.
    QString hint, focus;
    bool repeatShown = true;
    // Name and password are preset from the arguments, so they are cleared here to show that empty
    // values are accepted and written back.
    WhenShown<TAccountDialog>([&](TAccountDialog *f) {
        hint = f->laHint->text();
        focus = f->focusWidget() ? f->focusWidget()->objectName() : QString();
        repeatShown = f->edtRepPwd->isVisible();
        f->edtName->clear();
        f->edtPwd->clear();
        f->OKBtn->click();
    });
    QString user = "backup", pwd = "Secret-9x";
    ASSERT_TRUE(EditAccount("Restore files", "User account for connection to\n//server/share", user, pwd, false,
                            false, 0));
    EXPECT_EQ(user, "");
    EXPECT_EQ(pwd, "");
    EXPECT_EQ(hint, "User account for connection to\n//server/share");
    EXPECT_EQ(focus, "edtName");
    EXPECT_FALSE(repeatShown);

    // With Confirm and a minimum an empty password is too short.
    QString refusedFocus;
    // One dialog sees both attempts. The first OK is refused and leaves it open, the second closes
    // it, so the call returns true with exactly one message recorded. Unlike in the new password
    // dialog, two empty fields do not pass here.
    WhenShown<TAccountDialog>([&](TAccountDialog *f) {
        f->edtPwd->clear();
        f->edtRepPwd->clear();
        f->OKBtn->click();
        refusedFocus = f->focusWidget() ? f->focusWidget()->objectName() : QString();
        f->edtPwd->setText("Secret-9x");
        f->edtRepPwd->setText("Secret-9x");
        f->OKBtn->click();
    });
    // The first half emptied the name; the password is still empty from there.
    user = "backup";
    ASSERT_TRUE(EditAccount("Mail", QString(), user, pwd, true, true, 4));
    EXPECT_EQ(Texts(), QStringList{"Minimum length of password is 4 characters"});
    EXPECT_EQ(refusedFocus, "edtPwd");
    EXPECT_EQ(pwd, "Secret-9x");
    EXPECT_EQ(user, "backup");
}

} // namespace
