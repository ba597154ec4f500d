// Network shares against a stand-in for gio that mounts a desktop share
// folder when it is given the right logon on standard input.
#include "core/fs/FileUtils.h"
#include "core/fs/PathUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/seams/SecretPrompt.h"
#include "core/text/NameBytes.h"
#include "core/text/SystemErrors.h"
#include "core/sys/WinNet.h"

#include "tests/core/FileTestTree.h"

#include <gtest/gtest.h>

using vxtest::FileTree;
using vxtest::ReadFile;

namespace {

// Plays the dialogue of gio mount: it asks for user, domain and password in this order, and takes
// only alice, HOME and the one password. End of input at the password counts as a refusal. Every
// command line goes to the log, and user and domain do once all three answers are in, but not the
// password; finding the password in the log would mean that it was passed as an argument. A server
// named "nothere" fails before any question, and mount -u removes the share folder.
const char FakeGio[] = R"(#!/bin/sh
echo "$*" >> "$FAKE_GIO_LOG"
share="$FAKE_GVFS/smb-share:server=nas,share=backup"
if [ "$1" = mount ] && [ "$2" = -u ]; then
    rm -rf "$share"; exit 0
fi
case "$2" in *nothere*)
    echo "gio: $2: Failed to mount Windows share: No such file or directory" >&2; exit 2;;
esac
printf 'Authentication Required\nEnter user and password for share "backup" on "nas":\n'
printf 'User [root]: '; read u || exit 2
printf 'Domain [WORKGROUP]: '; read d || exit 2
printf 'Password: '
if ! read p; then echo "gio: $2: Failed to mount Windows share: Permission denied" >&2; exit 2; fi
echo "answered $u $d" >> "$FAKE_GIO_LOG"
if [ "$u" = alice ] && [ "$d" = HOME ] && [ "$p" = 's3cret pw' ]; then mkdir -p "$share/folder"; exit 0; fi
echo "gio: $2: Failed to mount Windows share: Permission denied" >&2; exit 2
)";

// Answers every logon question with the next of its accounts, then cancels.
class ScriptedPrompt : public TSecretPrompt
{
public:
    QList<TUserAccount> Answers;
    // Counts answered questions only; a cancelled one leaves it unchanged.
    int Asked = 0;
    TModalResult InputPassword(QPoint, const QString &, const QString &, bool, bool, QString &, int &) override
    {
        // These tests only expect questions for a user and password together, so the password-only
        // form just cancels.
        return mrCancel;
    }
    TModalResult InputLogon(const QString &, const QString &, bool, QString &User, QString &Pwd) override
    {
        if (Asked >= Answers.size())
            return mrCancel;
        User = Answers.at(Asked).Username;
        Pwd = Answers.at(Asked).Password;
        ++Asked;
        return mrOk;
    }
};

class WinNetTest : public FileTree
{
protected:
    void SetUp() override
    {
        Write("fake-gio", FakeGio);
        SetMode("fake-gio", 0755);
        MkDir("gvfs");
        qputenv("FAKE_GVFS", QFile::encodeName(Path("gvfs")));
        qputenv("FAKE_GIO_LOG", QFile::encodeName(Path("gio.log")));
        SetNetMountProgram(Path("fake-gio"));
        SetSecretPrompt(&Prompt);
        // A folder below the share's root. The part before it has exactly the name the script
        // creates, so the path appears as soon as the mount succeeds.
        Share = Path("gvfs/smb-share:server=nas,share=backup/folder");
    }
    void TearDown() override
    {
        DisconnectNetPath();
        SetSecretPrompt(nullptr);
        SetNetMountProgram(QString());
        qunsetenv("FAKE_GVFS");
        qunsetenv("FAKE_GIO_LOG");
        FileTree::TearDown();
    }
    QString Log() { return QString::fromUtf8(ReadFile(Path("gio.log"))); }

    ScriptedPrompt Prompt;
    QString Share;
    // Holds domain and user in one string. They must be taken apart, as the script asks for them
    // separately.
    const TUserAccount Good{"HOME\\alice", "s3cret pw"};
    const TUserAccount Bad{"HOME\\alice", "wrong"};
};

TEST_F(WinNetTest, ReachableShareNeedsNoConnection)
{
    MkDir("mounted/share");
    // The folder exists already, so gio is not started. The remote name is still recorded, but
    // there is no connected user, and -1 on disconnecting says that there was nothing to undo.
    EXPECT_EQ(ConnectNetPath(Path("mounted/share"), "", TUserAccount(), false, true), 0);
    QString user, remote;
    EXPECT_FALSE(GetConnectedUser(user));
    GetConnectedRemoteName(remote);
    EXPECT_EQ(remote, Path("mounted/share"));
    EXPECT_EQ(DisconnectNetPath(), -1);
    EXPECT_TRUE(Log().isEmpty());
    EXPECT_EQ(Prompt.Asked, 0);
}

TEST_F(WinNetTest, UnmountedPathThatCannotBeMountedHere)
{
    // This path does not have the form of a share folder. The next one does, but its server is
    // unknown. Both are path errors and not refused logons, so asking for an account would be
    // pointless.
    EXPECT_EQ(ConnectNetPath(Path("nothing/mounted"), "bob", Good, false, true), int(ERROR_BAD_NETPATH));
    EXPECT_EQ(Prompt.Asked, 0) << "no logon can help";
    EXPECT_EQ(ConnectNetPath(Path("gvfs/smb-share:server=nothere,share=x/f"), "", Good, false, true),
              int(ERROR_BAD_NETPATH));
    EXPECT_EQ(Prompt.Asked, 0);
}

TEST_F(WinNetTest, AccountMountsAndDisconnectUnmounts)
{
    EXPECT_EQ(ConnectNetPath(Share, "", Good, false, false), 0);
    EXPECT_TRUE(Exists("gvfs/smb-share:server=nas,share=backup/folder"));
    QString user, remote;
    EXPECT_TRUE(GetConnectedUser(user));
    EXPECT_EQ(user, "HOME\\alice");
    GetConnectedRemoteName(remote);
    // The local name smb-share:server=nas,share=backup is turned into the share's address; the
    // folder below the share is not part of it.
    EXPECT_EQ(remote, "smb://nas/backup/");
    EXPECT_TRUE(Log().contains("answered alice HOME"));
    EXPECT_FALSE(Log().contains("s3cret")) << "the secret never reaches a command line";

    SetDefaultUserAccount("x", "y");
    // Called with the name and user the connection reported. It unmounts the share, and the
    // default account set just before is gone afterwards too.
    EXPECT_EQ(DisconnectNetPathEx(remote, user), 0);
    EXPECT_EQ(remote, "smb://nas/backup/");
    EXPECT_TRUE(Log().contains("mount -u smb://nas/backup/"));
    EXPECT_FALSE(Exists("gvfs/smb-share:server=nas,share=backup"));
    EXPECT_TRUE(GetDefaultUserAccount().Username.isEmpty());
    EXPECT_EQ(DisconnectNetPath(), -1) << "state cleared";
}

TEST_F(WinNetTest, RefusedLogons)
{
    EXPECT_EQ(ConnectNetPath(Share, "", Bad, false, false), int(ERROR_LOGON_FAILURE));
    QString remote;
    GetConnectedRemoteName(remote);
    // A refused mount must leave no trace that a later disconnect would act on.
    EXPECT_TRUE(remote.isEmpty());
    EXPECT_EQ(ConnectNetPath(Share, "", TUserAccount(), false, false), int(ERROR_LOGON_FAILURE));
    // A user without password: the stored credentials only, none here.
    EXPECT_EQ(ConnectNetPath(Share, "alice", TUserAccount(), false, false), int(ERROR_LOGON_FAILURE));
    EXPECT_EQ(Prompt.Asked, 0);

    // The headless prompt cancels.
    SetSecretPrompt(nullptr);
    // Cancelling has its own result, so a caller can tell it from a wrong password.
    EXPECT_EQ(ConnectNetPath(Share, "", TUserAccount(), false, true), int(ERROR_CANCELLED));
}

TEST_F(WinNetTest, LogonPromptIsBounded)
{
    // Five wrong answers are on offer but only three are taken: the given account is tried first,
    // then the user is asked three times before the refusal is final.
    Prompt.Answers = {Bad, Bad, Bad, Bad, Bad};
    EXPECT_EQ(ConnectNetPath(Share, "", Bad, false, true), int(ERROR_LOGON_FAILURE));
    EXPECT_EQ(Prompt.Asked, 3);
}

TEST_F(WinNetTest, PromptedLogonConnectsAndStays)
{
    Prompt.Answers = {Bad, Good};
    EXPECT_EQ(ConnectNetPath(Share, "", TUserAccount(), false, true), 0);
    EXPECT_EQ(Prompt.Asked, 2);
    EXPECT_TRUE(Exists("gvfs/smb-share:server=nas,share=backup/folder"));
    QString user;
    // After a prompted logon no connected user is reported, and the disconnect below returns -1
    // without touching the mount.
    EXPECT_FALSE(GetConnectedUser(user));
    EXPECT_EQ(DisconnectNetPath(), -1) << "a prompted connection stays";
    EXPECT_TRUE(Exists("gvfs/smb-share:server=nas,share=backup/folder"));
    EXPECT_TRUE(IsPathDriveAvailable(Share));
}

TEST_F(WinNetTest, RestoreUsesStoredCredentialsOnly)
{
    // There are no stored credentials here, so each attempt ends in a refusal. The missing
    // "answered" line in the log shows that the script never got all three answers.
    EXPECT_EQ(RestoreNetConnection(Share), int(ERROR_LOGON_FAILURE));
    EXPECT_FALSE(ReconnectNetPath(Share));
    EXPECT_FALSE(IsPathDriveAvailable(Share));
    EXPECT_FALSE(Log().contains("answered"));
    MkDir("plain");
    EXPECT_TRUE(IsPathDriveAvailable(Path("plain")));
    EXPECT_TRUE(CanAccessVolume(Path("plain")));
    EXPECT_FALSE(CanAccessVolume(Path("missing")));
}

TEST_F(WinNetTest, WriteTest)
{
    // Two levels are missing. The upper one is made and stays, the last one is removed again after
    // the test.
    EXPECT_TRUE(CheckWriteAccess(Path("new/level")));
    EXPECT_TRUE(Exists("new"));
    EXPECT_FALSE(Exists("new/level")) << "the folder made for the test goes again";
    // A folder named by a byte that is no UTF-8 is made under that name.
    const QString latin1 = BytesToName(QFile::encodeName(Path("caf")) + "\xE9/level");
    EXPECT_TRUE(CheckWriteAccess(latin1));
    EXPECT_TRUE(DirectoryExists(GetParentDir(latin1)));
    EXPECT_FALSE(DirectoryExists(latin1));
    EXPECT_EQ(ListedNames("").filter("caf").size(), 1) << "no folder under another name";
    // QTemporaryDir cannot remove a name that is no UTF-8.
    ::rmdir(NameToBytes(GetParentDir(latin1)).constData());

    MkDir("full");
    // Takes the even numbers, test-000 to test-998: 500 files that belong to the user.
    for (int i = 0; i < 1000; i += 2)
        Write(QStringLiteral("full/test-%1.tmp").arg(i, 3, 10, QLatin1Char('0')), "user data");
    // Repeated because half of the names are taken: no run may overwrite or delete a user file
    // while it looks for a free one. The count of 500 also shows that no test file is left behind.
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(CheckWriteAccess(Path("full")));
    EXPECT_EQ(Names("full").size(), 500);
    EXPECT_EQ(ReadFile(Path("full/test-042.tmp")), "user data");
    // Every name but one taken by user files: that one is found.
    for (int i = 1; i < 1000; i += 2)
        if (i != 777)
            Write(QStringLiteral("full/test-%1.tmp").arg(i, 3, 10, QLatin1Char('0')), "user data");
    EXPECT_TRUE(CheckWriteAccess(Path("full")));
    // 500 even and 499 odd files: 777 was free, was used for the test and is free again.
    EXPECT_EQ(Names("full").size(), 999);

    // Mounting needs rights the test process may not have; without them this part is left out.
    if (MountSmallTmpfs("ro", "64k") && RemountReadOnly("ro")) {
        EXPECT_FALSE(CheckWriteAccess(Path("ro")));
        EXPECT_FALSE(CheckWriteAccess(Path("ro/sub")));
    }
}

} // namespace
