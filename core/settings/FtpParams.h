// Settings of an FTP server that a task backs up to or restores from, their
// section in a task file ("[Ftp]" and the fixed section "[Proxy]") and the
// address form of an FTP destination.
#pragma once

#include "core/settings/IniFileUtils.h"
#include "core/text/StringUtils.h"

#include <QByteArray>
#include <QString>

// How the connection goes through an FTP proxy; stored as its ordinal.
enum TIdFtpProxyType : int {
    fpcmNone,               // no proxy
    fpcmUserSite,           // USER user@hostname
    fpcmSite,               // SITE (with logon)
    fpcmOpen,               // OPEN
    fpcmUserPass,           // USER user@firewalluser@hostname
    fpcmTransparent,        // transparent
    fpcmUserHostFireWallID, // USER hostuserID@hostname firewallUsername
};

struct TFtpProxyParams
{
    QString Server;
    QString Username;
    QByteArray Password; // 8-bit
    int Port = 2121;
    TIdFtpProxyType Mode = fpcmNone;
};

// Values of SecureMode.
constexpr int FtpSecureNone = 0;
constexpr int FtpSecureExplicit = 1;         // explicit TLS when the server offers it
constexpr int FtpSecureExplicitRequired = 2; // explicit TLS required
constexpr int FtpSecureImplicit = 3;

// Values of CertVerify.
constexpr int FtpCertNoCheck = 0;
constexpr int FtpCertAskUser = 1;
constexpr int FtpCertFingerprint = 2;

struct TFtpParams
{
    QString Caption; // free text, not stored
    QString Host;
    QString Username;
    QString Directory;    // remote folder of the backup, "/" separated
    QString InvalidChars; // characters escaped in remote names
    QString Fingerprint;  // MD5 fingerprint of the server certificate
    QByteArray Password;  // 8-bit
    int Port = 0;
    int SecureMode = 0;
    int TimeOffset = 0; // minutes added when remote time stamps are set
    int ConnTimeout = 0;     // ms
    int ConnAttempts = 0;
    int ResponseTimeOut = 0; // ms
    int CertVerify = 0;
    int KeepAlive = 0;       // > 0: keep the connection alive during transfers
    int KeepAliveCmd = 0;
    bool UseTimeOffset = false;
    bool Quotes = false;     // names with blanks are quoted
    bool Passive = false;
    bool UseHost = false;    // send HOST
    bool WriteLog = false;   // protocol log
    bool ForceUtf8 = false;
    bool UseIPv6 = false;
    bool UseExts = false;    // EPRT/EPSV
    bool UseOpts = false;    // OPTS UTF8
    TTextChange CaseMode = tcNone;
    TFtpProxyParams Proxy;
};

// The TLS client certificate set offered to servers.
struct TCertInfos
{
    QString CertDir;
    QString RootCertFile;
    QString CertFile;
    QString KeyFile;
    QString Password; // pass phrase of KeyFile
};

// The local time zone's current offset from UTC in minutes.
int GetLocalUtcOffsetMinutes();

// Every default: port 21, passive, time-outs 60000 ms, one attempt, the local
// UTC offset (not applied), proxy port 2121 and no proxy. Caption stays.
void InitFtpParams(TFtpParams &FtpPar);
// Reads the keys of Section and [Proxy]; keys that are missing give the read
// defaults, some of which are the record's values before the call
// (TimeOffset, and ConnTimeout from ResponseTimeOut). ChangeNames defaults
// to tcLower.
void ReadFtpParams(const TMemIniFile &Ini, const QString &Section, TFtpParams &FtpPar);
// Erases Section and writes every key; the five [Proxy] keys are written
// without erasing that section. Raises Exception when a password cannot be
// encoded (storage key).
void WriteFtpParams(TMemIniFile &Ini, const QString &Section, const TFtpParams &FtpPar);
// InitFtpParams when TaskFile does not exist; otherwise ReadFtpParams of its
// section "Ftp" (without InitFtpParams first). Raises EFOpenError when the
// file exists but cannot be read.
void LoadFtpParams(const QString &TaskFile, TFtpParams &FtpPar);

// Stored value of TimeOffset and UseTimeOffset: the offset + 720 in the low
// 12 bits, bit 12 set when the offset is applied.
int EncodeFtpTimeOffset(int TimeOffset, bool UseTimeOffset);
void DecodeFtpTimeOffset(int Stored, int &TimeOffset, bool &UseTimeOffset);

// ---- What the FTP settings dialogs decide ----

constexpr int FtpDefaultPort = 21;
constexpr int FtpImplicitTlsPort = 990;
constexpr int FtpMaxPort = 65535;
// Port 0 stands for the default port.
int FtpPortOrDefault(int Port);
// The port after the security choice went from OldMode to NewMode: 21 for
// none, 990 for implicit TLS; Port when the choice did not change or the
// new one has no port of its own.
int FtpPortForSecureMode(int OldMode, int NewMode, int Port);
// A port typed by the user: an integer from 0 to 65535, blanks around it
// allowed.
bool TryParseFtpPort(const QString &Text, int &Port);
// The proxy dialog lists the methods in the order of TIdFtpProxyType
// without fpcmNone: fpcmNone opens on the first one.
int FtpProxyMethodIndex(TIdFtpProxyType Mode);
// The proxy methods the client can speak. Its FTP library sends a login
// (USER, PASS) itself as the first commands: the server's, with the proxy's
// name and password folded in, or the proxy's, after which the server is
// named and logged in by commands (SITE, OPEN). hostuserID needs the
// firewall's password as an account (ACCT), which the library (7.88) keeps
// a copy of for every transfer and never frees.
bool FtpProxyModeSupported(TIdFtpProxyType Mode);
// Why the client cannot speak Mode, for the log; "" for a mode it speaks.
QString FtpProxyModeRefusal(TIdFtpProxyType Mode);
TIdFtpProxyType FtpProxyModeOfMethod(int Index);
// CaseMode after OK: from the two boxes where they were shown (Backup);
// else the stored mode, as the names of existing backups were made with it.
TTextChange FtpCaseModeOnOk(bool Backup, bool Lower, bool Upper, TTextChange Stored);

// Path with a leading "/" ("" gives "/").
QString IncludeLeadingSlash(const QString &Path);
// "" when Host is empty; else "ftp://" (or "ftps://" for SecureMode > 0) +
// Host (in brackets with UseIPv6 or when it is an IPv6 address) + ":" + Port
// + Dir with a leading "/".
QString MakeFtpUrl(const TFtpParams &FtpPar, const QString &Dir);
QString GetFtpUrl(const TFtpParams &FtpPar);
// The address of the [Ftp] section of Ini, read into an empty record.
QString ReadFtpUrlFromIni(const TMemIniFile &Ini);
QString GetTaskFtpUrl(const QString &TaskFile);

// Certificate folder (the program folder) and file names; the pass phrase
// is the program setting.
void GetCertInfos(TCertInfos &Infos);
