#include "core/text/PasswordStrength.h"

#include <gtest/gtest.h>

// Scores and strengths worked out by hand from the counting rules.
TEST(PasswordStrength, Table)
{
    struct Case
    {
        QString Password;
        int Score;
        int Strength;
    };
    const Case cases[] = {
        {"", 0, 0},
        {"   ", 0, 0},                  // blanks do not count
        {"12345678", 0, 0},             // ascending digits: sequences and runs eat the length
        {"aaaaaaaa", 0, 0},             // one character repeated
        {"abc", 2, 1},                  // 12 - 3 letters only - 4 runs - 3 sequence
        {"aB3$", 48, 38},               // every class once, "3" in the middle
        {"zyx987", 32, 27},             // sequences count backwards too
        {"Passw0rd!", 70, 50},
        {"Tr0ub4dor&3", 101, 63},
        {"Mississippi", 22, 19},        // repetitions
        {"correct horse battery staple", 25, 22},
        {QString::fromUtf8("€uro2024!"), 81, 55}, // a letter outside A..Z is a symbol
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Password.toStdString());
        EXPECT_EQ(PasswordScore(AnalysePassword(c.Password)), c.Score);
        EXPECT_EQ(GetPasswordStrength(c.Password), c.Strength);
    }
}

TEST(PasswordStrength, AnalysisCountsUtf16UnitsAndClasses)
{
    // A character beyond the BMP is two code units, both symbols.
    const TPasswordAnalysis a = AnalysePassword(QString::fromUtf8("a😀1 B"));
    EXPECT_EQ(a.Length, 5);
    EXPECT_EQ(a.Symbols, 2);
    EXPECT_EQ(a.ConsecSymbols, 1);
    EXPECT_EQ(a.Middle, 3);
    EXPECT_EQ(a.Requirements, 4);
}

TEST(PasswordStrength, NeverReaches100)
{
    const QString strong = QStringLiteral("Xq7!Lm#9vR$2pT&8kW@4zN%6hJ*1cF(5Gb3]Yd0=Ks;Ue<Ao>Pi");
    EXPECT_EQ(PasswordScore(AnalysePassword(strong)), 500);
    EXPECT_EQ(GetPasswordStrength(strong), 99);
}
