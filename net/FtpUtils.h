// TExtFtp: the one FTP and FTPS client of the programs. Connection with a
// verified TLS, a fixed reconnect-and-retry policy, the working folder kept
// by the client itself (every command goes out with an absolute path), a
// cached listing of that folder, remote names mapped from local ones, time
// stamps, and a protocol log without secrets.
#pragma once

#include "core/fs/FileUtils.h"
#include "core/settings/FtpParams.h"
#include "net/FtpListing.h"
#include "net/FtpProtocolLog.h"
#include "net/TlsTrust.h"

#include <QIODevice>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

struct TFtpPipeWait;

enum TFtpEncoding { feASCII, fe8Bit, feUtf8 };

// The server certificate as shown to the user.
struct TCerticateInfo
{
    int Version = 0;
    qint64 SerialNumber = 0;
    QString Server;
    QString Issuer;
    QString Subject;
    QString Fingerprint; // MD5, colon-separated hex
    TDateTime ValidUntil = 0;
};

// The certificate's time ran out before Now (an unknown end never does).
bool CertificateExpired(const TCerticateInfo &Info, TDateTime Now);

// True when the user accepts a certificate that could not be verified.
using TConfirmPeerCert = std::function<bool(const TCerticateInfo &Info)>;
// The question every client asks about an unverified certificate unless
// it has one of its own (SetOnConfirmCert): the certificate window where
// there is a display; without one (nullptr) the message seam's question,
// which unattended runs refuse.
void SetCertificateQuestion(TConfirmPeerCert Confirm);
// Bytes moved by a transfer (Write: upload), for the transfer threads.
using TFtpWorkEvent = std::function<void(bool Write, qint64 Bytes)>;
// True when the user cancelled.
using TStatusEvent = std::function<bool()>;

// One listed entry: the name as the server lists it, size and times.
struct TFtpFileInfo
{
    QString FileName;
    qint64 Size = 0;
    TDateTime ModifiedDate = 0;    // local
    TDateTime ModifiedDateGMT = 0; // UTC
    std::optional<mode_t> Mode;    // permission bits, when listed
    bool ExactTime = false;        // the times tell the second (else a minute or a day)
};

// Names (local form) with what the server listed for each: the files or
// the folders of one listing, whose entries are shared, not copied (a
// folder may list millions).
class TFtpNameList
{
public:
    void Clear();
    // The entries of Listing that are folders (Dirs) or are not, each under
    // LocalName of its listed name.
    void Assign(const QList<TFtpListItem> &Listing, bool Dirs,
                const std::function<QString(const QString &Listed)> &LocalName);
    int Count() const { return FAll ? int(FListing.size()) : int(FIndex.size()); }
    QString Name(int Index) const;
    TFtpFileInfo Info(int Index) const;
    int IndexOf(const QString &Name) const;
    // The entry whose listed (remote) name is RemoteName.
    int IndexOfRemote(const QString &RemoteName) const;
    QStringList Names() const;

private:
    const TFtpListItem &Item(int Index) const { return FListing.at(FAll ? Index : FIndex.at(Index)); }

    QList<TFtpListItem> FListing;
    bool FAll = false;             // every entry of FListing is of the kind
    QList<int> FIndex;             // else the positions of those that are
    QHash<int, QString> FLocalNames; // local names that differ from the listed ones
};

class TFileList : public TFtpNameList {};
class TDirectoryList : public TFtpNameList {};

// A failed directory change of FtpChangeDir.
class EFtpError : public Exception
{
public:
    using Exception::Exception;
};

class TExtFtp
{
public:
    // Result codes of CopyFile, Flush and Fill (error words, severity error).
    static constexpr int ftpNoDestName = 257;
    static constexpr int ftpNoSource = 258;
    static constexpr int ftpReadFailed = 280;
    static constexpr int ftpWriteFailed = 281;
    static constexpr int ftpNoConnection = 282;
    static constexpr int ftpClosed = 283;
    static constexpr int ftpDataConnection = 284;
    static constexpr int ftpTimeout = 285;
    // Reconnects an operation may make before it ends with its last code.
    static constexpr int MaxReconnects = 3;
    // Requests of one command in a row that ended with a time-out (a
    // transfer after its reconnects; a command, listing or rename), none of
    // it answered between, before the server counts as one that stopped
    // answering.
    static constexpr int StalledTransfers = 2;
    // Seconds the logout waits for the answer to QUIT at most; after the
    // run's cancel.
    static constexpr int QuitWaitSecs = 3;
    static constexpr int QuitWaitAfterCancelSecs = 1;
    // Folder levels a tree walk goes down at most: a server that lists a
    // new subfolder in every folder cannot keep a walk going forever. As
    // many as a local path holds (two bytes a level), so a walk reaches
    // every folder a backup could read and upload.
    static constexpr int DefaultMaxTreeDepth = 2048;

    // With the program's TLS trust (settings and program folder).
    TExtFtp();
    explicit TExtFtp(const TTlsTrust &Trust);
    ~TExtFtp();
    TExtFtp(const TExtFtp &) = delete;
    TExtFtp &operator=(const TExtFtp &) = delete;

    // ---- settings ----
    void SetParams(const TFtpParams &FtpPar);
    // How the proxy is told the server ("host", ":port" added unless 21):
    // USER user@host (fpcmUserSite); the proxy's own login, then SITE or
    // OPEN host and the server's USER and PASS (fpcmSite, fpcmOpen);
    // USER user@proxyuser@host, PASS password@proxypassword (fpcmUserPass);
    // nothing (fpcmTransparent). fpcmUserHostFireWallID is refused.
    void SetProxy(const TFtpProxyParams &Proxy) { FProxy = Proxy; }
    QString Host() const { return FHost; }
    void SetHost(const QString &Host) { FHost = Host; }
    int Port() const { return FPort; }
    void SetPort(int Port) { FPort = Port; }
    QString Username() const { return FUsername; }
    void SetUsername(const QString &User) { FUsername = User; }
    void SetPassword(const QByteArray &Password) { FPassword = Password; }
    bool Passive() const { return FPassive; }
    void SetPassive(bool Passive) { FPassive = Passive; }
    // 0 none, 1 explicit TLS when offered, 2 explicit TLS required, 3 implicit.
    void SetSecureTransfer(int Mode) { FSecureMode = Mode; }
    int SecureTransfer() const { return FSecureMode; }
    // 0 chain and host name, 1 ask about an unverified certificate, 2 pin.
    int VerifyPeerMode() const { return FVerifyPeerMode; }
    void SetVerifyPeerMode(int Mode) { FVerifyPeerMode = Mode; }
    QString PeerFingerprint() const { return FPeerFingerprint; }
    void SetPeerFingerprint(const QString &Fp) { FPeerFingerprint = Fp; }
    TTextChange CaseMode() const { return FCaseMode; }
    void SetCaseMode(TTextChange Mode) { FCaseMode = Mode; }
    bool UseQuotes() const { return FQuotes; }
    void SetUseQuotes(bool Quotes) { FQuotes = Quotes; }
    QString ReplaceChars() const { return FRepl; }
    void SetReplaceChars(const QString &Chars) { FRepl = Chars; }
    bool UseOpts() const { return FUseOpts; }
    void SetUseOpts(bool Use) { FUseOpts = Use; }
    bool ForceUtf8() const { return FForceUtf8; }
    void SetForceUtf8(bool Force) { FForceUtf8 = Force; }
    bool UseIPv6() const { return FUseIPv6; }
    void SetUseIPv6(bool Use) { FUseIPv6 = Use; }
    bool UseExts() const { return FUseExts; }
    void SetUseExts(bool Use) { FUseExts = Use; }
    void SetUseHost(bool Use) { FUseHost = Use; }
    void SetUseKeepAlive(bool Use) { FUseKeepAlive = Use; }
    int TimeOffset() const { return FTimeOffset; }
    void SetTimeOffset(int Minutes) { FTimeOffset = Minutes; }
    void SetConnectTimeout(int Ms) { FConnectTimeout = Ms; }
    void SetReadTimeout(int Ms) { FReadTimeout = Ms; }
    QString TempDir() const { return FTmpDir; }
    void SetTempDir(const QString &Dir);
    TFtpEncoding Encoding() const { return FEncoding; }
    void SetEncoding(TFtpEncoding Value);
    void ForceEncoding(TFtpEncoding Value, bool UseOpts);

    // TLS can be spoken (the library is there); the certificate files are
    // not needed for it.
    bool CanUseTls() const { return FCanUseTls; }
    // The last connection ran with TLS (from its handshake).
    bool TlsInUse() const { return FTlsInUse; }
    // "ftps://host:port" when TLS can be used, else "ftp://host:port".
    QString ServerName() const;

    void SetOnConfirmCert(TConfirmPeerCert Confirm) { FConfirmCert = std::move(Confirm); }
    void SetOnWork(TFtpWorkEvent Work) { FOnWork = std::move(Work); }
    // Asked in the transferring thread while a transfer runs: true ends it as
    // AbortTransfer does. The transfer threads hand in their cancel state, so
    // a cancel needs no call on the client from another thread.
    void SetOnAbortQuery(TStatusEvent Query) { FAbortQuery = std::move(Query); }
    // Called every few milliseconds while a request waits for the server,
    // in the requesting thread: a transfer run in the window's own thread
    // keeps its events going through it.
    void SetOnWait(std::function<void()> Wait) { FOnWait = std::move(Wait); }
    // The run the client works for, for every request (commands, listings,
    // transfers): Canceled answers true once the run is cancelled and WakeFd
    // (-1: none) becomes readable then; Serve is called in the waiting
    // thread while the server is waited for (the run's window and signals).
    // A wait the cancel comes into ends at once, its connection closed; a
    // request made after the cancel is refused at once (WaitCanceled):
    // nothing is sent and no connection made, only the logout's QUIT
    // follows.
    void SetRunWait(TStatusEvent Canceled, int WakeFd, std::function<void()> Serve);
    // The server certificate of the last TLS handshake.
    QString Fingerprint() const { return FCertInfo.Fingerprint; }
    const TCerticateInfo &CertInfo() const { return FCertInfo; }

    // ---- protocol log ----
    QString Logname() const { return FLog.FileName(); }
    void SetLogname(const QString &Name) { FLog.SetFileName(Name); }
    void SetWriteLogFile(bool On) { FLog.SetActive(On); }

    // ---- state ----
    QString RemoteDir() const { return FDir; }
    QString CurrentDir() const { return FCurrentDir; }
    QString ChangeDirResponse() const { return FChangeDirResponse; }
    QString CapabilitiesString() const { return FFeatures.join(','); }
    int LastResponseCode() const { return FReplies.Code; }
    QString LastResponseString() const;
    // "Reported error: " + the first error since the last read, else "Last
    // FTP response: " + LastResponseString; reading clears the error.
    QString IndyError();
    // Kept only when none is kept; trimmed, line breaks removed.
    void SetIndyError(const QString &Text);
    bool ValidDirectoryListing() const { return FListValid; }
    // Entries the last listing left out because their names cannot be
    // used (empty, ".", "..", "/", "\", NUL, CR, LF, or cut by a line
    // break), as the protocol log shows them.
    QStringList LeftOutNames() const { return FLeftOut; }
    // The run's cancel (or the transfer's abort) ended the last wait for
    // the server: what failed then was cancelled, not refused.
    bool WaitCanceled() const { return FWaitCanceled; }
    int DCount() const { return FDCount; }

    // ---- connection ----
    bool DoConnect(int NRepeat, bool Verify);
    // True at once when Check and still connected; else connects again and
    // enters the folder, false when either fails. ReConnect takes the folder
    // as the program names it (name rules applied), ReConnectRemote as the
    // server names it (CurrentDir, listed paths).
    bool ReConnect(const QString &Dir, bool Check, bool UpdateList);
    bool ReConnectRemote(const QString &RemoteDir, bool Check, bool UpdateList);
    bool Connected() const { return FConnected; }
    void Disconnect();
    // StalledTransfers requests in a row (transfers, commands, listings,
    // renames) ended with a time-out: the server takes the connection but no
    // longer answers. Requests of what it left unanswered are refused at
    // once then (StalledText); the run ends.
    bool ServerStalled() const { return FTimeoutsInARow >= StalledTransfers; }
    // The error a run ends with once ServerStalled(), naming the server and
    // the command it left unanswered last.
    QString StalledText() const;
    // After a failed transfer: whether a run still has the server. Not once
    // ServerStalled(), nor when Reconnect (the caller's way back to its
    // folder) fails; End then holds the error line the run ends with.
    bool KeepsServing(const std::function<bool()> &Reconnect, QString &End) const;
    // Requests in a row that ended with a time-out; a client that takes
    // over from one left with a transfer goes on counting.
    int TimeoutsInARow() const { return FTimeoutsInARow; }
    void SetTimeoutsInARow(int Count);
    // Bytes of the shortest command line (CR LF included) the server
    // refused as too long; 0 while none was. Longer lines are refused
    // before they are sent.
    int LineLimit() const { return FLineLimit; }
    // Ends a running transfer (any thread): the retry loops stop.
    void AbortTransfer() { FAborted = true; }

    // ---- transfers ----
    int CopyFile(const QString &ASourceFile, const QString &ADestFile);
    int Flush(QIODevice *ASource, const QString &ADestFile, bool AAppend);
    // A download is whole or fails (ftpReadFailed, the reason in IndyError):
    // it must bring exactly ASize bytes, the size the listing gave. Without
    // one (-1) the size SIZE tells, else the one the transfer's 150 reply
    // announces, else none is checked. No byte past the size is taken: the
    // transfer ends at the first one.
    int Fill(const QString &ASourceFile, QIODevice *ADest, qint64 ASize = -1);
    // The Size bytes of the file ASourceFile from byte From on, a range
    // within the size its listing gave, into Data: 0 or the error word (the
    // reason in IndyError). What decides a file's form is read so, never
    // the whole file.
    int ReadPart(const QString &ASourceFile, qint64 From, qint64 Size, QByteArray &Data);

    // ---- names ----
    QString ModifyName(const QString &FName) const;
    QString RetrieveName(const QString &FName) const;
    QString MakeQuotedPath(const QString &S) const;

    // ---- listings ----
    TFileList &FileList() { return FList; }
    bool GetFileList(TFileList *List);
    bool GetFileList() { return GetFileList(&FList); }
    bool GetDirList(TDirectoryList *List);
    bool FtpFileExists(const QString &FName);
    bool FtpDirExists(const QString &DName);
    qint64 GetSize(const TFileList *List, const QString &FName) const;
    qint64 GetSize(const QString &FName) const { return GetSize(&FList, FName); }
    bool CheckSize(const QString &FName, qint64 ASize) const { return GetSize(FName) != ASize; }
    int DirFiles(const QString &DName);

    // ---- time stamps ----
    TDateTime GetModTime(const QString &AFileName, bool AsGMT);
    // The modification time (UTC) of the file ListedName of the current
    // folder (its name as listed) whose listing gave Info: the listed time
    // where it tells the second; else the server's MDTM answer (where the
    // server offers MDTM or tells no features) or, without one, the listed
    // time, which may tell only the day; 0 when none is known. A server that
    // does not know MDTM is not asked again.
    TDateTime ModifiedTimeGMT(const QString &ListedName, const TFtpFileInfo &Info);
    TDateTime GetTimeStamp(const TFileList *List, const QString &FName, bool AsGMT);
    TDateTime GetTimeStamp(const QString &FName, bool AsGMT) { return GetTimeStamp(&FList, FName, AsGMT); }
    int CheckTimeStamp(const QString &FName, TDateTime tm, int Delta, TDateTime &fdt, bool AsGMT);
    int CheckTimeStamp(const QString &FName, TDateTime tm, int Delta, bool AsGMT);
    FILETIME GetLocalFileTime(const TFileList *List, const QString &FName);
    bool SetTimeStamp(const QString &FName, TDateTime ATime, bool UseGMT);
    bool SetTimeStampFromFile(const QString &ASourceFile, const QString &FName, bool CheckTime);
    // A server that refused to set the time of two names in a row (an
    // upload's, then its final name's) keeps no times: SetTimeStamp asks it
    // no more.
    bool StampsRefused() const { return FStampsRefused; }
    // The server's reply that refused the last of them: why no time is set.
    const QString &StampRefusal() const { return FStampRefusal; }

    // ---- permissions ----
    // SITE CHMOD of FName (program's name form) to the permission bits Mode.
    // A server that refuses it or does not know it is taken as one that
    // keeps no modes: ModesRefused() from then on, and no further command.
    bool SetFileMode(const QString &FName, mode_t Mode);
    bool ModesRefused() const { return FModesRefused; }
    // The permission bits the server gives a file it makes: learnt once
    // (LearnNewFileMode) from a file this client has just made, by MLST or
    // else STAT; none while not asked or where the server does not tell.
    std::optional<mode_t> NewFileMode() const { return FNewFileMode; }
    bool NewFileModeAsked() const { return FNewFileModeAsked; }
    void LearnNewFileMode(const QString &FName);
    // What the server holds under FName (program's name form): its size
    // (-1: not told) and, with WithTime, its modification time (UTC; 0: not
    // told). One MLST where the server has it (which tells the time too,
    // and with LearnMode the mode of a file this client has just made, as
    // LearnNewFileMode), else SIZE (and MDTM).
    struct TStoredEntry
    {
        qint64 Size = -1;
        TDateTime TimeGMT = 0;
        // The listing told the mode (MLSD): Mode, none when it gave none.
        bool ModeTold = false;
        std::optional<mode_t> Mode;
    };
    TStoredEntry StoredEntry(const QString &FName, bool WithTime, bool LearnMode);
    // The entries of the files FNames (program's name form) from one
    // listing of each folder they lie in, by name: the size, and where the
    // listing is MLSD the time and the mode. A name not listed, or in a
    // folder that could not be listed, is left out.
    QHash<QString, TStoredEntry> ListedEntries(const QStringList &FNames);
    // Takes the mode Entry tells of a file this client has just made as the
    // one the server gives a new file, as LearnNewFileMode would ask it.
    void LearnNewFileMode(const TStoredEntry &Entry);
    // APPE was refused for good: data cannot follow a mode set on an empty
    // file.
    bool AppendRefused() const { return FAppendRefused; }

    // ---- folders ----
    void FtpChangeDir(const QString &DName); // raises EFtpError
    bool ChangeToDir(const QString &DName);
    int ChangeToNewDir(const QString &DName);
    bool ForceDir(const QString &DName);
    // Makes DName, which was just found missing, and enters it: one MKD and
    // one CWD where the folder above it is there, else as ForceDir. Made:
    // the server made DName itself, so it holds nothing yet.
    bool MakeMissingDir(const QString &DName, bool &Made);
    bool ForceDirUp();
    // Enters the folder the user typed for a task (Dir, local form): as
    // typed (escaped, its case kept), else under the name the case rule
    // gives it where only that is there (older runs made it so), else makes
    // it as typed. The case rule then changes no name of that folder or
    // above it (ModifyName).
    bool SetRemoteDir(const QString &Dir);
    // The same; a folder found under neither name is made only with Create.
    bool EnterTypedDir(const QString &Dir, bool Create);
    // The remote folder (absolute, as the server names it) whose names and
    // those above it keep their case; "" none.
    QString KeptDir() const { return FKeptDir; }
    void SetKeptDir(const QString &RemoteDir) { FKeptDir = RemoteDir; }
    bool ChangeOneDirUp();
    bool ReadCurrentDir(QString &Dir);
    QString GetCurrentDir();
    bool DeleteDir(const QString &DName);

    // ---- files ----
    bool DeleteFile(const QString &FName, bool InitListing);
    int DeleteExistingFile(const QString &FName);
    int DeleteSubDirFile(const QString &ADir, const QString &FName);
    bool RenameFile(const QString &OldName, const QString &NewName, bool InitListing);
    // A rename onto the present name NewName. Most servers replace it; one
    // that takes the RNFR and refuses the RNTO is known from then on to
    // keep a present name (NotReplaced, no command sent again).
    enum class TRenameOver { Done, NotReplaced, Failed };
    TRenameOver RenameOver(const QString &OldName, const QString &NewName);
    // Known once a rename onto a present name was tried.
    std::optional<bool> RenameReplaces() const { return FRenameReplaces; }
    // Renames in the current folder sent together, the replies of each pair
    // judged in order: no round trip a rename. A NOOP ends the stream; its
    // 200 must be the last reply. Where replies did not come or are out of
    // their place (the connection lost, garbled replies, a reply too many
    // or of another command) the steps are looked up after a new
    // connection: done where To is listed and From is not, From renamed
    // one by one where it is still listed. A refused step carries the
    // server's reply to its own RNFR or RNTO. False: nothing sent (a secure
    // or proxied control connection, a server that did not answer commands
    // sent together or, asked first with two NOOPs, does not take them, a
    // name refused); the caller renames one by one.
    struct TRenameStep
    {
        QString From;
        QString To;
        bool Done = false;
        QString Error;
    };
    bool RenameTogether(QList<TRenameStep> &Steps);
    // RenameTogether would send (the connection as it stands now).
    bool RenamesTogether() const
    {
        return FSecureMode <= 0 && !FTlsInUse && !ViaLoginProxy() && !FTogetherRefused && FConnected
            && FControlAlive && FControlFd >= 0;
    }

    // ---- trees ----
    bool DeleteTree(const QString &DName, bool DelRoot, int &FCount);
    bool DeleteEmptyDirs(const QString &DName, bool DelRoot, int &DCount, const TStatusEvent &WasCanceled);
    // Below this many levels DirFiles counts nothing more and DeleteTree and
    // DeleteEmptyDirs fail, deleting nothing at the level too deep.
    void SetMaxTreeDepth(int Levels) { FMaxTreeDepth = Levels; }

    // ---- exact remote paths ----
    // Absolute remote paths of names exactly as listed: no name mapping,
    // so a case the mapping would change never hits another entry. A path
    // with a CR, LF or NUL, or that is not absolute, is refused.
    // The entries of the folder AbsDir; links are listed as links, never
    // as folders (IsDir false, IsLink true).
    bool ListRemoteFolder(const QString &AbsDir, QList<TFtpListItem> &Items);
    // Changes into AbsDir; true when the server took it.
    bool ChangeToRemoteDir(const QString &AbsDir);
    bool DeleteRemoteFile(const QString &AbsPath);
    // RenameFile of AbsFrom to AbsTo.
    bool RenameRemoteFile(const QString &AbsFrom, const QString &AbsTo);
    bool MakeRemoteDir(const QString &AbsDir);
    // Removes the folder AbsDir only when the server finds it empty.
    bool RemoveRemoteDir(const QString &AbsDir);
    // DeleteTree of AbsDir: links are deleted as entries, never walked.
    bool DeleteRemoteTree(const QString &AbsDir, bool DelRoot, int &FCount);

private:
    struct TRequest;
    enum class TFailure { None, Retryable, Timeout, Final };

    // libcurl glue
    void NewHandle();
    CURLcode Perform(const TRequest &R);
    CURLcode RunTransfer();
    // A line of R the server is known to refuse as too long, refused here.
    bool RefusedAsTooLong(const TRequest &R);
    // The run was cancelled: the request is refused as a cancelled wait.
    bool RefusedAfterCancel();
    // The server stopped answering: the request is refused (StalledText).
    bool RefusedWhenStalled();
    // A request ended: a time-out counts towards ServerStalled, an answer
    // (not one of a reconnect or change of folder) ends the count.
    void OperationEnded(CURLcode Res);
    void VerbUnanswered(const QString &Verb);
    void VerbAnswered(const QString &Verb);
    class TQuietAnswers;
    class TOneRequest;
    // After an error reply: true when the next reply is that of the next
    // command (a NOOP is answered as one); else the connection is made
    // anew, so that no reply is taken for that of a later command.
    bool KeepInStep();
    void TransferEnded(int Code);
    QByteArray EncodeName(const QString &S) const;
    QString DecodeName(const QByteArray &B) const;
    QByteArray MakeUrl(const QString &AbsPath, bool IsDir) const;
    void OnDebug(int Type, const char *Data, size_t Size);
    static int DebugCallback(CURL *Handle, curl_infotype Type, char *Data, size_t Size, void *User);
    bool OnContext(SSL_CTX *Ctx);
    int VerifyPeer(X509_STORE_CTX *Ctx);
    bool ConfirmCertificate(const TCerticateInfo &Info);
    static TFailure Classify(CURLcode Code);
    QString ErrorText(CURLcode Code) const;

    // commands
    bool Command(const QStringList &Commands);
    bool ConnectOnce();
    bool RefreshListing();
    bool ListFolder(const QString &AbsDir, QList<TFtpListItem> &Items);
    bool ListFolderAs(const QString &AbsDir, QList<TFtpListItem> &Items, TFtpListFormat Format);
    bool ListFolderNoLinks(const QString &AbsDir, QList<TFtpListItem> &Items);
    void LogReconnect(const QString &Text);
    void Pause200();
    QString Abs(const QString &RemoteName) const;
    QString ReplyFirstLine() const;
    bool ChangeDirRemote(const QString &RemoteName);
    bool ChangeToDirRemote(const QString &RemoteName);
    int ChangeToNewDirRemote(const QString &RemoteName);
    bool TooDeep(int Depth, const QString &AbsDir);
    bool DeleteTreeAt(const QString &AbsDir, bool DelRoot, int &FCount, int Depth);
    bool DeleteEmptyDirsAt(const QString &AbsDir, bool DelRoot, int &DCount, const TStatusEvent &WasCanceled,
                           int Depth);
    qint64 RemoteSize(const QString &AbsPath);
    bool CheckLocalName(const QString &Name);
    // The connection goes to the proxy (a method that can be spoken and a
    // proxy named).
    bool ViaProxy() const;
    // The proxy takes libcurl's login and the server's login follows as
    // commands (SITE, OPEN).
    bool ViaLoginProxy() const;
    QString ConnectHost() const;
    int ConnectPort() const;
    QString LoginUser() const;
    QByteArray LoginPassword() const;
    // After the proxy's login: names the server and logs in there.
    bool ServerLogin();
    bool UseMlsd() const;
    bool HasFeature(const QString &Name) const;
    bool RunWithRetry(const QStringList &Commands);
    // RNFR AbsFrom, RNTO AbsTo; after a broken connection done when AbsTo
    // is listed and AbsFrom is not.
    bool RenameAt(const QString &AbsFrom, const QString &AbsTo);
    // The steps of RenameTogether without an answer that can be trusted.
    void LookUpRenames(QList<TRenameStep> &Steps, const QList<bool> &Answered);
    // The server answers commands sent together (asked once a client);
    // false (one by one from then on) or a cancel.
    bool TakesCommandsTogether(const TFtpPipeWait &Wait);
    bool CheckRemotePath(const QString &AbsPath);
    bool TransferAborted() const { return FAborted || (FAbortQuery && FAbortQuery()); }
    // The size the download of the perform may bring: Expected, else the
    // size its 150 reply announced; -1 none.
    qint64 DownloadLimit(qint64 Expected) const { return Expected >= 0 ? Expected : FAnnounced; }
    bool TakesDownload(qint64 Expected, qint64 Bytes) const
    {
        const qint64 Limit = DownloadLimit(Expected);
        return Limit < 0 || FDownloaded + Bytes <= Limit;
    }
    bool RunCanceled() const { return FRunCanceled && FRunCanceled(); }
    // Shuts every socket of the client: libcurl ends what it does at its
    // next call, and no reply of it can come out of step later.
    void ShutSockets();
    QString ReplyText(const QString &Verb) const;
    bool ServerConvertsMdtmToLocal() const;

    TTlsTrust FTrust;
    void *FCurl = nullptr;  // CURL
    void *FMulti = nullptr; // CURLM, holds the connections
    TFtpProtocolLog FLog;

    QString FHost;
    int FPort = 21;
    QString FUsername;
    QByteArray FPassword;
    TFtpProxyParams FProxy;
    bool FPassive = true;
    int FSecureMode = 0;
    int FVerifyPeerMode = 0;
    QString FPeerFingerprint;
    TTextChange FCaseMode = tcNone;
    bool FQuotes = false;
    QString FRepl;
    bool FUseOpts = false;
    bool FForceUtf8 = false;
    bool FUseIPv6 = false;
    bool FUseExts = false;
    bool FUseHost = false;
    bool FUseKeepAlive = false;
    int FTimeOffset = 0;
    int FConnectTimeout = 60000;
    int FReadTimeout = 60000;
    QString FTmpDir;
    TFtpEncoding FEncoding = feUtf8;
    bool FCanUseTls = false;
    TConfirmPeerCert FConfirmCert;
    TFtpWorkEvent FOnWork;
    TStatusEvent FAbortQuery;
    std::function<void()> FOnWait;
    TStatusEvent FRunCanceled;
    int FRunWakeFd = -1;
    std::function<void()> FRunServe;
    QSet<int> FSockets; // opened by libcurl for this client and not yet closed
    bool FWaitCanceled = false; // the cancel ended the last perform: nothing to repair
    bool FCancelTold = false;   // the log tells once that nothing more is sent

    // connection state
    bool FConnected = false;
    bool FTlsInUse = false;
    bool FHandshake = false;     // a TLS context was made during the last perform
    bool FCertRefused = false;   // the last handshake refused the certificate
    bool FHostNoted = false;
    std::atomic<bool> FAborted{false};
    QSet<QString> FAcceptedFingerprints;
    TCerticateInfo FCertInfo;
    QStringList FFeatures;
    QString FSystem;
    QString FGreeting;
    QString FDir;
    QString FKeptDir;
    QString FCurrentDir;
    QString FChangeDirResponse;
    // What the commands of the last perform were told, as one value: a
    // check sent between a caller's commands puts it back whole.
    struct TReplies
    {
        QString Error; // first error since it was last read (IndyError)
        int Code = 0;
        QStringList Reply; // lines of the last complete reply
        QHash<QString, QStringList> ByCommand; // of the last perform, by verb
        QString Command;
        bool StrictFailed = false;
        char ErrorBuffer[256] = {}; // libcurl's text of the last failure
    };
    TReplies FReplies;
    QStringList FReplyLines; // lines of a reply still coming in
    QByteArray FLineBuffer;
    QStringList FStrictCommands; // quote commands of this perform that must succeed
    bool FLastStrict = false;
    bool FNoAnswer = false; // the last Command got no reply (connection lost, time-out)
    QString FNoAnswerText;  // why, when it got none
    bool FControlAlive = false; // libcurl kept the control connection after the last perform
    int FControlFd = -1;        // its socket then
    bool FTogetherRefused = false; // commands sent together went unanswered once
    bool FTogetherProbed = false;  // whether the server takes them was asked
    // Of the last perform's download: bytes taken, whether more came than
    // it may take, and the size its 150 reply announced (-1: none).
    qint64 FDownloaded = 0;
    bool FDownloadTooLong = false;
    qint64 FAnnounced = -1;
    bool FErrorReplied = false; // a reply of 400 or more came during the perform
    // Replies read so far, and whether the last command sent still waits
    // for its own: what the wait of a perform looks at.
    int FRepliesRead = 0;
    bool FReplyDue = false;
    bool FSentAfterError = false; // and a command went out after it
    bool FCheckingStep = false;
    int FLastSentBytes = 0; // of the last command line sent
    int FLineLimit = 0;
    int FTimeoutsInARow = 0;       // the most of any command's below
    QHash<QString, int> FVerbTimeouts; // time-outs in a row of each command
    QString FUnanswered;   // the verb the last time-out waited for
    int FQuietAnswers = 0; // reconnects and changes of folder under way
    int FOneRequest = 0;   // requests under way whose time-outs count once
    bool FRequestTimedOut = false;
    bool FPerformRefused = false; // the last perform was refused unsent
    // Behind a login proxy a new control connection would reach the proxy
    // alone: outside the connect it is refused before it is opened.
    bool FNewConnectionAllowed = false;
    bool FCommandsDue = false; // the connection is up, the commands follow
    bool FLoginMissing = false; // a connection was refused for that
    int FDCount = 0;
    bool FModesRefused = false; // SITE CHMOD was refused on this connection
    bool FMdtmRefused = false;  // MDTM is unknown to the server
    bool FStampsRefused = false;
    int FStampRefusals = 0; // in a row, of different copies
    QString FStampRefusedFor; // the copy of the last refusal (its final name)
    QString FStampRefusal;    // that refusal's reply
    std::optional<mode_t> FNewFileMode;
    bool FNewFileModeAsked = false;
    bool FAppendRefused = false;
    std::optional<bool> FRenameReplaces;
    int FMaxTreeDepth = DefaultMaxTreeDepth;

    // listing cache
    bool FListValid = false;
    QList<TFtpListItem> FListing;
    QStringList FLeftOut;
    TFileList FList;
};
