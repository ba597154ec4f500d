/*
 * Builds the names files are staged under, reads the process id back out of them, and deletes
 * those whose process no longer runs. The tag is the link between both halves: the patterns here
 * accept just the shapes the tag functions and mkstemp make, so a change to one needs the other
 * changed too. Both removal functions hand a name test to RemoveFilesIn, which does the listing
 * and deleting.
 */
#include "core/fs/StagingFiles.h"

#include "core/text/NameBytes.h"
#include "core/fs/PathUtils.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSysInfo>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qsizetype NameMax = 255; // bytes of one file-name component

const QRegularExpression &StagingPattern()
{
    // Not anchored at the start, as anything may precede the tag. The optional last group lets an
    // archive's extension follow, as in "b.vx12-0123abcd.tmp.z01".
    static const QRegularExpression pattern(QStringLiteral("\\.vx([1-9][0-9]{0,9})-(?:[0-9a-f]{8}|[A-Za-z0-9]{6})\\.tmp(\\.[^./]*)?$"));
    return pattern;
}

// Bytes of Name as the system is given it; plain ASCII without a conversion.
qsizetype NameByteSize(const QString &Name)
{
    for (const QChar c : Name)
        if (c.unicode() >= 0x80)
            return NameToBytes(Name).size();
    return Name.size();
}

} // namespace

QString StagingProcessPrefix()
{
    return QStringLiteral("vx%1-").arg(::getpid());
}

QString NewStagingTag()
{
    return StagingProcessPrefix() + QStringLiteral("%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
}

namespace {

// Four hex digits of this machine: of its machine id, else its host name.
const QString &MachineMark()
{
    // Worked out once per process. The checksum has 16 bits, hence exactly four hex digits.
    static const QString mark = [] {
        QByteArray id = QSysInfo::machineUniqueId();
        if (id.isEmpty())
            id = QSysInfo::machineHostName().toUtf8();
        return QStringLiteral("%1").arg(qChecksum(id), 4, 16, QLatin1Char('0'));
    }();
    return mark;
}

} // namespace

QString NewMachineStagingTag()
{
    // Four digits of mark and four random ones keep the eight-digit shape of NewStagingTag, so the
    // same patterns read both tags.
    return StagingProcessPrefix() + MachineMark()
           + QStringLiteral("%1").arg(QRandomGenerator::system()->generate() & 0xFFFF, 4, 16, QLatin1Char('0'));
}

// The room left for the name is 255 bytes less the leading dot and the tail. With the 15-byte tag
// "vx1234-0a1b2c3d" the tail takes 20, leaving 234 bytes, so a name of up to 78 UTF-16 units takes
// the quick way. Longer names, and paths without a folder part, are measured in bytes below.
QString CopyStagingName(const QString &FinalPath, const QString &Tag)
{
    static constexpr QStringView Ext = u".tmp";
    const qsizetype cut = FinalPath.lastIndexOf(PathDelimiter) + 1;
    // The tail is "." + Tag + Ext.
    const qsizetype room = NameMax - 1 - (1 + NameByteSize(Tag) + Ext.size());
    // No UTF-16 unit takes more than three bytes: a short name fits as it is.
    if (cut > 0 && cut < FinalPath.size() && (FinalPath.size() - cut) * 3 <= room)
    {
        // Made in place: one allocation for a name made for every copy.
        QString staged(FinalPath.size() + 2 + Tag.size() + Ext.size(), Qt::Uninitialized);
        QChar *out = staged.data();
        out = std::copy(FinalPath.cbegin(), FinalPath.cbegin() + cut, out);
        *out++ = QLatin1Char('.');
        out = std::copy(FinalPath.cbegin() + cut, FinalPath.cend(), out);
        *out++ = QLatin1Char('.');
        out = std::copy(Tag.cbegin(), Tag.cend(), out);
        std::copy(Ext.begin(), Ext.end(), out);
        return staged;
    }
    const QString tail = QLatin1Char('.') + Tag + Ext.toString();
    QString name = ExtractLastDir(FinalPath);
    while (!name.isEmpty() && NameToBytes(name).size() > room) {
        name.chop(1);
        // A character outside the basic plane takes two units; once its low half is cut, the high
        // half must go too.
        if (!name.isEmpty() && name.back().isHighSurrogate())
            name.chop(1);
    }
    return JoinPath(GetParentDir(FinalPath), QLatin1Char('.') + name + tail);
}

QString ArchiveStagingName(const QString &FinalPath, const QString &Tag)
{
    return InsertSuffix(FinalPath, QLatin1Char('.') + Tag + QStringLiteral(".tmp"));
}

qint64 StagingFileOwner(const QString &FileName)
{
    // The id has at most ten digits, which fits in qint64, and starts with 1 to 9, so 0 is free to
    // mean "no staging file".
    const QRegularExpressionMatch m = StagingPattern().match(MatchableName(FileName));
    return m.hasMatch() ? m.captured(1).toLongLong() : 0;
}

QString CopyStagingFinalName(const QString &FileName)
{
    // Stricter than StagingPattern: the leading dot, eight hex digits and the ending ".tmp" are
    // all required, so archive volumes and mkstemp names give "". ".a.txt.vx12-0123abcd.tmp" gives
    // "a.txt".
    static const QRegularExpression pattern(QStringLiteral("^\\.(.+)\\.vx[1-9][0-9]{0,9}-[0-9a-f]{8}\\.tmp$"),
                                            QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = pattern.match(MatchableName(FileName));
    return m.hasMatch() ? FileName.mid(m.capturedStart(1), m.capturedLength(1)) : QString();
}

bool ProcessAlive(qint64 Pid)
{
    // For kill, 0 and negative ids mean process groups, and a ten-digit id such as 9999999999
    // would be cut to some other process's id by the cast.
    if (Pid <= 0 || Pid > std::numeric_limits<pid_t>::max())
        return false;
    // Signal 0 sends nothing and just checks the id; EPERM means the process exists but belongs to
    // another user.
    return ::kill(pid_t(Pid), 0) == 0 || errno == EPERM;
}

bool IsLiveStagingFile(const QString &FileName)
{
    const qint64 owner = StagingFileOwner(FileName);
    return owner != 0 && ProcessAlive(owner);
}

namespace {

// Deletes the regular files directly in Dir whose names Take accepts (never
// a link or a folder); the paths deleted.
QStringList RemoveFilesIn(const QString &Dir, const std::function<bool(const char *Name)> &Take)
{
    QStringList deleted;
    const QByteArray native = NameToBytes(ExcludeTrailingDelimiter(Dir));
    const int dirFd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return deleted;
    DIR *d = ::fdopendir(dirFd);
    // From here on a successful fdopendir owns dirFd and closedir closes it; only on failure is it
    // closed by hand.
    if (!d) {
        ::close(dirFd);
        return deleted;
    }
    // Names are gathered first, so the folder does not change while it is being listed.
    QList<QByteArray> taken;
    while (const dirent *e = ::readdir(d))
        if (Take(e->d_name))
            taken.append(QByteArray(e->d_name));
    for (const QByteArray &name : std::as_const(taken)) {
        struct stat st;
        // Checked and deleted relative to the open folder, so both act on the folder that was
        // listed even if its path is renamed meanwhile. A file that cannot be deleted is just left
        // out of the result.
        if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)
            && ::unlinkat(dirFd, name.constData(), 0) == 0)
            deleted.append(JoinPath(Dir, BytesToName(name)));
    }
    ::closedir(d);
    return deleted;
}

} // namespace

QStringList RemoveOrphanedStagingFiles(const QString &Dir, const std::function<bool(const QString &Path)> &Keep)
{
    return RemoveFilesIn(Dir, [&](const char *Name) {
        // The tag is ASCII: the bytes of the rest of the name need no decoding.
        const QString name = QString::fromLatin1(Name);
        // Keep is asked last, so it sees only names whose process is gone.
        return StagingFileOwner(name) != 0 && !IsLiveStagingFile(name)
               && !(Keep && Keep(JoinPath(Dir, BytesToName(QByteArray(Name)))));
    });
}

QStringList RemoveOrphanedMachineStaging(const QString &FinalPath)
{
    const qsizetype cut = FinalPath.lastIndexOf(PathDelimiter);
    // "a.txt" is looked for in ".", "/a.txt" in "/", and "/d/a.txt" in "/d".
    const QString dir = cut < 0 ? QStringLiteral(".") : cut == 0 ? QString(PathDelimiter) : FinalPath.left(cut);
    const QString name = FinalPath.mid(cut + 1);
    if (name.isEmpty())
        return {};
    // ".<name>.vx": the bytes every staging name of this file begins with.
    const QByteArray start = '.' + NameToBytes(name) + ".vx";
    static const QRegularExpression tagPattern(QStringLiteral("\\.vx[1-9][0-9]{0,9}-([0-9a-f]{4})[0-9a-f]{4}\\.tmp$"));
    return RemoveFilesIn(dir, [&](const char *Name) {
        if (!QByteArrayView(Name).startsWith(start))
            return false;
        const QString staged = BytesToName(QByteArray(Name));
        const QRegularExpressionMatch m = tagPattern.match(MatchableName(staged));
        // The mark is compared because a process id says nothing about another machine's
        // processes. The final name is compared in full because ".a.vx1.vx12-0123abcd.tmp" also
        // begins with ".a.vx" but belongs to "a.vx1".
        return m.hasMatch() && m.captured(1) == MachineMark() && CopyStagingFinalName(staged) == name
               && !IsLiveStagingFile(staged);
    });
}
