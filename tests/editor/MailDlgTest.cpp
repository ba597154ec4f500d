/*
 * Tests the mail settings on two levels: the plain functions that split and join the lists and
 * pick a port, and the dialog opened by EditMailSettings. The fixture holds one TMailData and a
 * mail mode; Edit registers an action, opens the dialog on them and returns whether it was
 * accepted, so later calls in a test go on from the record the earlier ones left. Dialogs that
 * open on top get their own action, registered inside the outer one before the click that opens
 * them. IniName is global and leads to a temporary file during a test, because the dialog writes
 * its histories there.
 */
#include "controls/InputTextDialog.h"
#include "core/seams/MsgDialogs.h"
#include "core/settings/BuConsts.h"
#include "core/settings/ListUtils.h"
#include "editor/BuMailDlg.h"
#include "editor/NewPwdDlg.h"
#include "net/Mailer.h"
#include "tests/controls/DialogDriver.h"
#include "tests/support/ScriptedMessages.h"

#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using vxtest::WhenShown;

const QPoint Pos(20, 20);

TEST(MailDlgRules, RecipientsAttachmentsAndPorts)
{
    struct Case
    {
        QString Stored;
        QStringList Addresses;
        QList<Qt::CheckState> States;
        QString Written;
    };
    // The first character holds the state: none is checked, "#" partially checked, "*" unchecked.
    // Blanks are trimmed around an entry and after its mark, so "# b@y" gives "b@y". Empty entries
    // and marks without an address are dropped, while duplicates stay, whether or not their case
    // differs.
    const Case cases[] = {
        {"a,#b,*c", {"a", "b", "c"}, {Qt::Checked, Qt::PartiallyChecked, Qt::Unchecked}, "a,#b,*c"},
        {" a@x , ,# b@y,,", {"a@x", "b@y"}, {Qt::Checked, Qt::PartiallyChecked}, "a@x,#b@y"},
        {"a@x,A@x,a@x", {"a@x", "A@x", "a@x"}, {Qt::Checked, Qt::Checked, Qt::Checked}, "a@x,A@x,a@x"},
        {"#,*", {}, {}, ""},
        {"", {}, {}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Stored.toStdString());
        const QList<TRecipientEntry> entries = SplitRecipients(c.Stored);
        QStringList addresses;
        QList<Qt::CheckState> states;
        for (const TRecipientEntry &e : entries) {
            addresses << e.Address;
            states << e.State;
        }
        EXPECT_EQ(addresses, c.Addresses);
        EXPECT_EQ(states, c.States);
        // Joining writes the tidy form, so a stored text with stray blanks or commas does not come
        // back letter for letter.
        EXPECT_EQ(JoinRecipients(entries), c.Written);
    }

    // Files as the [Mail] writer splits them; quoted ones from the comma
    // text of older dialogs lose their quotes.
    EXPECT_EQ(SplitAttachments("/a/b c.txt,\"/d/e f.log\",,/g"), QStringList({"/a/b c.txt", "/d/e f.log", "/g"}));
    EXPECT_EQ(JoinAttachments({"/a/b c.txt", "/g"}), "/a/b c.txt,/g");
    // Blanks inside a name need no quotes to survive the round trip.
    EXPECT_EQ(SplitAttachments(JoinAttachments({"/a/b c.txt", "/g"})), QStringList({"/a/b c.txt", "/g"}));

    // The arguments are the old mode, the new mode and the current port. Entering stImplicit gives
    // 465, leaving it gives 25, and an unchanged mode keeps a port set by hand, such as 2525.
    EXPECT_EQ(MailPortForSecureMode(stNone, stImplicit, 25), 465);
    EXPECT_EQ(MailPortForSecureMode(stImplicit, stNone, 465), 25);
    EXPECT_EQ(MailPortForSecureMode(stImplicit, stExplicit, 465), 25);
    EXPECT_EQ(MailPortForSecureMode(stExplicit, stExplicit, 2525), 2525);
}

class MailDlgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetMessageHandler(&Messages);
        // Saved because IniName is global; TearDown puts it back for other tests in the same
        // program.
        SavedIni = IniName;
        IniName = Dir.filePath("Voskarex.ini");
        // Each field that SameMailData compares is filled, so a value the dialog loses on the way
        // shows up as a difference.
        Dat.SMTP = "mail.example.org";
        Dat.Port = 587;
        Dat.Username = "backup";
        Dat.Password = "Secret-9x";
        Dat.Sender = "Backup job";
        Dat.ReplyTo = "admin@example.org";
        // One recipient in each of the three states.
        Dat.Recipients = "a@x,#b@x,*c@x";
        Dat.Subject = "%taskname%: %status%";
        Dat.Attachments = "/var/log/a b.log,/tmp/x";
        Dat.CryptKey = "zip-key";
        Dat.SecureMode = stRequired;
        Dat.LogMode = mmError;
        Dat.ZipMode = zmEncrypt;
    }
    void TearDown() override
    {
        IniName = SavedIni;
        SetMessageHandler(nullptr);
    }
    bool Edit(std::function<void(TMailDialog *)> Action)
    {
        // Registered first, since EditMailSettings does not return until the dialog is closed. An
        // action therefore has to end with the dialog accepted or cancelled.
        WhenShown<TMailDialog>(std::move(Action));
        return EditMailSettings(&Mailer, "Documents: backup", Dat, Mode, Pos);
    }
    QStringList Texts() const
    {
        // Collects the message texts in the order they were recorded, so a test can compare them
        // as one list.
        QStringList texts;
        for (const TMessageRecord &r : Messages.Records())
            texts << r.Text;
        return texts;
    }

    QTemporaryDir Dir;
    QString SavedIni;
    THeadlessMessageHandler Messages;
    TmMailer Mailer;
    TMailData Dat;
    TMailMode Mode = mmAlways;
};

// Compares field by field. A field added to TMailData has to be added here too, or the round trips
// will not notice its loss.
bool SameMailData(const TMailData &A, const TMailData &B)
{
    return A.SMTP == B.SMTP && A.Port == B.Port && A.Username == B.Username && A.Password == B.Password
        && A.Sender == B.Sender && A.ReplyTo == B.ReplyTo && A.Recipients == B.Recipients && A.Subject == B.Subject
        && A.Attachments == B.Attachments && A.CryptKey == B.CryptKey && A.SecureMode == B.SecureMode
        && A.LogMode == B.LogMode && A.ZipMode == B.ZipMode;
}

TEST_F(MailDlgTest, OpensOnTheRecordAndGivesItBackUnchanged)
{
    // A copy from before the dialog, since Edit works on Dat itself.
    const TMailData stored = Dat;
    QStringList seen;
    ASSERT_TRUE(Edit([&seen](TMailDialog *d) {
        // The password field holds nine bullets for the nine characters of the password, not the
        // password itself. The flags are written as "0" or "1" so that one list can take
        // everything.
        seen << d->lbTask->text() << d->edServer->currentText() << QString::number(d->edPort->Value())
             << d->edtSmtpPwd->text() << d->cbSecure->currentText() << d->edSender->currentText()
             << QString::number(d->lbRecipients->count()) << QString::number(d->rbZip[zmEncrypt]->isChecked())
             << QString::number(d->rgZip->isEnabled()) << QString::number(d->lbAttach->count())
             << QString::number(d->rbAlways->isChecked());
        d->OKBtn->click();
    }));
    EXPECT_EQ(seen, QStringList({"Documents: backup", "mail.example.org", "587", QString(9, QChar(0x25CF)),
                                 "Require (explicit)", "Backup job", "3", "1", "1", "2", "1"}));
    EXPECT_TRUE(SameMailData(Dat, stored));
    EXPECT_EQ(Mode, mmAlways);

    // The [Mail] section written from it is the one written from the record,
    // key for key; the secrets are encoded (with a new salt each time).
    TMemIniFile a(Dir.filePath("a.buj")), b(Dir.filePath("b.buj"));
    WriteMailData(a, "Mail", stored);
    WriteMailData(b, "Mail", Dat);
    // The encoded secrets differ between two writings, so their values can't be compared. Each is
    // replaced by "1" if neither clear text occurs in its line, and by "0" otherwise; the
    // remaining lines are compared as they are.
    auto plainKeys = [](const TMemIniFile &Ini) {
        QStringList lines = Ini.GetLines();
        for (QString &l : lines)
            if (l.startsWith("Password=") || l.startsWith("Encrypt="))
                l = l.left(l.indexOf('=') + 1) + QString::number(!l.contains("Secret-9x") && !l.contains("zip-key"));
        return lines;
    };
    EXPECT_EQ(plainKeys(a), plainKeys(b));
    TMailData back;
    // Reading back shows that the encoded secrets decode to the same values.
    ReadMailData(b, "Mail", back);
    EXPECT_TRUE(SameMailData(back, stored));

    // Cancel leaves everything as it was.
    ASSERT_FALSE(Edit([](TMailDialog *d) {
        d->edServer->setEditText("other");
        d->rbNever->setChecked(true);
        d->rbZip[zmNo]->click();
        d->CancelBtn->click();
    }));
    EXPECT_TRUE(SameMailData(Dat, stored));
    EXPECT_EQ(Mode, mmAlways);

    // The histories: server, user, subject and addresses; never a password.
    TMemIniFile ini(IniName);
    // Read after the cancelled round, so "other" would stand on top here if Cancel recorded it.
    EXPECT_EQ(ini.ReadString("SmtpServer", "History0", ""), "mail.example.org");
    EXPECT_EQ(ini.ReadString("MailUser", "History0", ""), "backup");
    EXPECT_EQ(ini.ReadString("Subjects", "History0", ""), "%taskname%: %status%");
    // The reply address is put above the sender in the shared list of addresses.
    EXPECT_EQ(ini.ReadString("MailTo", "Address0", ""), "admin@example.org");
    EXPECT_EQ(ini.ReadString("MailTo", "Address1", ""), "Backup job");
    const QString text = ini.GetLines().join('\n');
    EXPECT_FALSE(text.contains("Secret-9x"));
    EXPECT_FALSE(text.contains("zip-key"));
}

TEST_F(MailDlgTest, ValidationRefusesWithTheFocusOnTheField)
{
    struct Case
    {
        QString Server, User, Sender, Reply;
        int Port;
        bool Accepted;
        QString Message;
        const char *Focus;
    };
    // A reply address may be left out when the sender is an address itself, such as "me@x";
    // "Backup job" is just a name and needs one. A blank user counts as missing. Every row sets
    // all five fields, so a row does not depend on what an accepted one stored, and the recipients
    // of the fixture keep the check for an empty list quiet.
    const Case cases[] = {
        {"smtp", "u", "Backup job", "admin@x", 25, true, "", ""},
        {"smtp", "u", "Backup job", "", 25, false, "Please specify a valid reply address!", "edReply"},
        {"smtp", "u", "Backup job", "no address", 25, false, "Please specify a valid reply address!", "edReply"},
        {"smtp", "u", "me@x", "", 25, true, "", ""},
        {"", "u", "me@x", "", 25, false, "Please specify an SMTP server!", "edServer"},
        {"smtp", " ", "me@x", "", 25, false, "Please specify a user name!", "edUsername"},
        {"smtp", "u", "me@x", "", 0, false, "Range check error (1 .. 65535)", "edPort"},
        {"smtp", "u", "me@x", "", 70000, false, "Range check error (1 .. 65535)", "edPort"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Sender.toStdString() + "/" + c.Reply.toStdString() + "/" + std::to_string(c.Port));
        Messages.ClearRecords();
        QString focus;
        const bool ok = Edit([&c, &focus](TMailDialog *d) {
            d->edServer->setEditText(c.Server);
            d->edUsername->setEditText(c.User);
            d->edSender->setEditText(c.Sender);
            d->edReply->setEditText(c.Reply);
            d->edPort->setText(QString::number(c.Port));
            d->OKBtn->click();
            // Still visible means refused: the focus is read and the dialog cancelled, or Edit
            // would not return. When accepted, focus stays empty, as the table expects.
            if (d->isVisible()) {
                QWidget *f = d->focusWidget();
                // The edit field of a combo stands for the combo.
                if (f && !f->objectName().startsWith("ed"))
                    f = f->parentWidget();
                focus = f ? f->objectName() : QString();
                d->CancelBtn->click();
            }
        });
        EXPECT_EQ(ok, c.Accepted);
        EXPECT_EQ(Texts(), c.Message.isEmpty() ? QStringList() : QStringList{c.Message});
        EXPECT_EQ(focus, QString::fromLatin1(c.Focus));
        if (ok) {
            EXPECT_EQ(Dat.Port, c.Port);
        }
    }

    // Without recipients the add-recipient input follows the message.
    Dat.Recipients.clear();
    Messages.ClearRecords();
    bool asked = false;
    ASSERT_TRUE(Edit([&asked](TMailDialog *d) {
        WhenShown<TInputTextDialog>([&asked](TInputTextDialog *i) {
            asked = true;
            // The blanks around the address are trimmed before it is stored.
            i->TextFeld->setEditText(" new@x ");
            i->OKBtn->click();
        });
        // The first click is refused and opens the input, which adds the address. The dialog stays
        // open after that, so a second click is needed to accept it.
        d->OKBtn->click();
        d->OKBtn->click();
    }));
    EXPECT_TRUE(asked);
    EXPECT_EQ(Texts(), QStringList{"Please specify at least one recipient!"});
    EXPECT_EQ(Dat.Recipients, "new@x");
}

TEST_F(MailDlgTest, SecureModeSetsThePortOnlyOnAChange)
{
    Dat.SecureMode = stNone;
    Dat.Port = 25;
    QStringList ports;
    ASSERT_TRUE(Edit([&ports](TMailDialog *d) {
        auto choose = [d, &ports](int Mode) {
            // The enum value serves as the index, so the entries of the combo box must stand in
            // the order of the enum.
            d->cbSecure->setCurrentIndex(Mode);
            // Qt emits activated for a choice by the user, not for setCurrentIndex, so the signal
            // is sent by hand.
            emit d->cbSecure->activated(Mode);
            ports << d->edPort->text();
        };
        choose(stImplicit);
        choose(stNone);
        // A port of the user's own: choosing stNone again is no change and keeps 2525, while the
        // step to stExplicit is one and sets 25.
        d->edPort->SetValue(2525);
        choose(stNone);
        choose(stExplicit);
        d->OKBtn->click();
    }));
    EXPECT_EQ(ports, QStringList({"465", "25", "2525", "25"}));
    EXPECT_EQ(Dat.SecureMode, stExplicit);
    EXPECT_EQ(Dat.Port, 25);
}

TEST_F(MailDlgTest, RecipientMarksAndTheListButtons)
{
    Dat.Recipients.clear();
    ASSERT_TRUE(Edit([](TMailDialog *d) {
        for (const char *address : {"a", "b", "c", "B"}) {
            WhenShown<TInputTextDialog>([address](TInputTextDialog *i) {
                i->TextFeld->setEditText(address);
                i->OKBtn->click();
            });
            d->btnAddRec->click();
        }
        // "B" is "b" again: not added.
        d->lbRecipients->item(1)->setCheckState(Qt::PartiallyChecked);
        d->lbRecipients->item(2)->setCheckState(Qt::Unchecked);
        d->OKBtn->click();
    }));
    EXPECT_EQ(Dat.Recipients, "a,#b,*c");

    // Editing keeps the mark; removing asks first.
    vxtest::TScriptedMessagesGuard answers;
    // The scripted handler stands in for the recording one from here on; its one answer serves the
    // one question about removal.
    answers.Handler.Answers = {mrYes};
    ASSERT_TRUE(Edit([](TMailDialog *d) {
        // The buttons work on the current row. Row 1 is "b", marked with "#", and comes back as
        // "#b2"; row 0, "a", is then removed.
        d->lbRecipients->setCurrentRow(1);
        WhenShown<TInputTextDialog>([](TInputTextDialog *i) {
            i->TextFeld->setEditText("b2");
            i->OKBtn->click();
        });
        d->btnEditRec->click();
        d->lbRecipients->setCurrentRow(0);
        d->btnRemRec->click();
        d->OKBtn->click();
    }));
    EXPECT_EQ(Dat.Recipients, "#b2,*c");
    EXPECT_EQ(answers.Handler.Questions, QStringList{"Remove recipient:\r\na\r\nfrom list?"});

    // Two hundred recipients come back as they were.
    QStringList many;
    // The marks change in turn, "#", "*" and none, so r0 is partially checked, r1 unchecked and r2
    // checked.
    for (int i = 0; i < 200; ++i)
        many << (i % 3 == 0 ? "#" : i % 3 == 1 ? "*" : "") + QString("r%1@example.org").arg(i);
    Dat.Recipients = many.join(',');
    ASSERT_TRUE(Edit([](TMailDialog *d) { d->OKBtn->click(); }));
    EXPECT_EQ(Dat.Recipients, many.join(','));
}

// Names holding commas are attached by "+" and by the edit button and come
// back in the record as they were.
TEST_F(MailDlgTest, AttachmentsWithACommaAreTaken)
{
    const QString picked = Dir.filePath("report, March.txt");
    QFile f(picked);
    // Creates an empty file, so that the file dialog has an existing one to select.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const QString typed = "/var/log/a,b.log";
    Dat.Attachments.clear();
    ASSERT_TRUE(Edit([&](TMailDialog *d) {
        WhenShown<QFileDialog>([&](QFileDialog *fd) {
            fd->selectFile(picked);
            // QFileDialog makes accept protected. Through the base class it can be called, and
            // being virtual it still runs the version of the file dialog.
            static_cast<QDialog *>(fd)->accept();
        });
        d->btnAddAtt->click();
        // With nothing selected the edit button adds the typed name instead of replacing the
        // picked one, so both end up in the record.
        d->lbAttach->clearSelection();
        WhenShown<TInputTextDialog>([&](TInputTextDialog *i) {
            i->TextFeld->setEditText(typed);
            i->OKBtn->click();
        });
        d->btnEditAtt->click();
        d->OKBtn->click();
    }));
    // Compared after splitting, so the test doesn't fix how a comma inside a name is written in
    // the record.
    EXPECT_EQ(SplitAttachments(Dat.Attachments), QStringList({picked, typed}));
    EXPECT_TRUE(Texts().isEmpty()) << Texts().join('|').toStdString();
}

TEST_F(MailDlgTest, PasswordsOfTheServerAndTheZip)
{
    QString shown;
    ASSERT_TRUE(Edit([&shown](TMailDialog *d) {
        WhenShown<TNewPwdDialog>([](TNewPwdDialog *p) {
            // The password of the server is taken from this field alone; for the zip password
            // further down the repeat field is filled as well.
            p->edtPwd->setText("N3w-pass");
            p->OKBtn->click();
        });
        d->bbPassword->click();
        shown = d->edtSmtpPwd->text();
        // "Plain text" after "Encrypted": the zip password goes.
        d->rbZip[zmYes]->click();
        d->OKBtn->click();
    }));
    // The display follows the new password at once: eight characters, eight bullets.
    EXPECT_EQ(shown, QString(8, QChar(0x25CF)));
    EXPECT_EQ(Dat.Password, "N3w-pass");
    EXPECT_EQ(Dat.ZipMode, zmYes);
    // The key goes together with the encrypted mode, so no unused password remains in the record.
    EXPECT_TRUE(Dat.CryptKey.isEmpty());

    // Choosing "Encrypted" asks for the zip password; cancelling it without
    // one keeps the choice as it was.
    ASSERT_TRUE(Edit([](TMailDialog *d) {
        WhenShown<TNewPwdDialog>([](TNewPwdDialog *p) { p->CancelBtn->click(); });
        // The click opens the password dialog, whose Cancel action is already registered. As the
        // record holds no key at this point, the choice falls back to zmYes.
        d->rbZip[zmEncrypt]->click();
        d->OKBtn->click();
    }));
    EXPECT_EQ(Dat.ZipMode, zmYes);
    ASSERT_TRUE(Edit([](TMailDialog *d) {
        WhenShown<TNewPwdDialog>([](TNewPwdDialog *p) {
            p->edtPwd->setText("Zip-Key-12");
            p->edtRepPwd->setText("Zip-Key-12");
            p->OKBtn->click();
        });
        // This time a password is given, so the mode and the key are stored together.
        d->rbZip[zmEncrypt]->click();
        d->OKBtn->click();
    }));
    EXPECT_EQ(Dat.ZipMode, zmEncrypt);
    EXPECT_EQ(Dat.CryptKey, "Zip-Key-12");

    // The log attached never: no zip choice.
    bool zipOn = true;
    ASSERT_TRUE(Edit([&zipOn](TMailDialog *d) {
        d->rbLogNever->click();
        // The variable starts as true, so the check below fails if the action never gets here.
        zipOn = d->rgZip->isEnabled();
        d->OKBtn->click();
    }));
    EXPECT_FALSE(zipOn);
    EXPECT_EQ(Dat.LogMode, mmNone);
}

} // namespace
