/*
 * Gives a fuzz target a throwaway folder tree and the tools to fill and check it. Prepare has to
 * run first: it sets FHome, which Home and FreshFolder build on, and points the environment there
 * before Qt starts. WriteFile and FreshFolder pass their results to Require, which ends the
 * process on failure. TInput depends on none of that state and moves FPos through bytes the caller
 * keeps alive.
 */
#include "fuzz/FuzzSupport.h"

#include "core/seams/MsgDialogs.h"
#include "core/seams/StatusSink.h"
#include "core/settings/BuConsts.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace vxfuzz {
namespace {

QString FHome;
constexpr int FuzzBufferSize = 64 << 10;

void DropMessage(QtMsgType, const QMessageLogContext &, const QString &) {}

// An empty path would make QDir mean the current folder, hence the test. This runs on normal exit
// only, since abort skips atexit handlers: after a finding the folder stays on disk.
void RemoveHome()
{
    if (!FHome.isEmpty())
        QDir(FHome).removeRecursively();
}

} // namespace

void Prepare()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // Below the caller's temporary folder, so nothing of the real home is
    // ever read or written.
    const char *tmp = std::getenv("TMPDIR");
    // mkdtemp replaces the six X in place, so pattern holds the real folder name afterwards.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vxfuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::abort();
    }
    FHome = QString::fromLocal8Bit(pattern.c_str());
    const std::string home = pattern;
    for (const char *sub : {"config", "data", "cache", "state", "runtime", "tmp"})
        QDir().mkpath(FHome + QLatin1Char('/') + QLatin1String(sub));
    QFile::setPermissions(FHome + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // TMPDIR was read above, before it is overwritten here; the values must be in place before Qt
    // or the settings look up a path.
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
    setenv("XDG_STATE_HOME", (home + "/state").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (home + "/runtime").c_str(), 1);
    setenv("TMPDIR", (home + "/tmp").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::atexit(RemoveHome);

    // QCoreApplication keeps references to argc and argv, so both must live as long as it does.
    static int argc = 1;
    static char name[] = "vxfuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    qInstallMessageHandler(DropMessage);
    DefaultSettings(ProgSettings, FHome + QStringLiteral("/tasks"), QStringLiteral("Drv?"));
    // Inputs are at most 64 KiB: the default 4 MiB buffers (two per
    // encrypted file) only cost time, and small ones cross block boundaries.
    ProgSettings.CopySettings.BufferSize = FuzzBufferSize;
    static THeadlessMessageHandler messages;
    static THeadlessStatusSink status;
    SetMessageHandler(&messages);
    SetStatusSink(&status);
}

QString Home()
{
    return FHome;
}

QString FreshFolder(const QString &Name)
{
    const QString path = FHome + QLatin1Char('/') + Name;
    QDir dir(path);
    dir.removeRecursively();
    Require(QDir().mkpath(path), "work folder cannot be made", path);
    return path;
}

void WriteFile(const QString &Path, const QByteArray &Data)
{
    QFile f(Path);
    Require(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(Data) == Data.size(),
            "input file cannot be written", Path);
}

QStringList Listing(const QString &Dir)
{
    // Hidden and System bring in dot files and broken links. Iteration order is unspecified, so
    // sorting is what lets two listings be compared with ==.
    QStringList names;
    QDirIterator it(Dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    const QDir base(Dir);
    while (it.hasNext())
        names << base.relativeFilePath(it.next());
    names.sort();
    return names;
}

void Require(bool Ok, const char *Why, const QString &Detail)
{
    if (Ok)
        return;
    std::fprintf(stderr, "FINDING: %s %s\n", Why, Detail.toLocal8Bit().constData());
    std::abort();
}

std::uint8_t TInput::Byte()
{
    return FPos < FSize ? static_cast<std::uint8_t>(FData[FPos++]) : 0;
}

std::uint16_t TInput::Word()
{
    // Low byte first, read in its own statement to fix the order: 34 12 gives 0x1234, and a lone
    // last 34 gives 0x0034.
    const std::uint16_t lo = Byte();
    return static_cast<std::uint16_t>(lo | (Byte() << 8));
}

QByteArray TInput::Block()
{
    const std::size_t n = std::min<std::size_t>(Word(), FSize - std::min(FPos, FSize));
    QByteArray b(FData + FPos, static_cast<qsizetype>(n));
    FPos += n;
    return b;
}

QByteArray TInput::Rest()
{
    if (FPos >= FSize)
        return {};
    QByteArray b(FData + FPos, static_cast<qsizetype>(FSize - FPos));
    FPos = FSize;
    return b;
}

} // namespace vxfuzz
