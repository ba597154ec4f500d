// The one interactive instance: claim, hand-over, request frames, the peer
// check and what a second start does. The running instance answers on this
// thread's event loop; the other start runs on a thread of its own, as it
// would in its own process.
#include "app/BuMainForm.h"
#include "app/InstanceStart.h"

#include "core/text/NameBytes.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <future>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Runs Work on another thread and keeps this thread's events going until
// it is done (a minute at most).
template <typename F>
auto Beside(F Work)
{
    // The async policy forces a thread of its own. With a deferred start the work would not run
    // until get(), and the loop below would wait out its minute.
    auto Future = std::async(std::launch::async, Work);
    const QDeadlineTimer Deadline(60000);
    // The instance under test lives on this thread and answers from its event loop. Without
    // processEvents here the other thread would wait for an answer that is not sent.
    while (Future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready && !Deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // get() waits until Work has returned, however long that takes, and no events run meanwhile.
    // Work therefore needs time limits of its own, such as the ones in SendRaw.
    return Future.get();
}

// Keeps events going until Done() or a minute has passed.
template <typename F>
bool WaitFor(F Done)
{
    const QDeadlineTimer Deadline(60000);
    while (!Done() && !Deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked once more, so a condition that came true in the last round still counts. Done is
    // called many times and must not change what it tests.
    return Done();
}

// What the running instance received.
struct TRecorder
{
    int Shows = 0;
    int Dropped = 0;
    QList<bool> Peers;
    QList<QPair<TInstanceMode, QString>> Opens;

    // The lambdas hold this and have no context object that would end the connections with the
    // recorder. So a recorder must stay where it is, and be disconnected from a manager that goes
    // on emitting after it; SecondStartTest does so between its cases.
    explicit TRecorder(TInstanceManager &M)
    {
        QObject::connect(&M, &TInstanceManager::showRequested, [this] { ++Shows; });
        QObject::connect(&M, &TInstanceManager::requestDropped, [this] { ++Dropped; });
        QObject::connect(&M, &TInstanceManager::peerConnected, [this](bool Accepted) { Peers << Accepted; });
        QObject::connect(&M, &TInstanceManager::openRequested,
                         [this](TInstanceMode Mode, const QString &Path) { Opens << qMakePair(Mode, Path); });
    }
};

class InstanceTest : public ::testing::Test
{
protected:
    QTemporaryDir Dir;
    QString Folder;

    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        Folder = Dir.filePath("voskara");
        ASSERT_TRUE(QDir().mkpath(Folder));
        QFile::setPermissions(Folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QString File(const QString &Name, const QByteArray &Data = "x")
    {
        const QString Path = Dir.filePath(Name);
        vxtest::WriteFile(Path, Data);
        return Path;
    }

    // Sends raw bytes as a peer would and waits until the instance closes
    // the connection; the bytes it answered.
    QByteArray SendRaw(const QString &Socket, const QByteArray &Bytes, bool CloseAfter)
    {
        return Beside([&] {
            QLocalSocket S;
            S.connectToServer(Socket);
            if (!S.waitForConnected(10000))
                return QByteArray("no connection");
            S.write(Bytes);
            S.waitForBytesWritten(10000);
            // The peer goes away in the middle of a frame, without reading. The empty result then
            // says nothing about an answer; the caller has to look at the dropped count.
            if (CloseAfter) {
                S.disconnectFromServer();
                return QByteArray();
            }
            QByteArray Reply;
            // Ends when the instance closes the connection or stays silent for 20 s. Bytes that
            // came together with the close are picked up by the return below.
            while (S.state() == QLocalSocket::ConnectedState && S.waitForReadyRead(20000))
                Reply += S.bytesAvailable() > 0 ? S.readAll() : QByteArray();
            return S.bytesAvailable() > 0 ? Reply + S.readAll() : Reply;
        });
    }
};

QByteArray Framed(const QByteArray &Payload, qint64 Length = -1)
{
    // The four bytes in front give the payload's length, highest byte first, without counting
    // themselves: "ok" becomes 00 00 00 02 6F 6B. A Length from 0 up replaces the true one, so a
    // test can announce more or fewer bytes than it sends.
    QByteArray F(4, '\0');
    qToBigEndian<quint32>(quint32(Length < 0 ? Payload.size() : Length), F.data());
    return F + Payload;
}

TEST(InstanceRequestTest, FramesReadBackAndStrangersAreRefused)
{
    // 1 + 600 + 4 = 605 characters, so the length takes more than one byte of the prefix. Raw
    // holds a blank, a line break and two bytes that are not valid UTF-8; all of them have to
    // survive inside a frame whose words are parted by blanks.
    const QString Long = "/" + QString(600, QLatin1Char('n')) + ".buj";
    const QString Raw = BytesToName(QByteArray("/tmp/b\xff\xfe d\nx.buj"));
    struct Case
    {
        TInstanceRequest::TKind Kind;
        TInstanceMode Mode;
        QString Path;
    };
    const Case Cases[] = {
        {TInstanceRequest::TKind::Show, TInstanceMode::Edit, {}},
        {TInstanceRequest::TKind::End, TInstanceMode::Edit, {}},
        {TInstanceRequest::TKind::Open, TInstanceMode::Edit, "/a b/c.rsj"},
        {TInstanceRequest::TKind::Open, TInstanceMode::ControlPanel, Long},
        {TInstanceRequest::TKind::Open, TInstanceMode::Edit, Raw},
    };
    for (const Case &C : Cases) {
        TInstanceRequest R;
        R.Kind = C.Kind;
        R.Mode = C.Mode;
        R.Path = C.Path;
        const QByteArray Frame = R.Frame();
        ASSERT_EQ(qFromBigEndian<quint32>(Frame.constData()), quint32(Frame.size() - 4));
        TInstanceRequest Back;
        ASSERT_TRUE(TInstanceRequest::Parse(Frame.mid(4), Back)) << Frame.toStdString();
        EXPECT_EQ(Back.Kind, C.Kind);
        if (C.Kind == TInstanceRequest::TKind::Open) {
            EXPECT_EQ(Back.Mode, C.Mode);
            EXPECT_EQ(Back.Path, C.Path); // whole, odd bytes and all
        }
    }
    // Apart from the empty one, each is a small step away from a good request such as "open 0 /a":
    // a wrong capital, an extra letter or blank, a missing mode, path or blank, or a mode that
    // does not exist. Parse has to match the whole payload, not its beginning.
    for (const char *Bad : {"", "shows", "Show", "end ", "open", "open 0", "open 0 ", "open 2 /x", "open 0x/a",
                            "open  /a"}) {
        TInstanceRequest R;
        EXPECT_FALSE(TInstanceRequest::Parse(QByteArray(Bad), R)) << Bad;
    }
}

TEST_F(InstanceTest, FirstClaimsLaterStartsFindItAndAStaleSocketIsTakenOver)
{
    auto First = std::make_unique<TInstanceManager>(Folder);
    ASSERT_EQ(First->Claim(), TInstanceManager::TClaim::First);
    EXPECT_TRUE(First->IsFirst());
    {
        TInstanceManager Second(Folder);
        // Claim runs beside this thread so that First can answer it. Running means that an
        // instance is there; Busy, below, means that the lock did not come free in time, here 200
        // ms, and says nothing about an instance.
        EXPECT_EQ(Beside([&] { return Second.Claim(); }), TInstanceManager::TClaim::Running);
        EXPECT_FALSE(Second.IsFirst());
        // The hand-over lock stays with the second start until it is done.
        TInstanceManager Third(Folder);
        EXPECT_EQ(Beside([&] { return Third.Claim(200); }), TInstanceManager::TClaim::Busy);
        Second.ReleaseHandOver();
        EXPECT_EQ(Beside([&] { return Third.Claim(); }), TInstanceManager::TClaim::Running);
    }
    const QString Socket = First->SocketPath();
    First.reset();
    EXPECT_EQ(TInstanceManager(Folder).Claim(), TInstanceManager::TClaim::First);

    // A killed instance leaves its socket behind: nobody answers there.
    const int Fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un Addr{};
    Addr.sun_family = AF_UNIX;
    const QByteArray Name = QFile::encodeName(Socket);
    std::memcpy(Addr.sun_path, Name.constData(), size_t(Name.size()));
    // bind creates the socket file, and since listen is not called, a connect to it is refused.
    // bind would fail if the file still existed, so it also proves that the earlier instances
    // removed theirs. Closing the descriptor leaves the file in place, as the check below shows.
    ASSERT_EQ(::bind(Fd, reinterpret_cast<sockaddr *>(&Addr), sizeof(Addr)), 0);
    ::close(Fd);
    ASSERT_TRUE(QFileInfo::exists(Socket));
    TInstanceManager After(Folder);
    EXPECT_EQ(After.Claim(), TInstanceManager::TClaim::First);

    // Without a folder there is no instance: the start runs on its own.
    EXPECT_EQ(TInstanceManager(QString()).Claim(), TInstanceManager::TClaim::Unavailable);
}

TEST_F(InstanceTest, HandOverWaitsForTheLockAndGivesUpAfterItsTime)
{
    TInstanceManager First(Folder);
    ASSERT_EQ(First.Claim(), TInstanceManager::TClaim::First);
    // Another start in the middle of its hand-over (a lock of another open
    // file, as another process has).
    const int Fd = ::open(QFile::encodeName(First.LockPath()).constData(), O_RDWR);
    ASSERT_GE(Fd, 0);
    ASSERT_EQ(::flock(Fd, LOCK_EX), 0);
    TInstanceManager Second(Folder);
    // Busy, although First is there and would answer: the lock comes before the question.
    EXPECT_EQ(Beside([&] { return Second.Claim(300); }), TInstanceManager::TClaim::Busy);
    // Let go while the next one waits: it gets the lock.
    TInstanceManager Third(Folder);
    // The outcome does not depend on whether Third already waits when the lock is let go; its 30 s
    // cover both. Closing the descriptor releases the flock, as it is the single one for that open
    // file. The result is fetched through Beside, as First must still answer on this thread.
    auto Future = std::async(std::launch::async, [&] { return Third.Claim(30000); });
    ::close(Fd);
    EXPECT_EQ(Beside([&] { return Future.get(); }), TInstanceManager::TClaim::Running);
}

TEST_F(InstanceTest, RequestsReachTheInstanceWholeAndPathsAreChecked)
{
    TInstanceManager First(Folder);
    ASSERT_EQ(First.Claim(), TInstanceManager::TClaim::First);
    TRecorder Got(First);
    TInstanceManager Second(Folder);

    EXPECT_TRUE(Beside([&] { return Second.SendShow(); }));
    ASSERT_TRUE(WaitFor([&] { return Got.Shows == 1; }));

    // Built from three parts because a single file name may have 255 bytes at most. The parts give
    // 200 + 1 + 200 + 1 + 180 + 4 = 586 characters, and the temporary folder has to bring the path
    // over 600, which is checked below.
    const QString Deep = Dir.filePath(QString(200, 'a') + "/" + QString(200, 'b') + "/" + QString(180, 'c') + ".buj");
    vxtest::WriteFile(Deep, "x");
    ASSERT_GT(Deep.size(), 600);
    const QByteArray OddBytes = QFile::encodeName(Dir.path()) + "/new\nline \xff.buj";
    const int Fd = ::open(OddBytes.constData(), O_CREAT | O_WRONLY, S_IRUSR | S_IWUSR);
    ASSERT_GE(Fd, 0);
    ::close(Fd);
    const QString Odd = BytesToName(OddBytes);
    EXPECT_TRUE(Beside([&] { return Second.SendOpen(TInstanceMode::Edit, Deep); }));
    EXPECT_TRUE(Beside([&] { return Second.SendOpen(TInstanceMode::ControlPanel, Odd); }));
    ASSERT_TRUE(WaitFor([&] { return Got.Opens.size() == 2; }));
    EXPECT_EQ(Got.Opens[0], qMakePair(TInstanceMode::Edit, Deep));
    EXPECT_EQ(Got.Opens[1], qMakePair(TInstanceMode::ControlPanel, Odd));

    // The end request is answered and changes nothing.
    EXPECT_TRUE(Beside([&] { return Second.SendEnd(); }));
    EXPECT_TRUE(First.IsFirst());

    // Not a regular file, not there, not absolute: not acted on.
    for (const QString &Bad : {Dir.path(), Dir.filePath("gone.buj"), QStringLiteral("rel.buj")})
        EXPECT_FALSE(Beside([&] { return Second.SendOpen(TInstanceMode::Edit, Bad); })) << Bad.toStdString();
    // The false from SendOpen is what the sender learns; this count shows that the instance itself
    // dropped all three. The extra round of events then gives a wrongly accepted request time to
    // show.
    ASSERT_TRUE(WaitFor([&] { return Got.Dropped == 3; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(Got.Opens.size(), 2);
    EXPECT_EQ(Got.Shows, 1);
    EXPECT_EQ(Got.Peers, QList<bool>(Got.Peers.size(), true));
    ::unlink(OddBytes.constData());
}

TEST_F(InstanceTest, BrokenFramesAreDroppedAndTheConnectionClosed)
{
    TInstanceManager First(Folder);
    ASSERT_EQ(First.Claim(), TInstanceManager::TClaim::First);
    TRecorder Got(First);
    const QString Task = File("t.buj");
    const QByteArray Open = "open 0 " + QFile::encodeName(Task);
    struct Case
    {
        const char *What;
        QByteArray Bytes;
        bool CloseAfter;
    };
    // Where CloseAfter is false the peer keeps the connection open, so the instance has to refuse
    // on what it has: the excess length is turned down by the prefix alone, not after waiting for
    // that many bytes. The two frames cut short need the close, as until then the rest could still
    // come.
    const Case Cases[] = {
        {"longer than its length", Framed(Open) + "trailing", false},
        {"a length beyond the largest frame", Framed(Open, MaxInstanceFrame + 1), false},
        {"cut short", Framed(Open, Open.size() + 10), true},
        {"unknown words", Framed("open 9 " + QFile::encodeName(Task)), false},
        {"cut inside the length", QByteArray(2, '\0'), true},
    };
    int Dropped = 0;
    for (const Case &C : Cases) {
        const QByteArray Reply = SendRaw(First.SocketPath(), C.Bytes, C.CloseAfter);
        EXPECT_TRUE(Reply.isEmpty()) << C.What << ": " << Reply.toStdString();
        ++Dropped;
        ASSERT_TRUE(WaitFor([&] { return Got.Dropped == Dropped; })) << C.What;
    }
    EXPECT_TRUE(Got.Opens.isEmpty());
    // A whole frame still gets through afterwards.
    EXPECT_EQ(SendRaw(First.SocketPath(), Framed(Open), false), Framed("ok"));
    ASSERT_TRUE(WaitFor([&] { return Got.Opens.size() == 1; }));
}

TEST_F(InstanceTest, APeerOfAnotherUserIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "starting a process under another user needs root";
    // The folder opened up, so the other user reaches the socket at all.
    TInstanceManager First(Folder);
    ASSERT_EQ(First.Claim(), TInstanceManager::TClaim::First);
    TRecorder Got(First);
    ::chmod(QFile::encodeName(Dir.path()).constData(), S_IRWXU | S_IXGRP | S_IXOTH);
    ::chmod(QFile::encodeName(Folder).constData(), S_IRWXU | S_IXGRP | S_IXOTH);
    ::chmod(QFile::encodeName(First.SocketPath()).constData(), S_IRWXU | S_IRWXG | S_IRWXO);
    const QString Task = File("t.buj");
    ::chmod(QFile::encodeName(Task).constData(), S_IRUSR | S_IRGRP | S_IROTH);
    // A whole, valid request: nothing but the peer's user can be the reason for the refusal.
    const QByteArray Frame = Framed("show");
    QProcess P;
    P.setWorkingDirectory("/");
    P.setProcessChannelMode(QProcess::MergedChannels);
    P.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/python3", "-c",
                        "import socket,sys\n"
                        "s=socket.socket(socket.AF_UNIX)\n"
                        "s.connect(sys.argv[1])\n"
                        // The instance may close before the frame is sent.
                        "try:\n s.sendall(bytes.fromhex(sys.argv[2]))\n r=s.recv(16).hex()\nexcept OSError:\n r=''\n"
                        "print('reply', r)\n",
                        First.SocketPath(), QString::fromLatin1(Frame.toHex())});
    // WaitFor instead of waitForFinished, which would block this thread's events, and First could
    // not take the connection that P makes.
    ASSERT_TRUE(WaitFor([&] { return P.state() == QProcess::NotRunning; }));
    const QString Out = QString::fromLocal8Bit(P.readAll());
    if (P.exitCode() != 0 && Out.contains("setpriv"))
        GTEST_SKIP() << "setpriv is not permitted here: " << Out.toStdString();
    EXPECT_EQ(P.exitCode(), 0) << Out.toStdString();
    // print puts a blank between its two values, so an empty answer reads "reply " and a line
    // break. An accepted show would have brought hex digits instead.
    EXPECT_TRUE(Out.contains("reply \n") || Out.contains("Connection reset")) << Out.toStdString();
    ASSERT_TRUE(WaitFor([&] { return !Got.Peers.isEmpty(); }));
    EXPECT_EQ(Got.Peers, QList<bool>{false});
    EXPECT_EQ(Got.Shows, 0);
}

TEST_F(InstanceTest, TheSocketFolderIsPrivateOrNotUsed)
{
    const QString Runtime = Dir.filePath("runtime");
    const QString Temp = Dir.filePath("tmp");
    ASSERT_TRUE(QDir().mkpath(Runtime));
    ASSERT_TRUE(QDir().mkpath(Temp));
    // Environment variables hold for the whole process, so the old values are put back at the end
    // for tests that run later.
    const QByteArray OldRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray OldTmp = qgetenv("TMPDIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(Runtime));
    qputenv("TMPDIR", QFile::encodeName(Temp));
    const QString Own = Runtime + "/voskara/";
    EXPECT_EQ(InstanceDir(), Own);
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(Own).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, mode_t(S_IRWXU));

    // Open to others, or someone else's: a private folder elsewhere.
    ::chmod(QFile::encodeName(Own).constData(), S_IRWXU | S_IRWXG | S_IRWXO);
    const QString Fallback = InstanceDir();
    EXPECT_FALSE(Fallback.startsWith(Runtime)) << Fallback.toStdString();
    EXPECT_TRUE(Fallback.startsWith(Temp)) << Fallback.toStdString();
    ASSERT_EQ(::stat(QFile::encodeName(Fallback).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, mode_t(S_IRWXU));
    EXPECT_EQ(st.st_uid, ::geteuid());
    // Giving a folder away takes root. The rights are put back to 0700 first, so the foreign owner
    // is the one thing wrong with it.
    if (::geteuid() == 0) {
        ::chmod(QFile::encodeName(Own).constData(), S_IRWXU);
        ASSERT_EQ(::chown(QFile::encodeName(Own).constData(), 65534, 65534), 0);
        EXPECT_TRUE(InstanceDir().startsWith(Temp)) << InstanceDir().toStdString();
    }
    qputenv("XDG_RUNTIME_DIR", OldRuntime);
    qputenv("TMPDIR", OldTmp);
}

// ---- A second start ------------------------------------------------------------

class SecondStartTest : public InstanceTest
{
protected:
    std::unique_ptr<TInstanceManager> First;
    std::unique_ptr<TRecorder> Got;
    QStringList Asked;

    void SetUp() override
    {
        InstanceTest::SetUp();
        First = std::make_unique<TInstanceManager>(Folder);
        ASSERT_EQ(First->Claim(), TInstanceManager::TClaim::First);
        Got = std::make_unique<TRecorder>(*First);
    }

    // ClaimInstance reads Flags and may change it. The question seam runs on the other thread;
    // Asked may be read once Start has returned, because get() in Beside orders the two threads.
    // Second lives inside the lambda, so it is gone before the next case begins.
    TInstanceOutcome Start(std::uint8_t &Flags, const QStringList &Args, int Answer)
    {
        TInstanceStartSeams Seams;
        Seams.AskStartTask = [this, Answer](const QString &Title, const QString &Task) {
            Asked << Title + "|" + Task;
            return Answer;
        };
        return Beside([&] {
            TInstanceManager Second(Folder);
            return ClaimInstance(Second, Flags, Args, "Voskara 6.4", Seams);
        });
    }

    // Lets the instance take what reached it.
    void Settle()
    {
        // One more show request marks the end of what came before. A request
        // is answered before the instance hands it on, so one that came
        // before may still be counted while this one is: wait for at least one.
        const int Shows = Got->Shows;
        Beside([&] { return TInstanceManager(Folder).SendShow(); });
        ASSERT_TRUE(WaitFor([&] { return Got->Shows >= Shows + 1; }));
        // Takes Settle's own show request out of the count. Its connection stays in Peers, so a
        // caller that counts connections has to subtract it.
        --Got->Shows;
    }
};

TEST_F(SecondStartTest, WhatASecondStartDoes)
{
    const QString Buj = File("my task.buj");
    const QString Other = File("other.txt");
    const QString Rsj = File("restore.RSJ");
    struct Case
    {
        const char *What;
        std::uint8_t Flags;
        QStringList Args;
        int Answer;
        TInstanceOutcome Outcome;
        std::uint8_t FlagsAfter;
        int Shows;
        QList<QPair<TInstanceMode, QString>> Opens;
        QString Asked;
        int Peers; // connections the instance saw
    };
    // Peers adds one connection for finding the instance and one for each request. "plain" sends a
    // show: 1 + 1 = 2. "Edit" sends an open and a show: 1 + 2 = 3. The automatic start finds the
    // instance and asks for nothing: 1. Batch, edit and settings-file starts do not touch it: 0.
    // The single connection of the end action carries its end request.
    const Case Cases[] = {
        {"plain", 0, {}, 0, TInstanceOutcome::End, 0, 1, {}, {}, 2},
        {"automatic", sfAuto, {"-auto"}, 0, TInstanceOutcome::End, sfAuto, 0, {}, {}, 1},
        {"restore task: edited without a question", 0, {Rsj}, 0, TInstanceOutcome::End, 0, 1,
         {{TInstanceMode::Edit, Rsj}}, {}, 3},
        {"Edit", 0, {Buj}, StartAnswerEdit, TInstanceOutcome::End, 0, 1, {{TInstanceMode::Edit, Buj}},
         "Voskara 6.4|" + Buj, 3},
        {"Control Panel", 0, {"-lang:de", Buj}, StartAnswerPanel, TInstanceOutcome::End, 0, 1,
         {{TInstanceMode::ControlPanel, Buj}}, "Voskara 6.4|" + Buj, 3},
        {"another extension is asked about as a backup task", 0, {Other}, StartAnswerCancel, TInstanceOutcome::End,
         0, 0, {}, "Voskara 6.4|" + Dir.filePath("other.buj"), 1},
        {"Start backup", 0, {Buj}, StartAnswerStart, TInstanceOutcome::RunHere, sfRunHere, 0, {},
         "Voskara 6.4|" + Buj, 1},
        {"Cancel", 0, {Buj}, StartAnswerCancel, TInstanceOutcome::End, 0, 0, {}, "Voskara 6.4|" + Buj, 1},
        {"missing file: no question", 0, {Dir.filePath("gone.buj")}, StartAnswerEdit, TInstanceOutcome::End, 0, 1,
         {}, {}, 2},
        {"batch", sfBatch, {"-force", Buj}, 0, TInstanceOutcome::Separate, sfBatch, 0, {}, {}, 0},
        {"edit", sfEdit, {"-edit", Buj}, 0, TInstanceOutcome::Separate, sfEdit, 0, {}, {}, 0},
        {"settings file", sfIni, {"-ini:x", Buj}, 0, TInstanceOutcome::Separate, sfIni, 0, {}, {}, 0},
        {"end action: told, runs on", sfEnd, {"-end:shutdown", Buj}, 0, TInstanceOutcome::Separate, sfEnd, 0, {},
         {}, 1},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.What);
        // The old recorder is about to be destroyed while First lives on; a signal still tied to
        // it would write into freed memory.
        QObject::disconnect(First.get(), nullptr, nullptr, nullptr);
        Got = std::make_unique<TRecorder>(*First);
        Asked.clear();
        std::uint8_t Flags = C.Flags;
        EXPECT_EQ(Start(Flags, C.Args, C.Answer), C.Outcome);
        EXPECT_EQ(Flags, C.FlagsAfter);
        Settle();
        EXPECT_EQ(Got->Shows, C.Shows);
        EXPECT_EQ(Got->Opens, C.Opens);
        EXPECT_EQ(Asked.join(';'), C.Asked);
        EXPECT_EQ(Got->Peers.size() - 1, C.Peers); // Settle's own connection left out
    }
}

TEST_F(SecondStartTest, ARelativeNameIsHandedOverAbsolute)
{
    File("rel.vfj");
    const QString Old = QDir::currentPath();
    // A relative name has its meaning in the folder of the start that was given it. The current
    // folder belongs to the whole process, so it is put back before the ASSERT below can end the
    // test.
    QDir::setCurrent(Dir.path());
    std::uint8_t Flags = 0;
    EXPECT_EQ(Start(Flags, {"rel.vfj"}, 0), TInstanceOutcome::End);
    QDir::setCurrent(Old);
    Settle();
    ASSERT_EQ(Got->Opens.size(), 1);
    EXPECT_EQ(Got->Opens[0].second, Dir.filePath("rel.vfj"));
}

// ---- The running instance -------------------------------------------------------

TEST(InstanceTaskTest, WhatTheRunningInstanceDoesWithAHandedOverName)
{
    struct Case
    {
        bool IdleBackup, Running, Editor;
        TInstanceTaskAction Action;
    };
    // The rows show which state wins: a logoff backup outweighs a run, and a run outweighs an open
    // editor.
    const Case Cases[] = {
        {true, true, true, TInstanceTaskAction::Ignore},
        {true, false, false, TInstanceTaskAction::Ignore},
        {false, true, true, TInstanceTaskAction::Remember},
        {false, false, true, TInstanceTaskAction::EditorBusy},
        {false, false, false, TInstanceTaskAction::Open},
    };
    for (const Case &C : Cases)
        EXPECT_EQ(InstanceTaskAction(C.IdleBackup, C.Running, C.Editor), C.Action)
            << C.IdleBackup << C.Running << C.Editor;

    TBuMainForm Form;
    QStringList Did;
    bool Editor = false;
    Form.Seams.EditorVisible = [&] { return Editor; };
    Form.Seams.BringToFront = [&] { Did << "front"; };
    Form.Seams.OpenTaskByType = [&](const QString &N) { Did << "edit " + N; };
    Form.Seams.ShowTaskInPanel = [&](const QString &N) { Did << "panel " + N; };
    Form.BackupIsRunning = true;
    Form.OpenInstanceTask(TInstanceMode::Edit, "/t/a.buj");
    EXPECT_EQ(Form.OpenTaskName, "/t/a.buj"); // opened when the run has ended
    EXPECT_TRUE(Did.isEmpty());
    Form.BackupIsRunning = false;
    Form.OpenInstanceTask(TInstanceMode::ControlPanel, "/t/b.buj");
    Form.OpenInstanceTask(TInstanceMode::Edit, "/t/c.rsj");
    EXPECT_EQ(Did, QStringList({"front", "panel /t/b.buj", "front", "edit /t/c.rsj"}));
    // The two later openings clear the remembered name: /t/a.buj is neither kept nor among the
    // steps in Did.
    EXPECT_TRUE(Form.OpenTaskName.isEmpty());
}

// A later start asks the instance to show itself while the automatic start
// checks its schedules (a run): the control panel shows once the run has
// ended, not never.
TEST(InstanceTaskTest, AShowRequestDuringARunShowsThePanelWhenTheRunHasEnded)
{
    TBuMainForm Form;
    int Shown = 0;
    Form.Seams.ShowControlPanel = [&] { ++Shown; };
    Form.BackupIsRunning = true;
    Form.ShowInstance();
    // This call comes too early and must not use up the request. Clearing BackupIsRunning triggers
    // nothing by itself; the call that follows it shows the panel.
    Form.OpenHandedOverTask(); // still running
    EXPECT_EQ(Shown, 0);
    Form.BackupIsRunning = false;
    Form.OpenHandedOverTask();
    EXPECT_EQ(Shown, 1);
    EXPECT_TRUE(Form.ControlPanel);
    Form.OpenHandedOverTask(); // once
    EXPECT_EQ(Shown, 1);
    Form.ShowInstance(); // no run: at once
    EXPECT_EQ(Shown, 2);

    // Logoff backups, or no display: nothing to show, nothing kept.
    struct Case
    {
        bool IdleBackup, NoDisplay;
    };
    for (const Case C : {Case{true, false}, Case{false, true}}) {
        TBuMainForm Quiet;
        int QuietShown = 0;
        Quiet.Seams.ShowControlPanel = [&] { ++QuietShown; };
        Quiet.IdleBackup = C.IdleBackup;
        Quiet.NoDisplay = C.NoDisplay;
        Quiet.BackupIsRunning = true;
        Quiet.ShowInstance();
        Quiet.BackupIsRunning = false;
        // Cleared before the call, so that in the logoff case the reason for staying quiet is
        // gone: a request that had been kept would show the panel now. It has to be dropped when
        // it arrives, not held back.
        Quiet.IdleBackup = false;
        Quiet.OpenHandedOverTask();
        EXPECT_EQ(QuietShown, 0) << C.IdleBackup << C.NoDisplay;
        EXPECT_FALSE(Quiet.ControlPanel);
    }
}

} // namespace
