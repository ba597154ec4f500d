/*
 * Drives the message functions through an installed handler and checks both directions: which
 * arguments reach the handler, and how its answer becomes the function's result. A scripted
 * handler covers the mapping table and the choice of default button, while headless handlers show
 * what happens when nobody can answer, with records and log lines as evidence. The installed
 * handler is shared state, so each test that installs its own puts nullptr back before that object
 * dies. Empty text is a case of its own: it must not reach the handler at all.
 */
#include "core/seams/MsgDialogs.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Answers with a scripted result and keeps the arguments of the last call.
class TScriptedHandler : public TMessageHandler
{
public:
    TModalResult ShowMsgDialog(QPoint APos, const QString &Text, int Delay, TMsgDialogType DlgType,
                               TMsgDlgBtn DefaultButton, TDefaultMonitor AMonitor) override
    {
        // Both overrides count here, so a test can tell that exactly one dialog was requested, or
        // none.
        ++Calls;
        Pos = APos;
        LastText = Text;
        LastDelay = Delay;
        Kind = DlgType;
        Default = DefaultButton;
        Monitor = AMonitor;
        return Answer;
    }
    int ShowTimedMessageDialog(const QString &Caption, const QString &Msg, TMsgDlgType DlgType,
                               TMsgDlgButtons Buttons, TMsgDlgBtn DefaultButton, QPoint APos,
                               int Timeout, TDefaultMonitor AMonitor) override
    {
        ++Calls;
        LastCaption = Caption;
        LastText = Msg;
        BoxType = DlgType;
        BoxButtons = Buttons;
        Default = DefaultButton;
        Pos = APos;
        LastDelay = Timeout;
        Monitor = AMonitor;
        return Answer;
    }

    TModalResult Answer = mrNone;
    int Calls = 0;
    QPoint Pos;
    QString LastText, LastCaption;
    int LastDelay = 0;
    TMsgDialogType Kind = mdtCustom;
    TMsgDlgType BoxType = mtCustom;
    TMsgDlgButtons BoxButtons;
    // No test expects mbHelp, so a comparison of the default button fails if the handler was never
    // called.
    TMsgDlgBtn Default = mbHelp;
    TDefaultMonitor Monitor = dmDesktop;
};

// Installs a fresh handler for each test. TearDown runs before the fixture is destroyed, so the
// installed pointer never outlives Fake.
class MsgDialogs : public ::testing::Test
{
protected:
    void SetUp() override { SetMessageHandler(&Fake); }
    void TearDown() override { SetMessageHandler(nullptr); }
    TScriptedHandler Fake;
};

// The position that functions without a position argument must hand to the handler.
const QPoint Def(-1, -1);
const QPoint At(120, 80);

// One row per function: Call runs it with the given text, the fields from Kind to Monitor are what
// the handler must receive, and Expected turns the handler's answer into the result the caller
// should see.
struct TCase
{
    const char *Name;
    std::function<int(const QString &)> Call;
    TMsgDialogType Kind;
    TMsgDlgBtn Default;
    int Delay;
    QPoint Pos;
    TDefaultMonitor Monitor;
    std::function<int(TModalResult)> Expected; // the function's result for an answer
};

int Same(TModalResult A) { return A; }
// Yields int so that yes/no functions fit the same table as those returning the answer itself:
// TrueOn(mrYes) gives 1 for mrYes and 0 for mrNo. Wanted is captured by value because the
// parameter is gone when the lambda runs.
std::function<int(TModalResult)> TrueOn(TModalResult Wanted)
{
    return [Wanted](TModalResult A) { return int(A == Wanted); };
}

// Near twins differ in places: ShowErrorMessage passes mbYes as the default button,
// ShowErrorMessageAt passes mbCancel. AskErrorConfirmationAt counts mrOk as agreement, not mrYes,
// although mbYes is its default button here.
const TCase Cases[] = {
    {"ShowMsgDialog", [](const QString &t) { return ShowMsgDialog(At, t, 7, mdtWarning, mbNo, dmPrimary); },
     mdtWarning, mbNo, 7, At, dmPrimary, Same},
    {"ShowTypedMessage", [](const QString &t) { return ShowTypedMessage(t, mdtCustom); },
     mdtCustom, mbYes, 0, Def, dmActiveForm, Same},
    {"ShowErrorMessage", [](const QString &t) { return ShowErrorMessage(t, 30); },
     mdtError, mbYes, 30, Def, dmActiveForm, Same},
    {"ShowErrorMessageAt", [](const QString &t) { return ShowErrorMessageAt(At, t, dmMainForm); },
     mdtError, mbCancel, 0, At, dmMainForm, Same},
    {"ShowInfoMessage", [](const QString &t) { return ShowInfoMessage(t, 5); },
     mdtInformation, mbYes, 5, Def, dmActiveForm, Same},
    {"ShowInfoMessageAt", [](const QString &t) { return ShowInfoMessageAt(At, t, dmDesktop); },
     mdtInformation, mbCancel, 0, At, dmDesktop, Same},
    {"AskConfirmation", [](const QString &t) { return int(AskConfirmation(t)); },
     mdtConfirm, mbYes, 0, Def, dmActiveForm, TrueOn(mrYes)},
    {"AskConfirmationAt", [](const QString &t) { return int(AskConfirmationAt(At, t, mbNo, dmPrimary)); },
     mdtConfirm, mbNo, 0, At, dmPrimary, TrueOn(mrYes)},
    {"AskCancel", [](const QString &t) { return int(AskCancel(t)); },
     mdtConfirmCancel, mbYes, 0, Def, dmActiveForm, TrueOn(mrCancel)},
    {"AskErrorConfirmationAt",
     [](const QString &t) { return int(AskErrorConfirmationAt(At, t, mbYes, dmMainForm)); },
     mdtConfirmError, mbYes, 0, At, dmMainForm, TrueOn(mrOk)},
    {"AskRetry", [](const QString &t) { return int(AskRetry(t)); },
     mdtConfirmRetry, mbYes, 0, Def, dmActiveForm, TrueOn(mrRetry)},
    {"AskRetryAt", [](const QString &t) { return int(AskRetryAt(At, t, mbRetry, dmPrimary)); },
     mdtConfirmRetry, mbRetry, 0, At, dmPrimary, TrueOn(mrRetry)},
    {"AskYesNoCancelAt", [](const QString &t) { return AskYesNoCancelAt(At, t, mbCancel, dmDesktop); },
     mdtConfirmYesNo, mbCancel, 0, At, dmDesktop, Same},
};

// Holds every result that a TrueOn row waits for, so each yes/no function is seen returning both
// true and false.
const TModalResult Answers[] = {mrOk, mrCancel, mrRetry, mrYes, mrNo, mrIgnore};

} // namespace

TEST_F(MsgDialogs, ModuleFunctionsPassKindAndMapTheAnswer)
{
    for (const TCase &c : Cases) {
        SCOPED_TRACE(c.Name);
        for (TModalResult answer : Answers) {
            SCOPED_TRACE(answer);
            Fake.Answer = answer;
            // Reset for each answer, so the count below covers a single call. The ASSERT stops the
            // test there, since the other fields could still hold values from the call before.
            Fake.Calls = 0;
            EXPECT_EQ(c.Call(QStringLiteral("Line 1\nLine 2")), c.Expected(answer));
            ASSERT_EQ(Fake.Calls, 1);
            EXPECT_EQ(Fake.LastText, QStringLiteral("Line 1\nLine 2"));
            EXPECT_EQ(Fake.Kind, c.Kind);
            EXPECT_EQ(Fake.Default, c.Default);
            EXPECT_EQ(Fake.LastDelay, c.Delay);
            EXPECT_EQ(Fake.Pos, c.Pos);
            EXPECT_EQ(Fake.Monitor, c.Monitor);
        }
    }
}

TEST_F(MsgDialogs, EmptyTextShowsNothingAndMatchesNoButton)
{
    // An answer that would make AskConfirmation true if the handler were asked. With empty text
    // the result must instead be the one for mrNone: mrNone itself in the Same rows, 0 in the
    // TrueOn rows.
    Fake.Answer = mrYes;
    for (const TCase &c : Cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(c.Call(QString()), c.Expected(mrNone));
    }
    EXPECT_EQ(Fake.Calls, 0);
    EXPECT_EQ(ShowErrorMessage(QString()), mrNone);
    EXPECT_FALSE(AskCancel(QString()));
}

TEST_F(MsgDialogs, TimedMessageBoxChoosesTheDefaultButton)
{
    // The order of preference: mbOK wins even when mbYes is present, then comes mbYes, and a set
    // with neither gives mbRetry, even if that button is not in the set or the set is empty.
    struct {
        TMsgDlgButtons Buttons;
        TMsgDlgBtn Default;
    } const cases[] = {
        {{mbYes, mbOK, mbCancel}, mbOK},
        {{mbYes, mbNo}, mbYes},
        {{mbRetry, mbCancel}, mbRetry},
        {{mbAbort, mbIgnore}, mbRetry},
        {{}, mbRetry},
    };
    Fake.Answer = mrNo;
    for (const auto &c : cases) {
        EXPECT_EQ(ShowTimedMessageBox("Cap", "Msg", mtWarning, c.Buttons, At, 4, dmPrimary), mrNo);
        EXPECT_EQ(Fake.Default, c.Default);
        EXPECT_EQ(Fake.BoxButtons, c.Buttons);
        EXPECT_EQ(Fake.LastDelay, 4);
    }

    // Fake still answers mrNo, which must come back unchanged although the box offers only mbOK.
    // The caption and box type show that the call went through ShowTimedMessageDialog.
    EXPECT_EQ(ShowErrorBox("Program", "Cannot start", dmMainForm), mrNo);
    EXPECT_EQ(Fake.LastCaption, "Program");
    EXPECT_EQ(Fake.LastText, "Cannot start");
    EXPECT_EQ(Fake.BoxType, mtError);
    EXPECT_EQ(Fake.BoxButtons, TMsgDlgButtons{mbOK});
    EXPECT_EQ(Fake.Default, mbOK);
    EXPECT_EQ(Fake.Pos, Def);
    EXPECT_EQ(Fake.LastDelay, 0);
    EXPECT_EQ(Fake.Monitor, dmMainForm);
}

TEST(HeadlessMessages, AnswerAsATimedOutBoxAndRecordEveryQuestion)
{
    THeadlessMessageHandler headless;
    QStringList logged;
    // The lambda refers to the local list, so the handler must not log after this test ends.
    headless.SetLogProc([&](const QString &Line) { logged << Line; });
    SetMessageHandler(&headless);

    // The headless answer is mrCancel, even with a delay of 10. That makes AskCancel true, while
    // AskConfirmation and AskRetry, which wait for other answers, are false.
    EXPECT_EQ(ShowErrorMessage("Disk full\non /backup", 10), mrCancel);
    EXPECT_FALSE(AskConfirmation("Overwrite?"));
    EXPECT_TRUE(AskCancel("Cancel the run?"));
    EXPECT_FALSE(AskRetry("Retry?"));
    EXPECT_EQ(AskYesNoCancelAt(At, "Replace?", mbYes), mrCancel);
    // For a timed box the timeout decides: 3 gives mrOk, the result of its only button, while 0
    // would wait forever and gives mrCancel.
    EXPECT_EQ(ShowTimedMessageBox("Cap", "Waits", mtError, {mbOK}, Def, 3, dmDesktop), mrOk);
    EXPECT_EQ(ShowTimedMessageBox("Cap", "Blocks", mtError, {mbOK}, Def, 0, dmDesktop), mrCancel);
    // Empty text leaves no record, so the eight calls make seven records and seven log lines.
    EXPECT_EQ(ShowInfoMessage(QString()), mrNone);
    SetMessageHandler(nullptr);

    QList<TMessageRecord> recs = headless.Records();
    ASSERT_EQ(recs.size(), 7);
    EXPECT_EQ(recs[0].Kind, mdtError);
    EXPECT_EQ(recs[0].Text, "Disk full\non /backup");
    EXPECT_EQ(recs[0].Delay, 10);
    EXPECT_EQ(recs[0].Answer, mrCancel);
    EXPECT_EQ(recs[1].Kind, mdtConfirm);
    // Index 5 is the box with timeout 3. Its mtError has been recorded as mdtError, so both kinds
    // of dialog share one record type.
    EXPECT_EQ(recs[5].Kind, mdtError);
    EXPECT_EQ(recs[5].Caption, "Cap");
    EXPECT_EQ(recs[5].Delay, 3);
    EXPECT_EQ(recs[5].Answer, mrOk);
    ASSERT_EQ(logged.size(), 7);
    // The record keeps the line break of the text, while the log has a space in its place.
    EXPECT_TRUE(logged[0].contains("Disk full on /backup")); // one line per message
    EXPECT_TRUE(logged[1].contains("Overwrite?"));
}

TEST(HeadlessMessages, IsInstalledByDefault)
{
    EXPECT_NE(dynamic_cast<THeadlessMessageHandler *>(GetMessageHandler()), nullptr);
    THeadlessMessageHandler other;
    SetMessageHandler(&other);
    EXPECT_EQ(GetMessageHandler(), &other);
    // Passing nullptr brings back a headless handler instead of leaving none installed.
    SetMessageHandler(nullptr);
    EXPECT_NE(GetMessageHandler(), &other);
    EXPECT_NE(dynamic_cast<THeadlessMessageHandler *>(GetMessageHandler()), nullptr);
}

TEST(HeadlessMessages, ChoicesAndTextLinesAreCancelledAtOnceAndRecorded)
{
    THeadlessMessageHandler headless;
    QStringList logged;
    headless.SetLogProc([&](const QString &Line) { logged << Line; });
    SetMessageHandler(&headless);
    // Passed by reference to InputTextLine below, and must survive the cancelled input unchanged.
    QString text = "archive-1";
    EXPECT_EQ(ShowSelectDialog("Backup", "Volume missing", mtConfirmation, {fsBold}, {"Skip", "Retry"}, "Always",
                               0, 0x101, QString()),
              SelectCancelled);
    EXPECT_EQ(ShowSelectDialogAt(At, "Start", "Which?", mtInformation, {}, {"A"}, QString(), 0, 0, "Close"),
              SelectCancelled);
    EXPECT_FALSE(InputTextLine(At, "Backup to zip archive", "Filename:", text));
    // Leaves no record, so the five calls make four, and the last record belongs to the window
    // with delay 3.
    ShowTextWindow("echo", QString(), 0); // nothing to show
    ShowTextWindow("echo", "line 1\nline 2", 3);
    SetMessageHandler(nullptr);

    EXPECT_EQ(text, "archive-1");
    const QList<TMessageRecord> recs = headless.Records();
    ASSERT_EQ(recs.size(), 4);
    EXPECT_EQ(recs[0].Caption, "Backup");
    EXPECT_EQ(recs[0].Text, "Volume missing");
    EXPECT_EQ(recs[0].Answer, SelectCancelled);
    EXPECT_EQ(recs[2].Caption, "Backup to zip archive");
    EXPECT_EQ(recs[2].Text, "Filename:");
    // A cancelled text line is recorded as mrCancel, whereas cancelled choices are recorded as
    // SelectCancelled. The log says Cancel for both.
    EXPECT_EQ(recs[2].Answer, mrCancel);
    EXPECT_EQ(recs[3].Kind, mdtInformation);
    EXPECT_EQ(recs[3].Caption, "echo");
    EXPECT_EQ(recs[3].Delay, 3);
    ASSERT_EQ(logged.size(), 4);
    EXPECT_TRUE(logged[0].contains("answered unattended: Cancel")) << logged[0].toStdString();
    EXPECT_TRUE(logged[2].contains("answered unattended: Cancel"));
    EXPECT_FALSE(logged.join('\n').contains("archive-1")) << "the preset text is not logged";
}

TEST(MessageHandler, WithoutChoicesAnswersAsNobodyWouldAndShowsTextAsAMessage)
{
    // A handler that knows only the message boxes (a scripted one).
    struct : TMessageHandler {
        // Only the two box functions are overridden, so choices and text lines fall back to what
        // TMessageHandler itself does.
        TModalResult ShowMsgDialog(QPoint, const QString &Text, int Delay, TMsgDialogType Kind, TMsgDlgBtn,
                                   TDefaultMonitor) override
        {
            Shown = Text;
            ShownDelay = Delay;
            ShownKind = Kind;
            return mrOk;
        }
        int ShowTimedMessageDialog(const QString &, const QString &, TMsgDlgType, TMsgDlgButtons, TMsgDlgBtn,
                                   QPoint, int, TDefaultMonitor) override
        {
            return mrOk;
        }
        QString Shown;
        // Starts at a value the test does not expect, as does ShownKind, so the checks on 2 and
        // mdtInformation cannot pass without a call.
        int ShownDelay = -1;
        TMsgDialogType ShownKind = mdtError;
    } plain;
    SetMessageHandler(&plain);
    QString text = "keep";
    EXPECT_EQ(ShowSelectDialog("T", "C", mtWarning, {}, {"A", "B"}, QString(), 0, 0, QString()), SelectCancelled);
    EXPECT_FALSE(InputTextLine(Def, "T", "D", text));
    ShowTextWindow("prog", "output", 2);
    SetMessageHandler(nullptr);
    EXPECT_EQ(text, "keep");
    // The text window arrived through ShowMsgDialog, the only override that sets Shown, with title
    // and text joined by a blank line.
    EXPECT_EQ(plain.Shown, "prog\n\noutput");
    EXPECT_EQ(plain.ShownDelay, 2);
    EXPECT_EQ(plain.ShownKind, mdtInformation);
}
