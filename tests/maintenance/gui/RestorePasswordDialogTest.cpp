// A restore of an encrypted backup with the password dialog installed as
// the prompt seam: the dialog is driven as a user would, and what ends up
// in the target is exactly what was asked for.
#include "controls/GuiSecretPrompt.h"
#include "controls/PasswordDialog.h"
#include "tests/controls/DialogDriver.h"
#include "tests/maintenance/RestoreRunFixture.h"

#include <QDirIterator>

namespace {

using vxtest::ReadFile;
using vxtest::WhenShown;

const char *const Secret = "s3cret pass";

class RestorePasswordDialogTest : public vxtest::RestoreRunTest
{
protected:
    void SetUp() override
    {
        RestoreRunTest::SetUp();
        Write("src/sub/c.txt", "charlie");
        RunSeams.ConfirmFileList = [](const TConfirmRequest &, TFileTransferList &) { return true; };
        Setup.cbCompress = false;
        Setup.SetEncryptMode(1);
        Setup.cbFixPwd = true;
        Setup.CryptPwd = Secret;
        Backup();
        // The restore task knows no password: the run must ask.
        Base.DefPwd.clear();
    }
    void TearDown() override
    {
        SetSecretPrompt(nullptr);
        RestoreRunTest::TearDown();
    }
    // Answers the next password dialog: remembers its prompt, then types
    // Text and presses OK, or presses Skip when Text is null.
    void Answer(QStringList &Prompts, const QString &Text)
    {
        WhenShown<TPasswordDialog>([&Prompts, Text](TPasswordDialog *Form) {
            Prompts << Form->lblPrompt->text();
            if (Text.isNull()) {
                Form->btnSkip->click();
            } else {
                vxtest::TypeText(Form->edtPwd, Text);
                Form->OKBtn->click();
            }
        });
    }
    // Files below out/, relative.
    QStringList Restored()
    {
        QStringList files;
        QDirIterator it(Path("out"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next().mid(Path("out/").size());
        files.sort();
        return files;
    }

    TGuiSecretPrompt Prompt;
};

TEST_F(RestorePasswordDialogTest, AsksOnceAndRestoresEveryFile)
{
    SetSecretPrompt(&Prompt);
    QStringList prompts;
    Answer(prompts, Secret);
    EXPECT_EQ(Restore(Base, iaPrompt), 0) << RestoreLog().join('\n').toStdString();
    EXPECT_EQ(prompts.size(), 1);
    EXPECT_EQ(Restored(), QStringList({"a.txt", "sub/b.txt", "sub/c.txt"}));
    EXPECT_EQ(ReadFile(Path("out/sub/c.txt")), "charlie");
    EXPECT_EQ(ReadFile(Path("out/a.txt")), "alpha");
    EXPECT_EQ(Counters.Restored, 3);
}

// "Skip" leaves out the file it was asked for; the next encrypted file asks
// again, and the password given then restores the rest.
TEST_F(RestorePasswordDialogTest, SkipLeavesExactlyTheAskedFile)
{
    SetSecretPrompt(&Prompt);
    QStringList prompts;
    Answer(prompts, QString());
    QStringList second;
    bool armed = false;
    // The second dialog is answered with the password; armed only once the
    // first has gone, so both answers never race for one dialog.
    QTimer rearm;
    rearm.setInterval(10);
    QObject::connect(&rearm, &QTimer::timeout, [&] {
        if (!armed && prompts.size() == 1) {
            armed = true;
            Answer(second, Secret);
        }
    });
    rearm.start();
    Restore(Base, iaPrompt);
    rearm.stop();
    ASSERT_EQ(prompts.size(), 1);
    ASSERT_EQ(second.size(), 1);
    const QString skipped = prompts[0].contains("a.txt.enc") ? "a.txt"
                            : prompts[0].contains("b.txt.enc") ? "sub/b.txt"
                                                               : "sub/c.txt";
    QStringList expected = {"a.txt", "sub/b.txt", "sub/c.txt"};
    expected.removeOne(skipped);
    EXPECT_EQ(Restored(), expected) << prompts[0].toStdString();
    EXPECT_TRUE(RestoreLogHas("Skipped: ")) << RestoreLog().join('\n').toStdString();
    EXPECT_EQ(Counters.Restored, 2);
}

// Without windows nobody answers: the headless prompt cancels once,
// nothing is written.
TEST_F(RestorePasswordDialogTest, WithoutWindowsTheHeadlessAnswerCancels)
{
    auto *headless = dynamic_cast<THeadlessSecretPrompt *>(GetSecretPrompt());
    ASSERT_NE(headless, nullptr);
    headless->ClearRecords();
    EXPECT_EQ(Restore(Base, iaPrompt), 5);
    const auto asked = headless->Records();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].Answer, mrCancel);
    EXPECT_TRUE(Restored().isEmpty()) << Restored().join(',').toStdString();
}

} // namespace
