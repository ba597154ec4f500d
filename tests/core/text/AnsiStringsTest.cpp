/*
 * Checks the conversion between QString and Windows-1252 bytes in both directions, and the test
 * that tells beforehand whether a text fits. A character outside the code page becomes one "?",
 * and that is the loss IsAnsiText has to predict.
 */
#include "core/text/AnsiStrings.h"

#include <gtest/gtest.h>

TEST(AnsiStrings, ConvertsToWindows1252)
{
    // "\xDF" and "e" are separate literals because a hex escape would take the "e" as another
    // digit.
    struct {
        QString Text;
        QByteArray Ansi;
    } const cases[] = {
        {"", ""},
        {"Pass word 1!", "Pass word 1!"},
        {QString::fromUtf8("€"), "\x80"},
        {QString::fromUtf8("Grüße"), "Gr\xFC\xDF" "e"},
        {QString::fromUtf8("‰ŠŸ"), "\x89\x8A\x9F"},
        {QString::fromUtf8("aőb"), "a?b"},          // not in the code page
        {QString::fromUtf8("x😀y"), "x?y"},         // a surrogate pair is one character
        {QString(QChar(0xD800)) + "z", "?z"},      // an unpaired surrogate
        {QString(QChar(0x81)), "\x81"},            // unassigned byte, kept as Windows does
        {QString(QChar(0)) + "a", QByteArray("\0a", 2)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Text.toStdString());
        EXPECT_EQ(StringToAnsi(c.Text), c.Ansi);
    }
}

TEST(AnsiStrings, EveryByteRoundTrips)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    QString text = AnsiToString(all);
    // Fatal on a mismatch, because at() below needs all 256 characters to be there.
    ASSERT_EQ(text.size(), 256);
    EXPECT_EQ(text.at(0x80), QChar(0x20AC));
    EXPECT_EQ(text.at(0x9F), QChar(0x0178));
    EXPECT_EQ(text.at(0xE9), QChar(0x00E9));
    EXPECT_EQ(StringToAnsi(text), all);
}

// Looking for "?" in the converted bytes would not do: "what?" holds a real one and fits, while
// "pałss" gets one by replacement.
TEST(AnsiStrings, IsAnsiTextOnlyWhenNothingWouldBeReplaced)
{
    struct {
        QString Text;
        bool Ansi;
    } const cases[] = {
        {"", true},
        {"what?", true},                              // a real "?" stays
        {QString::fromUtf8("pa€ss"), true},
        {QString::fromUtf8("Grüße‰"), true},
        {QString(QChar(0x81)), true},                 // unassigned, kept as Windows does
        {QString::fromUtf8("pałss"), false},
        {QString::fromUtf8("пароль"), false},
        {QString::fromUtf8("x😀"), false},
        {QString(QChar(0xD800)), false},              // an unpaired surrogate
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Text.toStdString());
        EXPECT_EQ(IsAnsiText(c.Text), c.Ansi);
    }
}
