/*
 * Checks how certificate fingerprints are normalized and compared, which folder supplies the root,
 * client certificate and key files, and how a certificate name is split into lines. Tables of
 * input and expected result drive much of it. The file lookups use dummy files holding "x", so the
 * outcome rests on names and folders, not on certificate contents. One test points the global
 * folder variables at a temporary tree and puts them back at its end.
 */
#include "net/TlsTrust.h"

#include "core/settings/BuConsts.h"
#include "core/sys/InitProg.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(TlsTrust, FingerprintsCompareWithoutCaseAndBlanks)
{
    struct Case { const char *A, *B; bool Same; };
    // Case and outer blanks are ignored, but the colons count: "ABCD0F" does not equal "AB:CD:0F".
    // Typed text therefore goes through NormalizeFingerprint before it is compared.
    const Case Cases[] = {
        {"AB:CD:0F", "ab:cd:0f", true},
        {" AB:CD:0F ", "AB:CD:0F", true},
        {"AB:CD:0F", "AB:CD:0E", false},
        {"AB:CD:0F", "ABCD0F", false},
        {"", "", false}, // no stored pin accepts nothing
        {"AB:CD", "", false},
    };
    for (const Case &c : Cases)
        EXPECT_EQ(SameFingerprint(c.A, c.B), c.Same) << c.A << " / " << c.B;
}

// Which files the trust picks from the settings folder (first) and the
// program folder.
TEST(TlsTrust, FilesComeFromTheFirstFolderThatHoldsThem)
{
    QTemporaryDir Tmp;
    const QString Settings = Tmp.filePath("settings");
    const QString Program = Tmp.filePath("program");
    struct Case
    {
        QStringList InSettings, InProgram;
        const char *Root;   // folder of the root file: "s", "p" or ""
        const char *Client; // folder of certificate and key
    };
    // Certificate and key count as a pair from one folder. With the certificate alone in settings
    // and both files in the program folder, both come from "p"; a key in one folder and a
    // certificate in the other give nothing. The root file is found independently of the pair.
    const Case Cases[] = {
        {{}, {}, "", ""},
        {{RootCertFileName}, {RootCertFileName}, "s", ""},
        {{}, {RootCertFileName}, "p", ""},
        {{ClientCertFileName, ClientKeyFileName}, {}, "", "s"},
        // a certificate without its key is never presented
        {{ClientCertFileName}, {}, "", ""},
        {{ClientKeyFileName}, {ClientCertFileName}, "", ""},
        {{ClientCertFileName}, {ClientCertFileName, ClientKeyFileName}, "", "p"},
        {{ClientCertFileName, ClientKeyFileName, RootCertFileName},
         {ClientCertFileName, ClientKeyFileName, RootCertFileName}, "s", "s"},
    };
    int Row = 0;
    for (const Case &c : Cases) {
        // Emptied for each row, since files left by the row before would change which folder wins.
        // In the first row neither folder exists at all.
        QDir(Settings).removeRecursively();
        QDir(Program).removeRecursively();
        for (const QString &Name : c.InSettings)
            vxtest::WriteFile(QDir(Settings).filePath(Name), "x");
        for (const QString &Name : c.InProgram)
            vxtest::WriteFile(QDir(Program).filePath(Name), "x");
        const TTlsTrust Trust({Settings, Program}, QStringLiteral("pp"));
        // An empty code maps to a null string, which the checks below read as "no file expected".
        auto Folder = [&](const char *Which) {
            return QString(Which) == "s" ? Settings : QString(Which) == "p" ? Program : QString();
        };
        const QString Root = Folder(c.Root);
        EXPECT_EQ(Trust.RootCertFile(), Root.isEmpty() ? QString() : QDir(Root).filePath(RootCertFileName))
            << "row " << Row;
        const QString Client = Folder(c.Client);
        EXPECT_EQ(Trust.HasClientCertificate(), !Client.isEmpty()) << "row " << Row;
        EXPECT_EQ(Trust.ClientCertFile(), Client.isEmpty() ? QString() : QDir(Client).filePath(ClientCertFileName))
            << "row " << Row;
        EXPECT_EQ(Trust.ClientKeyFile(), Client.isEmpty() ? QString() : QDir(Client).filePath(ClientKeyFileName))
            << "row " << Row;
        ++Row;
    }
}

TEST(TlsTrust, ProgramTrustLooksInTheSettingsFolderFirst)
{
    QTemporaryDir Tmp;
    // Both are globals that outlive this test, so they are restored below. The checks in between
    // are EXPECT, which carry on after a failure and still reach the restore; an ASSERT would
    // return before it.
    const QString SavedIni = IniDir, SavedProgram = ProgramDir;
    IniDir = Tmp.filePath("settings");
    ProgramDir = Tmp.filePath("program") + "/";
    vxtest::WriteFile(QDir(IniDir).filePath(RootCertFileName), "x");
    vxtest::WriteFile(QDir(ProgramDir).filePath(RootCertFileName), "x");
    vxtest::WriteFile(QDir(ProgramDir).filePath(ClientCertFileName), "x");
    vxtest::WriteFile(QDir(ProgramDir).filePath(ClientKeyFileName), "x");
    const TTlsTrust Trust = TTlsTrust::ForProgram();
    EXPECT_EQ(Trust.RootCertFile(), QDir(IniDir).filePath(RootCertFileName));
    // The settings folder has a root file but no client pair, so the two lookups end in different
    // folders.
    EXPECT_EQ(Trust.ClientCertFile(), QDir(ProgramDir).filePath(ClientCertFileName));
    IniDir = SavedIni;
    ProgramDir = SavedProgram;
}

TEST(TlsTrust, TypedFingerprintsTakeTheComparedForm)
{
    // Hex digits are regrouped into upper-case pairs joined by colons, whatever blanks, dashes or
    // line ends stood around them: " abcdef01 " becomes "AB:CD:EF:01". Text that is not whole hex
    // pairs comes back unchanged, like "abc" with its three digits.
    const struct
    {
        const char *Typed, *Stored;
    } cases[] = {
        {"ab:cd:ef:01", "AB:CD:EF:01"},  {" abcdef01 ", "AB:CD:EF:01"}, {"AB CD EF 01", "AB:CD:EF:01"},
        {"ab-cd-ef-01\n", "AB:CD:EF:01"}, {"not a print", "not a print"}, {"abc", "abc"}, {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NormalizeFingerprint(QString::fromLatin1(c.Typed)), QString::fromLatin1(c.Stored)) << c.Typed;
    EXPECT_TRUE(SameFingerprint(NormalizeFingerprint("ab cd ef 01"), "AB:CD:EF:01"));
}

TEST(TlsTrust, CertificateNamesOnePartPerLine)
{
    EXPECT_EQ(CertNameLines("CN=localhost, O=Voskara Self"), "CN=localhost\nO=Voskara Self");
    // A comma inside quotes does not end a part, so the quoted O value stays on one line.
    EXPECT_EQ(CertNameLines("C=DE, O=\"Backup, Inc.\", CN=ca"), "C=DE\nO=\"Backup, Inc.\"\nCN=ca");
    EXPECT_EQ(CertNameLines(""), "");
}
