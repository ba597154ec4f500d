/*
 * Checks the functions that ask for passwords and logons by putting a prompt object behind them
 * and looking at both sides of the call. The fixture installs a scripted prompt before each test
 * and removes it afterwards; the functions pass it their options, and it writes its typed values
 * and returns a chosen answer. A table sends the password functions through the same checks, with
 * an adapter for those that work on bytes. The rule throughout is that the caller's values change
 * only on mrOk. The remaining tests cover the headless prompt and passwords that Windows-1252
 * cannot hold.
 */
#include "core/seams/SecretPrompt.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Types a fixed password and key length, answers with a scripted result and
// keeps what it was asked.
class TScriptedPrompt : public TSecretPrompt
{
public:
    TModalResult InputPassword(QPoint APos, const QString &Title, const QString &Prompt, bool ASkip,
                               bool AEnc, QString &Pwd, int &EncMode) override
    {
        Pos = APos;
        LastTitle = Title;
        LastPrompt = Prompt;
        Skip = ASkip;
        Enc = AEnc;
        // The incoming key length has to be saved before it is overwritten two lines down.
        EncModeIn = EncMode;
        // Written whatever the answer is, even on cancel. Keeping the caller's old values is
        // therefore the work of the function under test, and a missing check there shows up.
        Pwd = Typed;
        EncMode = TypedEncMode;
        return Answer;
    }
    TModalResult InputLogon(const QString &Titel, const QString &Hinweis, bool ShowSkip,
                            QString &User, QString &Pwd) override
    {
        LastTitle = Titel;
        LastPrompt = Hinweis;
        Skip = ShowSkip;
        UserIn = User;
        User = "typed-user";
        Pwd = Typed;
        return Answer;
    }

    TModalResult Answer = mrOk;
    // The euro sign tells the encodings apart: it exists in Windows-1252 but not in Latin-1, and
    // takes three bytes in UTF-8.
    QString Typed = QString::fromUtf8("s€cret");
    int TypedEncMode = 3;
    QPoint Pos;
    QString LastTitle, LastPrompt, UserIn;
    bool Skip = false, Enc = false;
    int EncModeIn = -1;
};

class SecretPrompt : public ::testing::Test
{
protected:
    void SetUp() override { SetSecretPrompt(&Fake); }
    // Fake is destroyed with the fixture after this, so the installed pointer must be gone by
    // then.
    void TearDown() override { SetSecretPrompt(nullptr); }
    TScriptedPrompt Fake;
};

// The position the prompt is expected to get from a function that takes none, such as
// InputPasswordAnsi.
const QPoint Def(-1, -1);
const QPoint At(40, 50);

// One module function over a password of either kind: returns the result,
// fills Pwd (as text) and EncMode as the caller sees them.
struct TCase
{
    const char *Name;
    std::function<int(QString &Pwd, int &EncMode)> Call;
    bool Skip, Enc;
    QPoint Pos;
    bool Boolean; // the function answers True on mrOk instead of the result
    bool Ansi;    // hands the password back as Windows-1252 bytes
    // When false, the caller's key length must still be 1 afterwards, even on mrOk.
    bool SetsEncMode;
};

// Calls F with a byte password that starts as Pwd's bytes; copies it back.
int WithAnsi(QString &Pwd, const std::function<int(QByteArray &)> &F)
{
    // Latin-1 maps each byte to the character of the same number, so the string only carries the
    // bytes: 0x80 comes back as U+0080, not as the euro sign. The copy back is made for every
    // answer, so a change on cancel would be seen.
    QByteArray bytes = Pwd.toLatin1();
    int r = F(bytes);
    Pwd = QString::fromLatin1(bytes);
    return r;
}

const TCase Cases[] = {
    {"InputPasswordEx",
     [](QString &p, int &e) { return InputPasswordEx(At, "T", "P", true, true, p, e); },
     true, true, At, false, false, true},
    {"InputPasswordAnsiEx",
     [](QString &p, int &e) {
         // Both flags go in as true, yet the row expects the prompt to see false for the second
         // one and the key length to stay untouched.
         return WithAnsi(p, [&](QByteArray &b) { return InputPasswordAnsiEx(At, "T", "P", true, true, b, e); });
     },
     true, false, At, false, true, false},
    {"InputPasswordAnsiAt",
     [](QString &p, int &) {
         return WithAnsi(p, [&](QByteArray &b) { return InputPasswordAnsiAt(At, "T", "P", true, b); });
     },
     true, false, At, false, true, false},
    {"InputPasswordAnsi",
     [](QString &p, int &) {
         return WithAnsi(p, [&](QByteArray &b) { return InputPasswordAnsi("T", "P", false, b); });
     },
     false, false, Def, false, true, false},
    {"QueryPassword", [](QString &p, int &) { return int(QueryPassword(At, "T", "P", p)); },
     false, false, At, true, false, false},
    {"QueryPasswordAnsi",
     [](QString &p, int &) {
         return WithAnsi(p, [&](QByteArray &b) { return int(QueryPasswordAnsi(At, "T", "P", b)); });
     },
     false, false, At, true, true, false},
};

} // namespace

TEST_F(SecretPrompt, PasswordFunctionsPassOptionsAndChangeValuesOnlyOnOk)
{
    for (const TCase &c : Cases) {
        SCOPED_TRACE(c.Name);
        // mrYes is neither OK nor cancel. It catches a function that tests for "not cancelled"
        // instead of mrOk: the old values must stay, and a True/False function must answer False.
        for (TModalResult answer : {mrOk, mrCancel, mrYes}) {
            SCOPED_TRACE(answer);
            Fake.Answer = answer;
            QString pwd = "old";
            int encMode = 1;
            int r = c.Call(pwd, encMode);

            EXPECT_EQ(r, c.Boolean ? int(answer == mrOk) : answer);
            EXPECT_EQ(Fake.Skip, c.Skip);
            EXPECT_EQ(Fake.Enc, c.Enc);
            EXPECT_EQ(Fake.Pos, c.Pos);
            EXPECT_EQ(Fake.LastTitle, "T");
            EXPECT_EQ(Fake.LastPrompt, "P");
            if (c.SetsEncMode) {
                EXPECT_EQ(Fake.EncModeIn, 1); // the preselection
            }
            // The literal below is split in two because c is a hex digit and would otherwise be
            // read as part of the \x80 escape.
            bool ok = answer == mrOk;
            // An ANSI password arrives as Windows-1252: the euro sign is 0x80.
            QString typed = c.Ansi ? QString::fromLatin1("s\x80" "cret") : Fake.Typed;
            EXPECT_EQ(pwd, ok ? typed : QString("old"));
            EXPECT_EQ(encMode, ok && c.SetsEncMode ? 3 : 1);
        }
    }
}

TEST_F(SecretPrompt, KeyLengthOutsideTheChoicesBecomesAutomatic)
{
    QString pwd;
    int encMode = 3;
    // The table above shows that 3 is accepted. 2 is not, and the result must be 0, not the 3 the
    // caller passed in.
    Fake.TypedEncMode = 2;
    EXPECT_EQ(InputPasswordEx(Def, "T", "P", false, true, pwd, encMode), mrOk);
    EXPECT_EQ(encMode, 0);
}

TEST_F(SecretPrompt, LogonChangesUserAndPasswordOnlyOnOk)
{
    for (TModalResult answer : {mrOk, mrCancel, mrIgnore}) {
        SCOPED_TRACE(answer);
        Fake.Answer = answer;
        QString user = "preset", pwd = "old";
        EXPECT_EQ(InputLogon("Connect to", "//server/share", true, user, pwd), answer);
        // The preset name must reach the prompt, which keeps it before overwriting it with its
        // own.
        EXPECT_EQ(Fake.UserIn, "preset");
        EXPECT_TRUE(Fake.Skip);
        EXPECT_EQ(user, answer == mrOk ? QString("typed-user") : QString("preset"));
        EXPECT_EQ(pwd, answer == mrOk ? Fake.Typed : QString("old"));
    }
}

TEST(HeadlessSecretPrompt, CancelsAndKeepsNoValues)
{
    THeadlessSecretPrompt headless;
    QStringList logged;
    headless.SetLogProc([&](const QString &Line) { logged << Line; });
    // This test does not use the fixture, so it installs and removes its prompt itself.
    SetSecretPrompt(&headless);
    // Both passwords share a beginning, so one search per log line covers them.
    QString user = "alice", pwd = "hunter2";
    QByteArray apwd = "hunter3";
    EXPECT_EQ(InputLogon("Connect to", "Share //srv/b", true, user, pwd), mrCancel);
    EXPECT_EQ(InputPasswordAnsi("Encrypted file", "Password for a.zip", true, apwd), mrCancel);
    EXPECT_FALSE(QueryPassword(Def, "FTP", "Password for ftp.example.org", pwd));
    SetSecretPrompt(nullptr);

    EXPECT_EQ(user, "alice");
    EXPECT_EQ(pwd, "hunter2");
    EXPECT_EQ(apwd, "hunter3");
    QList<TPromptRecord> recs = headless.Records();
    ASSERT_EQ(recs.size(), 3);
    EXPECT_TRUE(recs[0].Logon);
    EXPECT_EQ(recs[0].Title, "Connect to");
    EXPECT_EQ(recs[0].Prompt, "Share //srv/b");
    EXPECT_FALSE(recs[1].Logon);
    EXPECT_EQ(recs[1].Prompt, "Password for a.zip");
    // The third record belongs to QueryPassword, which turned this cancel into False.
    EXPECT_EQ(recs[2].Answer, mrCancel);
    ASSERT_EQ(logged.size(), 3);
    for (const QString &line : logged) {
        EXPECT_FALSE(line.contains("alice"));
        EXPECT_FALSE(line.contains("hunter"));
    }
    EXPECT_TRUE(logged[1].contains("Password for a.zip"));
}

TEST_F(SecretPrompt, AnsiPasswordsTheCodePageCannotHoldAreRefusedNotReplaced)
{
    THeadlessMessageHandler messages;
    SetMessageHandler(&messages);
    // The euro sign has a place in Windows-1252, 0x80, while the Polish letter and the Cyrillic
    // ones have none.
    struct {
        const char *Typed;
        TModalResult Result;
        QByteArray Pwd;
    } const cases[] = {
        {"pa€ss", mrOk, "pa\x80ss"},
        {"pałss", mrCancel, "old"},
        {"пароль", mrCancel, "old"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Typed);
        messages.ClearRecords();
        // The user always confirms here, so an mrCancel result can only come from the function
        // refusing the text.
        Fake.Answer = mrOk;
        Fake.Typed = QString::fromUtf8(c.Typed);
        QByteArray pwd = "old";
        EXPECT_EQ(InputPasswordAnsi("T", "P", true, pwd), c.Result);
        EXPECT_EQ(pwd, c.Pwd);
        const QList<TMessageRecord> shown = messages.Records();
        // A refusal shows exactly one message, and its text must not repeat the password.
        ASSERT_EQ(shown.size(), c.Result == mrOk ? 0 : 1);
        if (!shown.isEmpty()) {
            EXPECT_EQ(shown[0].Text, AnsiPasswordRefusedText());
            EXPECT_FALSE(shown[0].Text.contains(Fake.Typed));
        }
    }
    // Unicode passwords are passed as typed.
    QString text;
    // Typed still holds the last row, the Cyrillic word just refused as bytes.
    EXPECT_TRUE(QueryPassword(Def, "T", "P", text));
    EXPECT_EQ(text, Fake.Typed);
    SetMessageHandler(nullptr);
}
