/*
 * Checks number edits from the plain text functions up to widgets with real focus and mouse
 * events. FormatNumberText and ParseNumberText are tested as opposites, and IsValidNumberChar
 * decides which keys an edit accepts. The edits build on this: keys are checked while typing, and
 * the whole text is read, checked and rewritten when the focus leaves. Errors arrive as beeps and
 * as messages caught by the fixture, partly through queued events, so tests wait for conditions.
 * Edits must exist before the form is shown.
 */
#include "controls/NumberEd.h"
#include "controls/WinUtils.h"
#include "core/text/Translate.h"

#include "tests/support/FixedFormatSettings.h"
#include "tests/support/ScriptedMessages.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <limits>

namespace {

// Error texts are compared word for word, so the fixture sets the language to English and catches
// messages instead of showing them.
class NumberEdTest : public vxtest::FixedFormatSettingsTest
{
protected:
    vxtest::TScriptedMessages Messages;
    // Parent of the edits made with new in the tests, which it deletes when it is destroyed.
    QWidget Form;

    void SetUp() override
    {
        vxtest::FixedFormatSettingsTest::SetUp();
        SetTranslationLanguage(QStringLiteral("en"));
        SetMessageHandler(&Messages);
    }
    void TearDown() override
    {
        // The handler is a member of this fixture, so the global pointer to it must go before the
        // fixture does.
        SetMessageHandler(nullptr);
        vxtest::FixedFormatSettingsTest::TearDown();
    }
    // Shows the form with a second control to move the focus to.
    QWidget *ShowWithOther()
    {
        // Placed at y = 60 to stay clear of the edit under test.
        auto *Other = new QLineEdit(&Form);
        Other->move(0, 60);
        Form.show();
        // Focus only moves within the active window, and without this the tests that wait for
        // hasFocus could hang until the deadline.
        QApplication::setActiveWindow(&Form);
        return Other;
    }
    // Polls for up to 30 seconds and handles events in between, which lets queued focus changes
    // and messages arrive. The result is false only if the condition still fails after the
    // deadline.
    static bool WaitFor(const std::function<bool()> &Condition)
    {
        const QDeadlineTimer Deadline(30000);
        while (!Condition() && !Deadline.hasExpired())
            QTest::qWait(10);
        return Condition();
    }
};

TEST_F(NumberEdTest, ValuesAreWrittenInTheirBaseAndReadBack)
{
    struct Case
    {
        TNumMode Mode;
        int Bits, Digits, Group;
        bool Prefix, Bytes;
        qint64 Value;
        const char *Text;
    };
    // With Digits at 0 the width follows from Bits: 16 bits need 4 hex digits, 32 bits need 11
    // octal digits (32 / 3 rounded up) or 10 decimal ones. Digits set to 4 overrides this. With
    // Bytes each byte stands alone, so 258 = 1 * 256 + 2 becomes "$01_$02", and in decimal each
    // part is padded to three places with blanks.
    const Case cases[] = {
        {nmHex, 16, 0, 0, true, false, 255, "$00FF"},
        {nmHex, 16, 0, 0, false, false, 255, "00FF"},
        {nmHex, 32, 0, 0, true, false, 255, "$000000FF"},
        {nmOctal, 32, 0, 0, true, false, 8, "%00000000010"},
        {nmBin, 8, 0, 0, true, false, 5, "!00000101"},
        {nmZeroDec, 32, 0, 0, true, false, 42, "0000000042"},
        {nmDecimal, 32, 0, 0, true, false, -42, "-42"},
        {nmDecimal, 64, 0, 0, true, false, 5000000000, "5000000000"},
        {nmHex, 16, 0, 0, true, true, 258, "$01_$02"},
        {nmDecimal, 16, 0, 0, true, true, 258, "  1_  2"},
        {nmHex, 100, 4, 0, true, false, 1, "$0001"},
        {nmHex, 100, 0, 0, true, false, 1, "$0000000000000001"}, // above 62 bits counts as 62
    };
    for (const Case &c : cases) {
        TNumberFormat F;
        F.NumMode = c.Mode;
        F.Bits = c.Bits;
        F.Digits = c.Digits;
        F.GroupDigits = c.Group;
        F.Prefix = c.Prefix;
        F.Bytes = c.Bytes;
        const QString Text = FormatNumberText(c.Value, F);
        EXPECT_EQ(Text, QString::fromLatin1(c.Text)) << c.Value;
        // Starts as true, so the parser has to clear it for a good text.
        bool Error = true;
        if (c.Bits <= 32) { // decimal parts are read as 32-bit numbers
            EXPECT_EQ(ParseNumberText(Text, c.Prefix, c.Mode, Error), c.Value) << c.Text;
            EXPECT_FALSE(Error) << c.Text;
        }
    }
}

TEST_F(NumberEdTest, TypedTextIsReadPartByPart)
{
    struct Case
    {
        const char *Text;
        bool Prefix;
        TNumMode Mode;
        qint64 Value;
        bool Error;
    };
    // Each "_" multiplies what came before by 256, so "12_34" is 12 * 256 + 34 = 3106. A prefix in
    // the text beats the mode passed in: "%17" is octal, 1 * 8 + 7 = 15. A part that cannot be
    // read counts as 0 and sets the error, which leaves 12 * 256 = 3072 for "12_x".
    const Case cases[] = {
        {"12_34", true, nmDecimal, 12 * 256 + 34, false},
        {"$1F_$FF", true, nmDecimal, 0x1F * 256 + 0xFF, false},
        {"1F", false, nmHex, 0x1F, false},
        {"%17", true, nmDecimal, 15, false},
        {"!101", true, nmDecimal, 5, false},
        {" 1 234 ", true, nmDecimal, 1234, false},
        {"+7", true, nmDecimal, 7, false},
        {"-7", true, nmDecimal, -7, false},
        {"9999999999", true, nmDecimal, 0, true}, // decimal parts are 32-bit
        {"$G1", true, nmDecimal, 0, true},
        {"12_x", true, nmDecimal, 12 * 256, true},
        {"$FF_$FF_$FF_$FF_$FF_$FF_$FF_$FF_$FF", true, nmDecimal, -1, false}, // shifts out, no overflow
    };
    for (const Case &c : cases) {
        // Preset to the wrong answer, so the parser must write the flag in both directions.
        bool Error = !c.Error;
        EXPECT_EQ(ParseNumberText(QString::fromLatin1(c.Text), c.Prefix, c.Mode, Error), c.Value) << c.Text;
        EXPECT_EQ(Error, c.Error) << c.Text;
    }
    // Empty text and a lone sign are 0 and leave the flag as it was.
    for (const char *Empty : {"", "  ", "+", "-", "$", "%"}) {
        // The parser does not touch the flag for these texts, so a caller has to initialise it.
        bool Error = true;
        EXPECT_EQ(ParseNumberText(QString::fromLatin1(Empty), true, nmDecimal, Error), 0);
        EXPECT_TRUE(Error);
    }
}

TEST_F(NumberEdTest, TypedCharactersFollowTheBaseOfThePrefix)
{
    struct Case
    {
        char Key;
        const char *Text;
        bool WhollySelected, Prefix;
        TNumMode ModeBefore;
        bool Valid;
        TNumMode ModeAfter;
    };
    // The mode is both input and output. It is taken from the prefix already in the text, even
    // when the key is refused: "G" after "$" is invalid but still switches to nmHex. A prefix is
    // only accepted at the start, so "$" after "12" fails unless the whole text is selected and
    // will be replaced. Backspace passes like any valid key.
    const Case cases[] = {
        {'$', "", false, true, nmDecimal, true, nmHex},   // "$" starts a hex number
        {'G', "$", false, true, nmDecimal, false, nmHex}, // beyond "F"
        {'f', "$1", false, true, nmDecimal, true, nmHex},
        {'8', "%1", false, true, nmDecimal, false, nmOctal},
        {'2', "!1", false, true, nmDecimal, false, nmBin},
        {'$', "12", false, true, nmDecimal, false, nmDecimal},
        {'$', "12", true, true, nmDecimal, true, nmHex},  // typing over all of it
        {'A', "12", false, false, nmHex, true, nmHex},    // without prefix the mode stays
        {' ', "12", false, true, nmDecimal, true, nmDecimal},
        {'-', "", false, true, nmDecimal, true, nmDecimal},
        {'\b', "$1", false, true, nmDecimal, true, nmHex},
    };
    for (const Case &c : cases) {
        TNumMode Mode = c.ModeBefore;
        EXPECT_EQ(IsValidNumberChar(QLatin1Char(c.Key), QString::fromLatin1(c.Text), c.WhollySelected, c.Prefix, Mode),
                  c.Valid)
            << c.Key << " in " << c.Text;
        EXPECT_EQ(Mode, c.ModeAfter) << c.Key << " in " << c.Text;
    }
    TNumMode Mode = nmDecimal;
    // U+0663 is a digit in Unicode, so a check by character class alone would let it through.
    EXPECT_FALSE(IsValidNumberChar(QChar(0x0663), QString(), false, true, Mode)) << "beyond Latin-1";
    EXPECT_TRUE(IsValidFloatChar(QLatin1Char('e')));
    EXPECT_FALSE(IsValidFloatChar(QLatin1Char('x')));
}

TEST_F(NumberEdTest, TheEditBeepsAtRefusedKeysAndNormalisesOnLeaving)
{
    auto *Edit = new TNumberEdit(&Form);
    EXPECT_EQ(Edit->text(), QStringLiteral("0"));
    QWidget *Other = ShowWithOther();
    Edit->setFocus();
    Edit->selectAll();
    const int Beeps = MessageBeepCount();
    // "$" is accepted only because the "0" is fully selected. "G" is no hex digit, so it is
    // dropped with one beep.
    QTest::keyClicks(Edit, QStringLiteral("$1G"));
    EXPECT_EQ(Edit->text(), QStringLiteral("$1"));
    EXPECT_EQ(MessageBeepCount(), Beeps + 1);
    Other->setFocus();
    EXPECT_TRUE(WaitFor([&] { return Other->hasFocus(); }));
    EXPECT_EQ(Edit->Value(), 1);
    EXPECT_EQ(Edit->text(), QStringLiteral("1")) << "a decimal edit writes its value in decimal";

    Edit->SetNumMode(nmHex);
    Edit->SetBits(16);
    // Setters rewrite the text at once, without waiting for the focus to leave. 16 bits give four
    // hex digits.
    EXPECT_EQ(Edit->text(), QStringLiteral("$0001"));
    Edit->SetBytes(true);
    Edit->SetValue(258);
    EXPECT_EQ(Edit->text(), QStringLiteral("$01_$02"));
    EXPECT_EQ(Edit->Value(), 258);

    // Ten digits beyond 32 bits: the conversion error beeps.
    Edit->SetNumMode(nmDecimal);
    Edit->SetBytes(false);
    Edit->setText(QStringLiteral("9999999999"));
    // Called for its effect: reading the text meets a number above 4294967295 and raises the
    // error.
    Edit->Value();
    EXPECT_TRUE(Edit->CheckError());
}

TEST_F(NumberEdTest, TheRangeIsKeptAndAValueOutsideItIsReported)
{
    auto *Edit = new TRangeEdit(&Form);
    Edit->setObjectName(QStringLiteral("edPort"));
    // The minimum is left at its default of 0, which shows up in the message below.
    Edit->SetMaxValue(65535);
    QWidget *Other = ShowWithOther();

    // Typed beyond the range: beep, the focus comes back, the range is told.
    Edit->setFocus();
    ASSERT_TRUE(WaitFor([&] { return Edit->hasFocus(); }));
    // setText bypasses the check on typed keys, so the value is first judged when the focus
    // leaves.
    Edit->setText(QStringLiteral("70000"));
    const int Beeps = MessageBeepCount();
    Other->setFocus();
    // The report comes after the focus change has been handled, so it is waited for. ASSERT guards
    // the constFirst() that follows.
    ASSERT_TRUE(WaitFor([&] { return !Messages.Questions.isEmpty(); }));
    EXPECT_EQ(Messages.Questions.constFirst(), QStringLiteral("Range check error (0 .. 65535)"));
    EXPECT_EQ(MessageBeepCount(), Beeps + 1);
    EXPECT_TRUE(Edit->RangeError());
    EXPECT_TRUE(WaitFor([&] { return Edit->hasFocus(); }));
    EXPECT_EQ(Edit->text(), QStringLiteral("70000")) << "kept for mending";

    // Without the check the value is clamped silently.
    Edit->SetRangeCheck(false);
    Other->setFocus();
    EXPECT_TRUE(WaitFor([&] { return Other->hasFocus(); }));
    EXPECT_EQ(Edit->text(), QStringLiteral("65535"));
    // Still the one message from before, so clamping 70000 to 65535 asked nothing.
    EXPECT_EQ(Messages.Questions.size(), 1);

    // Lowering the maximum clamps at once; equal limits switch the range off.
    Edit->SetMaxValue(100);
    EXPECT_EQ(Edit->text(), QStringLiteral("100"));
    Edit->SetMinValue(100);
    Edit->SetValue(-5);
    EXPECT_EQ(Edit->text(), QStringLiteral("-5"));

    // The limits are written in the base of the edit with its prefix but without leading zeros:
    // 255 is $FF, and 8 in octal is %10.
    EXPECT_EQ(EUserRangeError(0, 255, nmHex).Message(), QStringLiteral("Range check error ($0 .. $FF)"));
    EXPECT_EQ(EUserRangeError(0, 8, nmOctal).Message(), QStringLiteral("Range check error (%0 .. %10)"));
    // The limit does not fit into 32 bits and must not be cut on its way into the message.
    EXPECT_EQ(EUserRangeError(0, 5000000000, nmDecimal).Message(),
              QStringLiteral("Range check error (0 .. 5000000000)"));
}

TEST_F(NumberEdTest, FloatEditsShowTheirStyleAndReadTheirOwnSeparators)
{
    // Comma for decimals and dot for thousands, the reverse of English, so a mix-up of the two
    // would change the value read back.
    SetFormatSettings({QLatin1Char(','), QLatin1Char('.')});
    auto *Edit = new TFloatEdit(&Form);
    Edit->SetThSeparator(QLatin1Char('.'));
    Edit->SetValue(1234.5);
    EXPECT_EQ(Edit->text(), QStringLiteral("1.234,50"));
    EXPECT_DOUBLE_EQ(Edit->Value(), 1234.5) << "the edit reads back what it wrote";

    Edit->SetFloatFormat(nfPrefix);
    Edit->SetDigits(3);
    Edit->SetValue(4700);
    // Three digits count as significant ones here: 4700 is 4,70 times 1000, and the "k" is
    // multiplied back in when reading.
    EXPECT_EQ(Edit->text(), QStringLiteral("4,70 k"));
    EXPECT_DOUBLE_EQ(Edit->Value(), 4700);

    Edit->SetFloatFormat(nfFixed);
    Edit->SetDigits(10);
    // A null character switches grouping off, which is why the text at the end is "4700,00" and
    // not "4.700,00".
    Edit->SetThSeparator(QChar());
    Edit->setText(QStringLiteral("12x"));
    // Reading a bad text throws but keeps the stored value, as the loop below shows: texts without
    // any digit give 4700 again.
    EXPECT_THROW(Edit->Value(), EConvertError);
    for (const char *Kept : {"", "-", "+", " "}) {
        Edit->setText(QString::fromLatin1(Kept));
        EXPECT_DOUBLE_EQ(Edit->Value(), 4700) << "the stored value for '" << Kept << "'";
    }

    // Leaving with a text that is no number: the message, the old value.
    QWidget *Other = ShowWithOther();
    Edit->setFocus();
    ASSERT_TRUE(WaitFor([&] { return Edit->hasFocus(); }));
    // Each character is allowed in a float edit, but together they form no number, so only leaving
    // can detect it. There the error becomes a message instead of an exception, and the stored
    // 4700 is written back.
    Edit->setText(QStringLiteral("1e"));
    Other->setFocus();
    ASSERT_TRUE(WaitFor([&] { return !Messages.Questions.isEmpty(); }));
    EXPECT_EQ(Messages.Questions.constFirst(), QStringLiteral("'1e' is not a valid floating point value"));
    EXPECT_EQ(Edit->text(), QStringLiteral("4700,00"));
}

TEST_F(NumberEdTest, UpDownButtonsStepTheirOneEdit)
{
    auto *Edit = new TRangeEdit(&Form);
    Edit->setObjectName(QStringLiteral("edCount"));
    Edit->setGeometry(10, 10, 80, 24);
    Edit->SetValue(5);
    auto *Pair = new TNumUpDown(&Form);
    Pair->setObjectName(QStringLiteral("udCount"));
    Pair->SetAssociate(Edit);
    Pair->SetIncrement(2);
    // The pair sits at the edit's right edge, 10 + 80 = 90, and takes over its height. On the left
    // its width of 16 is subtracted instead: 10 - 16 = -6.
    EXPECT_EQ(Pair->geometry(), QRect(90, 10, 16, 24));
    Pair->SetAlignButton(TNumUpDown::udLeft);
    EXPECT_EQ(Pair->x(), -6);
    Form.show();

    // The pair is 24 high, so y = 4 hits the upper half and y = 20 the lower. With steps of 2 the
    // value goes from 5 to 7, then down twice to 3.
    QTest::mouseClick(Pair, Qt::LeftButton, {}, QPoint(8, 4));
    EXPECT_EQ(Edit->text(), QStringLiteral("7"));
    QTest::mouseClick(Pair, Qt::LeftButton, {}, QPoint(8, 20));
    QTest::mouseClick(Pair, Qt::LeftButton, {}, QPoint(8, 20));
    EXPECT_EQ(Edit->text(), QStringLiteral("3"));
    // Pressed on one half, released on the other: no step.
    QTest::mousePress(Pair, Qt::LeftButton, {}, QPoint(8, 4));
    QTest::mouseRelease(Pair, Qt::LeftButton, {}, QPoint(8, 20));
    EXPECT_EQ(Edit->text(), QStringLiteral("3"));
    QTest::keyClick(Pair, Qt::Key_Plus);
    EXPECT_EQ(Edit->text(), QStringLiteral("5"));
    // No limits were set here, so the default maximum of 100 applies: 99 + 2 = 101 is cut to 100.
    Edit->SetValue(99);
    Pair->UpClick();
    EXPECT_EQ(Edit->text(), QStringLiteral("100")) << "clamped by the range";

    auto *Second = new TNumUpDown(&Form);
    Second->setObjectName(QStringLiteral("udOther"));
    try {
        // An edit takes only one pair, and a second one is refused with an exception. Its message
        // names both widgets, hence the object names given above.
        Second->SetAssociate(Edit);
        ADD_FAILURE() << "a second pair was associated";
    } catch (const Exception &E) {
        EXPECT_EQ(E.Message(), QStringLiteral("edCount is already associated with udCount"));
    }
    QWidget Elsewhere;
    auto *Foreign = new TNumberEdit(&Elsewhere);
    // Unlike a taken edit, one with another parent is refused without an exception, and the pair
    // simply stays unassociated.
    Second->SetAssociate(Foreign);
    EXPECT_EQ(Second->Associate(), nullptr) << "only an edit of the same parent";
}

} // namespace
