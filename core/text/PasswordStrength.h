// How hard a password is to guess, from 0 to 99, as the new-password
// dialogs show it on their bar.
#pragma once

#include <QString>

// What GetPasswordStrength counts in a password (blanks removed first).
struct TPasswordAnalysis
{
    int Length = 0;
    int Upper = 0;
    int Lower = 0;
    int Digits = 0;
    int Symbols = 0; // also letters outside A to Z
    int Middle = 0;  // digits and symbols neither first nor last
    int ConsecUpper = 0;
    int ConsecLower = 0;
    int ConsecDigits = 0;
    int ConsecSymbols = 0; // counted, never deducted
    int ConsecCharType = 0;
    int RepChars = 0; // characters occurring more than once
    int Unique = 0;
    double RepInc = 0; // repetition penalty
    int SeqLetters = 0;
    int SeqDigits = 0;
    int SeqSymbols = 0;
    int SeqChar = 0;
    int LettersOnly = 0; // Length when only letters, else 0
    int DigitsOnly = 0;  // Length when only digits, else 0
    int Requirements = 0; // 0..5: length 8, upper, lower, digit, symbol
};

// Counts in UTF-16 code units, comparing characters exactly.
TPasswordAnalysis AnalysePassword(const QString &Password);
// The score of an analysis, 0..500.
int PasswordScore(const TPasswordAnalysis &A);
// 0..99: (1 - e^(-score/100) / 0.993) x 100, halves rounded to even.
int GetPasswordStrength(const QString &Password);
