// A temporary folder for file tests, with small helpers to build trees in it.
#pragma once

#include "core/fs/ArchiveMark.h"
#include "tests/support/TestSupport.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace vxtest {

class FileTree : public ::testing::Test
{
protected:
    QString Path(const QString &Rel) const { return Tmp.path() + QLatin1Char('/') + Rel; }
    QByteArray Native(const QString &Rel) const { return QFile::encodeName(Path(Rel)); }

    void Write(const QString &Rel, const QByteArray &Data = "data") { WriteFile(Path(Rel), Data); }
    void Append(const QString &Rel, const QByteArray &Data)
    {
        QFile f(Path(Rel));
        ASSERT_TRUE(f.open(QIODevice::Append));
        ASSERT_EQ(f.write(Data), Data.size());
    }
    void MkDir(const QString &Rel) { ASSERT_TRUE(QDir().mkpath(Path(Rel))); }
    void Link(const QString &Target, const QString &Rel)
    {
        ASSERT_EQ(::symlink(QFile::encodeName(Target).constData(), Native(Rel).constData()), 0);
    }
    bool Exists(const QString &Rel) const
    {
        struct stat st;
        return ::lstat(Native(Rel).constData(), &st) == 0;
    }
    mode_t Mode(const QString &Rel) const
    {
        struct stat st;
        return ::lstat(Native(Rel).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
    }
    void SetMode(const QString &Rel, mode_t Mode) { ASSERT_EQ(::chmod(Native(Rel).constData(), Mode), 0); }
    // Sets the last-write time (whole seconds since 1970).
    void SetMTime(const QString &Rel, time_t Secs)
    {
        timespec ts[2] = {{Secs, 0}, {Secs, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, Native(Rel).constData(), ts, AT_SYMLINK_NOFOLLOW), 0);
    }
    timespec MTime(const QString &Rel) const
    {
        struct stat st {};
        ::lstat(Native(Rel).constData(), &st);
        return st.st_mtim;
    }
    // The names of folder Rel in the order the system lists them (the order
    // a walk meets them), names starting with a dot left out.
    QStringList ListedNames(const QString &Rel) const
    {
        QStringList names;
        DIR *d = ::opendir(Native(Rel).constData());
        while (const dirent *e = d ? ::readdir(d) : nullptr)
            if (e->d_name[0] != '.')
                names.append(QFile::decodeName(e->d_name));
        if (d)
            ::closedir(d);
        return names;
    }
    // Size bytes of file number I's own, led by its number.
    static QByteArray NumberedContent(int I, int Size)
    {
        QByteArray data(Size, char('a' + I % 26));
        data.prepend(QByteArray::number(I) + ':');
        return data;
    }
    // Every entry name of a folder (temporary files show up here).
    QStringList Names(const QString &Rel) const
    {
        return QDir(Path(Rel)).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                         QDir::Name);
    }
    // Rewrites Rel with Content (of the same size) and sets its times back,
    // as `touch -r` from a copy of the old file would. First waits until a
    // change gets a status change time past the margin of Rel's archive
    // mark: a change closer to the mark cannot be told from its own write.
    void RewriteKeepingTimes(const QString &Rel, const QByteArray &Content)
    {
        char buf[128];
        const ssize_t n = ::getxattr(Native(Rel).constData(), "user.voskara.archived", buf, sizeof buf);
        ASSERT_GT(n, 0) << "no archive mark on " << Rel.toStdString();
        const std::int64_t marked = QByteArray(buf, int(n)).split(' ').value(3).toLongLong();
        const QDeadlineTimer deadline(10000);
        for (;;) {
            Write(QStringLiteral(".ctime-probe"));
            struct statx sx;
            ASSERT_EQ(::statx(AT_FDCWD, Native(QStringLiteral(".ctime-probe")).constData(), 0, STATX_CTIME, &sx), 0);
            if (std::int64_t(sx.stx_ctime.tv_sec) * 1000000000 + sx.stx_ctime.tv_nsec > marked + ArchiveMarkMarginNs)
                break;
            ASSERT_FALSE(deadline.hasExpired()) << "the file system clock does not move";
            QThread::msleep(1);
        }
        struct stat st;
        ASSERT_EQ(::stat(Native(Rel).constData(), &st), 0);
        ASSERT_EQ(qsizetype(st.st_size), Content.size());
        QFile f(Path(Rel));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite)); // same file, same inode
        ASSERT_EQ(f.write(Content), Content.size());
        f.close();
        const timespec times[2] = {st.st_atim, st.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, Native(Rel).constData(), times, 0), 0);
    }
    // True when the temporary folder's file system keeps user xattrs.
    bool HasUserXattrs()
    {
        Write(QStringLiteral(".xattr-probe"));
        const QByteArray p = Native(QStringLiteral(".xattr-probe"));
        const bool ok = ::setxattr(p.constData(), "user.probe", "1", 1, 0) == 0;
        ::unlink(p.constData());
        return ok;
    }
    // Mounts a small tmpfs at Rel; false when mounting is not allowed here.
    bool MountSmallTmpfs(const QString &Rel, const char *Size)
    {
        MkDir(Rel);
        const QByteArray opts = QByteArray("size=") + Size;
        if (::mount("tmpfs", Native(Rel).constData(), "tmpfs", 0, opts.constData()) != 0)
            return false;
        Mounted.append(Native(Rel));
        return true;
    }
    bool RemountReadOnly(const QString &Rel)
    {
        return ::mount(nullptr, Native(Rel).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    void TearDown() override
    {
        for (const QByteArray &m : Mounted)
            ::umount2(m.constData(), MNT_DETACH);
        // Give write permission back so the folder can be removed.
        QDir root(Tmp.path());
        ::chmod(QFile::encodeName(Tmp.path()).constData(), 0700);
        FixModes(Tmp.path());
    }

    QTemporaryDir Tmp;
    QList<QByteArray> Mounted;

private:
    static void FixModes(const QString &Dir)
    {
        const QFileInfoList entries =
            QDir(Dir).entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
        for (const QFileInfo &e : entries) {
            ::chmod(QFile::encodeName(e.filePath()).constData(), 0700);
            FixModes(e.filePath());
        }
    }
};

} // namespace vxtest
