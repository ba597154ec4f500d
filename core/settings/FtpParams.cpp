/*
 * Moves an FTP server's settings between a TFtpParams record and an INI file, builds the address
 * of an FTP destination, and answers small questions for settings dialogs. WriteFtpParams and
 * ReadFtpParams mirror each other key by key, so a key added or changed in one must follow in the
 * other. LoadFtpParams adds the case of a missing file, and the address functions build on these
 * readers. The port, proxy and case-mode helpers work on their arguments alone and touch no file.
 */
#include "core/settings/FtpParams.h"

#include "core/settings/BuConsts.h"
#include "core/text/EnumSet.h"
#include "core/settings/IniSecrets.h"
#include "core/sys/InitProg.h"
#include "core/text/Translate.h"

#include <QDateTime>
#include <QFileInfo>

namespace {

const QString ProxySection = QStringLiteral("Proxy");
// Shifts the lowest offset, -720 minutes (UTC-12), to 0, so the stored number is not negative.
constexpr int TimeOffsetBias = 720;
// The first bit above the 0x0FFF mask that holds the biased offset; the two share one stored
// integer without overlapping.
constexpr int UseTimeOffsetBit = 0x1000;

} // namespace

int GetLocalUtcOffsetMinutes()
{
    // Seconds to minutes, for the present moment: UTC+5:30 gives 19800 / 60 = 330. In a zone with
    // daylight saving the result changes over the year.
    return QDateTime::currentDateTime().offsetFromUtc() / 60;
}

void InitFtpParams(TFtpParams &FtpPar)
{
    const QString caption = FtpPar.Caption;
    // Resets the whole record, so a field not set below has its member default, the proxy's port
    // 2121 among them. Caption has to be copied out before this and put back after it.
    FtpPar = TFtpParams{};
    FtpPar.Caption = caption;
    FtpPar.Port = 21;
    FtpPar.TimeOffset = GetLocalUtcOffsetMinutes();
    FtpPar.ConnTimeout = 60000;
    FtpPar.ConnAttempts = 1;
    FtpPar.ResponseTimeOut = 60000;
    FtpPar.Passive = true;
}

int EncodeFtpTimeOffset(int TimeOffset, bool UseTimeOffset)
{
    // An offset of 120 gives 840, or 840 + 4096 = 4936 when it is applied. The offset must lie
    // between -720 and 3375 (4095 - 720); beyond that it spills into the flag bit or turns
    // negative.
    return (TimeOffset + TimeOffsetBias) + (UseTimeOffset ? UseTimeOffsetBit : 0);
}

void DecodeFtpTimeOffset(int Stored, int &TimeOffset, bool &UseTimeOffset)
{
    const int v = Stored & 0xFFFF;
    UseTimeOffset = (v & UseTimeOffsetBit) != 0;
    // Undoes the encoding: 4936 has the flag bit set, and its low 12 bits are 840, so the offset
    // is 120.
    TimeOffset = (v & 0x0FFF) - TimeOffsetBias;
}

void ReadFtpParams(const TMemIniFile &Ini, const QString &Section, TFtpParams &FtpPar)
{
    const QString &s = Section;
    FtpPar.Host = Ini.ReadString(s, QStringLiteral("Host"), QString());
    FtpPar.Port = Ini.ReadInteger(s, QStringLiteral("Port"), 21);
    FtpPar.Username = Ini.ReadString(s, QStringLiteral("Username"), QString());
    FtpPar.Password = ReadIniPassword(Ini, s, QStringLiteral("Password"));
    FtpPar.Directory = Ini.ReadString(s, QStringLiteral("SubDir"), QString());
    FtpPar.SecureMode = Ini.ReadInteger(s, QStringLiteral("UseFTPS"), FtpSecureNone);
    FtpPar.Passive = Ini.ReadBool(s, QStringLiteral("Passive"), true);
    FtpPar.ForceUtf8 = Ini.ReadBool(s, QStringLiteral("ForceUtf8"), false);
    FtpPar.UseIPv6 = Ini.ReadBool(s, QStringLiteral("UseIPv6"), false);
    FtpPar.UseOpts = Ini.ReadBool(s, QStringLiteral("UseOpts"), false);
    FtpPar.UseExts = Ini.ReadBool(s, QStringLiteral("UseExtensions"), false);
    FtpPar.UseHost = Ini.ReadBool(s, QStringLiteral("UseHost"), false);
    // The default is computed from the old TimeOffset before the call overwrites it. It lacks the
    // flag bit, so a missing key keeps the offset and turns UseTimeOffset off.
    DecodeFtpTimeOffset(Ini.ReadInteger(s, QStringLiteral("TimeOffset"), FtpPar.TimeOffset + TimeOffsetBias),
                        FtpPar.TimeOffset, FtpPar.UseTimeOffset);
    FtpPar.ConnAttempts = Ini.ReadInteger(s, QStringLiteral("Retry"), 1);
    // Before Timeout: a file without it takes the response time-out.
    FtpPar.ConnTimeout = Ini.ReadInteger(s, QStringLiteral("ConnTimeout"), FtpPar.ResponseTimeOut);
    FtpPar.ResponseTimeOut = Ini.ReadInteger(s, QStringLiteral("Timeout"), 60000);
    FtpPar.CertVerify = Ini.ReadInteger(s, QStringLiteral("PeerVerify"), FtpCertNoCheck);
    FtpPar.Fingerprint = Ini.ReadString(s, QStringLiteral("PeerFingerprint"), QString());
    FtpPar.KeepAlive = Ini.ReadInteger(s, QStringLiteral("KeepAlive"), 0);
    FtpPar.WriteLog = Ini.ReadBool(s, QStringLiteral("LogFile"), false);
    FtpPar.CaseMode = EnumFromOrdinal(Ini.ReadInteger(s, QStringLiteral("ChangeNames"), tcLower), tcUpper, tcLower);
    // Written in quotes when it holds a blank; the INI class keeps them.
    FtpPar.InvalidChars = DequoteIniValue(Ini.ReadString(s, QStringLiteral("ReplChar"), QString()));
    FtpPar.Quotes = Ini.ReadBool(s, QStringLiteral("Quotes"), false);

    // The proxy comes from the fixed section whatever Section is, so all FTP sections of one INI
    // file share it.
    TFtpProxyParams &p = FtpPar.Proxy;
    p.Server = Ini.ReadString(ProxySection, QStringLiteral("Server"), QString());
    p.Port = Ini.ReadInteger(ProxySection, QStringLiteral("Port"), 2121);
    p.Username = Ini.ReadString(ProxySection, QStringLiteral("Username"), QString());
    p.Password = ReadIniPassword(Ini, ProxySection, QStringLiteral("Password"));
    p.Mode = EnumFromOrdinal(Ini.ReadInteger(ProxySection, QStringLiteral("ProxyType"), fpcmNone),
                             fpcmUserHostFireWallID, fpcmNone);
}

void WriteFtpParams(TMemIniFile &Ini, const QString &Section, const TFtpParams &FtpPar)
{
    const QString &s = Section;
    // Must come before the writes: it removes keys that are not written below. Caption and
    // KeepAliveCmd have no key, so they do not survive a write and a read into a new record.
    Ini.EraseSection(s);
    Ini.WriteString(s, QStringLiteral("Host"), FtpPar.Host);
    Ini.WriteInteger(s, QStringLiteral("Port"), FtpPar.Port);
    Ini.WriteString(s, QStringLiteral("Username"), FtpPar.Username);
    // An exception here leaves Section in Ini already erased, with only Host, Port and Username
    // written again.
    WriteIniPassword(Ini, s, QStringLiteral("Password"), FtpPar.Password);
    Ini.WriteString(s, QStringLiteral("SubDir"), FtpPar.Directory);
    Ini.WriteInteger(s, QStringLiteral("UseFTPS"), FtpPar.SecureMode);
    Ini.WriteBool(s, QStringLiteral("Passive"), FtpPar.Passive);
    Ini.WriteBool(s, QStringLiteral("ForceUtf8"), FtpPar.ForceUtf8);
    Ini.WriteBool(s, QStringLiteral("UseIPv6"), FtpPar.UseIPv6);
    Ini.WriteBool(s, QStringLiteral("UseOpts"), FtpPar.UseOpts);
    Ini.WriteBool(s, QStringLiteral("UseExtensions"), FtpPar.UseExts);
    Ini.WriteBool(s, QStringLiteral("UseHost"), FtpPar.UseHost);
    Ini.WriteInteger(s, QStringLiteral("TimeOffset"), EncodeFtpTimeOffset(FtpPar.TimeOffset, FtpPar.UseTimeOffset));
    Ini.WriteInteger(s, QStringLiteral("Retry"), FtpPar.ConnAttempts);
    Ini.WriteInteger(s, QStringLiteral("ConnTimeout"), FtpPar.ConnTimeout);
    Ini.WriteInteger(s, QStringLiteral("Timeout"), FtpPar.ResponseTimeOut);
    Ini.WriteInteger(s, QStringLiteral("PeerVerify"), FtpPar.CertVerify);
    Ini.WriteString(s, QStringLiteral("PeerFingerprint"), FtpPar.Fingerprint);
    Ini.WriteInteger(s, QStringLiteral("KeepAlive"), FtpPar.KeepAlive);
    Ini.WriteBool(s, QStringLiteral("LogFile"), FtpPar.WriteLog);
    Ini.WriteInteger(s, QStringLiteral("ChangeNames"), Ord(FtpPar.CaseMode));
    Ini.WriteString(s, QStringLiteral("ReplChar"), QuoteIniValue(FtpPar.InvalidChars));
    Ini.WriteBool(s, QStringLiteral("Quotes"), FtpPar.Quotes);

    const TFtpProxyParams &p = FtpPar.Proxy;
    Ini.WriteString(ProxySection, QStringLiteral("Server"), p.Server);
    Ini.WriteInteger(ProxySection, QStringLiteral("Port"), p.Port);
    Ini.WriteString(ProxySection, QStringLiteral("Username"), p.Username);
    WriteIniPassword(Ini, ProxySection, QStringLiteral("Password"), p.Password);
    Ini.WriteInteger(ProxySection, QStringLiteral("ProxyType"), Ord(p.Mode));
}

void LoadFtpParams(const QString &TaskFile, TFtpParams &FtpPar)
{
    if (!QFileInfo::exists(TaskFile)) {
        // Host is empty after this, so the address of a task without a file is "".
        InitFtpParams(FtpPar);
        return;
    }
    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(TaskFile);
    ReadFtpParams(ini, QStringLiteral("Ftp"), FtpPar);
}

QString IncludeLeadingSlash(const QString &Path)
{
    return Path.startsWith(QLatin1Char('/')) ? Path : QLatin1Char('/') + Path;
}

QString MakeFtpUrl(const TFtpParams &FtpPar, const QString &Dir)
{
    if (FtpPar.Host.isEmpty())
        return {};
    QString url = FtpPar.SecureMode > 0 ? QStringLiteral("ftps://") : QStringLiteral("ftp://");
    // An address with colons needs the brackets, or its last group reads as the port.
    if ((FtpPar.UseIPv6 || FtpPar.Host.contains(QLatin1Char(':'))) && !FtpPar.Host.startsWith(QLatin1Char('[')))
        url += QLatin1Char('[') + FtpPar.Host + QLatin1Char(']');
    else
        url += FtpPar.Host;
    return url + QLatin1Char(':') + QString::number(FtpPar.Port) + IncludeLeadingSlash(Dir);
}

QString GetFtpUrl(const TFtpParams &FtpPar)
{
    return MakeFtpUrl(FtpPar, FtpPar.Directory);
}

QString ReadFtpUrlFromIni(const TMemIniFile &Ini)
{
    // A new record is enough here: the fields the address uses have fixed read defaults, not ones
    // taken from the record.
    TFtpParams p;
    ReadFtpParams(Ini, QStringLiteral("Ftp"), p);
    return GetFtpUrl(p);
}

QString GetTaskFtpUrl(const QString &TaskFile)
{
    TFtpParams p;
    LoadFtpParams(TaskFile, p);
    return GetFtpUrl(p);
}

void GetCertInfos(TCertInfos &Infos)
{
    // Taken from program-wide state, as is the pass phrase below, so both must be set before the
    // call. The file names carry no folder.
    Infos.CertDir = ProgramDir;
    Infos.RootCertFile = QStringLiteral("voskarexroot.pem");
    Infos.CertFile = QStringLiteral("voskarex.crt");
    Infos.KeyFile = QStringLiteral("voskarex.key");
    Infos.Password = ProgSettings.OtherSettings.CertKeyPassphrase;
}

int FtpPortOrDefault(int Port)
{
    return Port == 0 ? FtpDefaultPort : Port;
}

int FtpPortForSecureMode(int OldMode, int NewMode, int Port)
{
    // Tested first, so choosing the same mode again keeps a port the user typed, such as 2121.
    if (OldMode == NewMode)
        return Port;
    if (NewMode == FtpSecureNone)
        return FtpDefaultPort;
    if (NewMode == FtpSecureImplicit)
        return FtpImplicitTlsPort;
    // Both explicit modes end here, since they start on an ordinary FTP connection.
    return Port;
}

bool TryParseFtpPort(const QString &Text, int &Port)
{
    bool Ok = false;
    const int Value = Text.trimmed().toInt(&Ok, 10);
    // Port is left untouched on failure, as for "", "21a" or "65536". 0 passes; FtpPortOrDefault
    // turns it into 21.
    if (!Ok || Value < 0 || Value > FtpMaxPort)
        return false;
    Port = Value;
    return true;
}

int FtpProxyMethodIndex(TIdFtpProxyType Mode)
{
    // fpcmOpen is 3 and gives index 2. fpcmNone and values out of range give 0, so index 0 alone
    // does not tell whether a proxy is used.
    return Mode > fpcmNone && Mode <= fpcmUserHostFireWallID ? int(Mode) - 1 : 0;
}

bool FtpProxyModeSupported(TIdFtpProxyType Mode)
{
    // fpcmNone counts as supported, as no proxy login is needed.
    return Mode != fpcmUserHostFireWallID;
}

QString FtpProxyModeRefusal(TIdFtpProxyType Mode)
{
    if (FtpProxyModeSupported(Mode))
        return QString();
    return Tr("it sends the firewall password as an account (ACCT), of which the FTP library keeps a copy in "
              "memory for every transfer");
}

TIdFtpProxyType FtpProxyModeOfMethod(int Index)
{
    const int Mode = Index + 1;
    // The reverse of FtpProxyMethodIndex: index 2 gives fpcmOpen. Index -1 (no selection) or 6
    // falls back to fpcmUserSite, and fpcmNone is never returned. Index 5 gives the mode that
    // FtpProxyModeSupported rejects, so that needs its own check.
    return Mode > fpcmNone && Mode <= fpcmUserHostFireWallID ? TIdFtpProxyType(Mode) : fpcmUserSite;
}

TTextChange FtpCaseModeOnOk(bool Backup, bool Lower, bool Upper, TTextChange Stored)
{
    if (!Backup)
        return Stored;
    // Upper wins when both boxes are ticked.
    if (Upper)
        return tcUpper;
    if (Lower)
        return tcLower;
    return tcNone;
}
