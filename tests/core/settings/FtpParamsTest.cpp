/*
 * Checks how FTP settings get from a TFtpParams record into an ini section and back, and the small
 * decisions made from them: URLs, ports, proxy methods and letter case. Most tests that need a
 * record fill it with InitFtpParams, pass it through an ini object and compare fields or the raw
 * stored text. ReadFtpParams takes some of its defaults from the record it is given, so what the
 * record holds before the call matters. Values written for a task file must be saved with
 * UpdateFile before the functions that take a file name can see them.
 */
#include "core/settings/BuConsts.h"
#include "core/settings/FtpParams.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

// The stored number is the offset in minutes plus 720, with 4096 added when the offset is in use:
// -60 gives 660, and 660 + 4096 = 4756. An offset of 3375 fills the twelve low bits (4095), which
// makes 8191 with the flag.
TEST(FtpParamsTest, TimeOffsetEncoding)
{
    struct Case
    {
        int Offset;
        bool Use;
        int Stored;
    };
    const Case cases[] = {{-60, true, 4756}, {-60, false, 660}, {0, false, 720}, {-720, false, 0}, {3375, true, 8191}};
    for (const Case &c : cases) {
        EXPECT_EQ(EncodeFtpTimeOffset(c.Offset, c.Use), c.Stored);
        int offset = 0;
        // Starts as the opposite of the expected flag, so a decode that leaves it alone fails.
        bool use = !c.Use;
        DecodeFtpTimeOffset(c.Stored, offset, use);
        EXPECT_EQ(offset, c.Offset) << c.Stored;
        EXPECT_EQ(use, c.Use) << c.Stored;
    }
}

TEST(FtpParamsTest, ReadDefaultsOfAnEmptySection)
{
    TMemIniFile ini(QString{});
    TFtpParams p;
    InitFtpParams(p);
    // Two values unlike the usual defaults show what comes from the record: TimeOffset keeps 120,
    // and the old ResponseTimeOut becomes ConnTimeout, while ResponseTimeOut itself falls back to
    // 60000.
    p.TimeOffset = 120;
    p.ResponseTimeOut = 5000;
    ReadFtpParams(ini, "Ftp", p);
    EXPECT_EQ(p.Port, 21);
    EXPECT_TRUE(p.Passive);
    EXPECT_EQ(p.TimeOffset, 120);          // the record's own before reading
    EXPECT_FALSE(p.UseTimeOffset);
    EXPECT_EQ(p.ConnTimeout, 5000);        // the response time-out before reading
    EXPECT_EQ(p.ResponseTimeOut, 60000);
    EXPECT_EQ(p.CaseMode, tcLower);        // not the record's tcNone
    EXPECT_EQ(p.ConnAttempts, 1);
    EXPECT_EQ(p.Proxy.Port, 2121);
    EXPECT_EQ(p.Proxy.Mode, fpcmNone);
}

TEST(FtpParamsTest, RoundTrip)
{
    TFtpParams p;
    InitFtpParams(p);
    p.Caption = "not stored";
    p.Host = "ftp.example.org";
    p.Username = "backup";
    p.Password = "ftp pass";
    p.Directory = "/remote/docs";
    p.InvalidChars = " :";
    p.Fingerprint = "AB:CD";
    p.Port = 2121;
    p.SecureMode = FtpSecureExplicitRequired;
    p.TimeOffset = -60;
    p.UseTimeOffset = true;
    p.ConnTimeout = 15000;
    p.ConnAttempts = 3;
    p.ResponseTimeOut = 30000;
    p.CertVerify = FtpCertFingerprint;
    p.KeepAlive = 1;
    p.Quotes = p.UseHost = p.WriteLog = p.ForceUtf8 = p.UseIPv6 = p.UseExts = p.UseOpts = true;
    p.Passive = false;
    p.CaseMode = tcUpper;
    p.Proxy = {"proxy.local", "proxyuser", "proxy pass", 8021, fpcmTransparent};

    TMemIniFile ini(QString{});
    // A leftover entry, to show that the write removes what it does not store itself.
    ini.WriteString("Ftp", "Stale", "x");
    WriteFtpParams(ini, "Ftp", p);
    EXPECT_FALSE(ini.ValueExists("Ftp", "Stale"));
    EXPECT_EQ(ini.ReadString("Ftp", "TimeOffset", {}), "4756");
    EXPECT_EQ(ini.ReadString("Ftp", "ReplChar", {}), "\" :\"");
    // Both passwords hold the word "pass", so finding it would mean that plain text was stored.
    // The proxy's values go to a section of their own.
    EXPECT_FALSE(ini.ReadString("Ftp", "Password", {}).contains("pass"));
    EXPECT_FALSE(ini.ReadString("Proxy", "Password", {}).contains("pass"));

    TFtpParams r;
    ReadFtpParams(ini, "Ftp", r);
    EXPECT_EQ(r.Caption, "");
    EXPECT_EQ(r.Host, p.Host);
    EXPECT_EQ(r.Username, p.Username);
    EXPECT_EQ(r.Password, p.Password);
    EXPECT_EQ(r.Directory, p.Directory);
    EXPECT_EQ(r.InvalidChars, " :");
    EXPECT_EQ(r.Fingerprint, p.Fingerprint);
    EXPECT_EQ(r.Port, 2121);
    EXPECT_EQ(r.SecureMode, FtpSecureExplicitRequired);
    EXPECT_EQ(r.TimeOffset, -60);
    EXPECT_TRUE(r.UseTimeOffset);
    EXPECT_EQ(r.ConnTimeout, 15000);
    EXPECT_EQ(r.ConnAttempts, 3);
    EXPECT_EQ(r.ResponseTimeOut, 30000);
    EXPECT_EQ(r.CertVerify, FtpCertFingerprint);
    EXPECT_EQ(r.KeepAlive, 1);
    EXPECT_TRUE(r.Quotes && r.UseHost && r.WriteLog && r.ForceUtf8 && r.UseIPv6 && r.UseExts && r.UseOpts);
    EXPECT_FALSE(r.Passive);
    EXPECT_EQ(r.CaseMode, tcUpper);
    EXPECT_EQ(r.Proxy.Server, "proxy.local");
    EXPECT_EQ(r.Proxy.Username, "proxyuser");
    EXPECT_EQ(r.Proxy.Password, "proxy pass");
    EXPECT_EQ(r.Proxy.Port, 8021);
    EXPECT_EQ(r.Proxy.Mode, fpcmTransparent);

    // Only a value with a blank (or a leading quote) is quoted.
    for (const char *chars : {":", " :", "\"*\"", "a\"b"}) {
        // A leading quote has to be quoted too, or reading would take the value's own quotes for
        // added ones. The last value, a"b, has neither a blank nor a leading quote and is stored
        // as it is.
        p.InvalidChars = QString::fromLatin1(chars);
        WriteFtpParams(ini, "Ftp", p);
        ReadFtpParams(ini, "Ftp", r);
        EXPECT_EQ(r.InvalidChars, p.InvalidChars) << chars;
    }
    EXPECT_EQ(ini.ReadString("Ftp", "ReplChar", {}), "a\"b");
}

TEST(FtpParamsTest, Addresses)
{
    TFtpParams p;
    InitFtpParams(p);
    EXPECT_EQ(MakeFtpUrl(p, "backup"), "");
    p.Host = "::1";
    p.UseIPv6 = true;
    EXPECT_EQ(MakeFtpUrl(p, "backup"), "ftp://[::1]:21/backup");
    // An IPv6 address needs the brackets without the IPv6 box too.
    p.UseIPv6 = false;
    p.Host = "fe80::2";
    EXPECT_EQ(MakeFtpUrl(p, ""), "ftp://[fe80::2]:21/");
    p.Host = "example.org";
    p.UseIPv6 = false;
    p.SecureMode = FtpSecureImplicit;
    p.Port = 990;
    p.Directory = "/a/b";
    // The implicit mode changes the scheme to ftps, and the directory's own leading slash is not
    // doubled.
    EXPECT_EQ(GetFtpUrl(p), "ftps://example.org:990/a/b");

    QTemporaryDir dir;
    const QString file = dir.filePath("task.buj");
    TFtpParams loaded;
    LoadFtpParams(file, loaded); // missing file: the defaults
    EXPECT_EQ(loaded.Port, 21);
    EXPECT_TRUE(loaded.Passive);
    EXPECT_EQ(loaded.ConnTimeout, 60000);
    EXPECT_EQ(loaded.ResponseTimeOut, 60000);
    EXPECT_EQ(loaded.TimeOffset, GetLocalUtcOffsetMinutes());
    EXPECT_EQ(GetTaskFtpUrl(file), "");

    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(file, true);
    WriteFtpParams(ini, "Ftp", p);
    ini.UpdateFile();
    EXPECT_EQ(GetTaskFtpUrl(file), "ftps://example.org:990/a/b");
    EXPECT_EQ(ReadFtpUrlFromIni(TUnicodeIniFile::CreateForRead(file)), "ftps://example.org:990/a/b");
}

TEST(FtpParamsTest, CertificateSetTakesThePassPhraseSetting)
{
    // The pass phrase lives in the global settings, so it is put back at the end; a failed EXPECT
    // does not stop the test before that.
    const QString saved = ProgSettings.OtherSettings.CertKeyPassphrase;
    ProgSettings.OtherSettings.CertKeyPassphrase = "other phrase";
    TCertInfos infos;
    GetCertInfos(infos);
    EXPECT_EQ(infos.KeyFile, "voskarex.key");
    EXPECT_EQ(infos.CertFile, "voskarex.crt");
    EXPECT_EQ(infos.RootCertFile, "voskarexroot.pem");
    EXPECT_EQ(infos.Password, "other phrase");
    ProgSettings.OtherSettings.CertKeyPassphrase = saved;
}

TEST(FtpParamsTest, SettingsDialogDecisions)
{
    EXPECT_EQ(FtpPortOrDefault(0), 21);
    EXPECT_EQ(FtpPortOrDefault(2121), 2121);

    struct PortCase
    {
        int OldMode, NewMode, Port, Expected;
    };
    // A default port moves with the mode: 21 to 990 on the way to implicit, 990 to 21 on the way
    // to none. A port like 2121 stays, and so does 990 when implicit changes to explicit required.
    const PortCase ports[] = {
        {FtpSecureNone, FtpSecureImplicit, 21, 990},      {FtpSecureImplicit, FtpSecureImplicit, 2990, 2990},
        {FtpSecureImplicit, FtpSecureNone, 990, 21},      {FtpSecureNone, FtpSecureNone, 2121, 2121},
        {FtpSecureNone, FtpSecureExplicit, 2121, 2121},   {FtpSecureImplicit, FtpSecureExplicitRequired, 990, 990},
    };
    for (const PortCase &c : ports)
        EXPECT_EQ(FtpPortForSecureMode(c.OldMode, c.NewMode, c.Port), c.Expected) << c.OldMode << "->" << c.NewMode;

    struct ParseCase
    {
        const char *Text;
        bool Ok;
        int Port;
    };
    const ParseCase texts[] = {{"21", true, 21},    {" 2121 ", true, 2121}, {"0", true, 0},   {"65535", true, 65535},
                               {"65536", false, 0}, {"70000", false, 0},    {"abc", false, 0}, {"", false, 0},
                               {"-1", false, 0},    {"12a", false, 0},      {"0x15", false, 0}};
    for (const ParseCase &c : texts) {
        // A value that is no port: after a refused text it must still be there, so the caller's
        // number is left untouched.
        int port = -7;
        EXPECT_EQ(TryParseFtpPort(QString::fromLatin1(c.Text), port), c.Ok) << c.Text;
        EXPECT_EQ(port, c.Ok ? c.Port : -7) << c.Text;
    }

    // fpcmNone shares index 0 with fpcmUserSite, so it does not survive the way there and back;
    // the two indexes outside the list tried below also give fpcmUserSite.
    EXPECT_EQ(FtpProxyMethodIndex(fpcmNone), 0);
    EXPECT_EQ(FtpProxyModeOfMethod(FtpProxyMethodIndex(fpcmNone)), fpcmUserSite);
    for (int m = fpcmUserSite; m <= fpcmUserHostFireWallID; ++m)
        EXPECT_EQ(FtpProxyModeOfMethod(FtpProxyMethodIndex(TIdFtpProxyType(m))), m);
    EXPECT_EQ(FtpProxyModeOfMethod(-1), fpcmUserSite);
    EXPECT_EQ(FtpProxyModeOfMethod(6), fpcmUserSite);

    struct CaseCase
    {
        bool Backup, Lower, Upper;
        TTextChange Stored, Expected;
    };
    const CaseCase cases[] = {
        {true, false, false, tcLower, tcNone}, {true, true, false, tcNone, tcLower},
        {true, false, true, tcNone, tcUpper},  {false, false, false, tcLower, tcLower},
        {false, true, false, tcUpper, tcUpper}, {false, false, false, tcNone, tcNone},
    };
    // With Backup set, the Lower and Upper flags decide, neither of them meaning tcNone; without
    // it the stored mode stays, whatever the flags say.
    for (const CaseCase &c : cases)
        EXPECT_EQ(FtpCaseModeOnOk(c.Backup, c.Lower, c.Upper, c.Stored), c.Expected)
            << c.Backup << c.Lower << c.Upper << c.Stored;
}
