// Source trees whose names are bytes that are no UTF-8, built and read
// with POSIX calls only (Qt's file classes would change such names).
#pragma once

#include <QByteArray>
#include <QString>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace vxtest {

// A file with 0xFF in its name, a Latin-1 folder with a file in it, a
// Windows-1252 name, beside valid names.
const QByteArray BadByteFile = "bad \xFF.txt";
const QByteArray LatinDir = "lat\xE9";
const QByteArray Cp1252File = "cp\x80" "1252.txt";

inline void WriteRaw(const QByteArray &Path, const QByteArray &Data)
{
    const int fd = ::open(Path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << Path.constData() << ": " << std::strerror(errno);
    ASSERT_EQ(::write(fd, Data.constData(), size_t(Data.size())), Data.size());
    ::close(fd);
}

// Adds the odd names to the existing folder Dir (bytes).
inline void AddByteNames(const QByteArray &Dir)
{
    WriteRaw(Dir + '/' + BadByteFile, "x");
    WriteRaw(Dir + '/' + Cp1252File, "windows text");
    ASSERT_EQ(::mkdir((Dir + '/' + LatinDir).constData(), 0755), 0);
    WriteRaw(Dir + '/' + LatinDir + "/in latin.txt", "latin folder");
    WriteRaw(Dir + '/' + LatinDir + '/' + BadByteFile, "deeper");
}

// Removes the folders Dirs (bytes) with everything in them; Qt's temporary
// folder cannot remove names that are no UTF-8.
inline void RemoveByteTrees(std::initializer_list<QByteArray> Dirs)
{
    std::error_code ec;
    for (const QByteArray &dir : Dirs)
        std::filesystem::remove_all(dir.toStdString(), ec);
}

// Every file below Dir: its path relative to Dir (bytes, with Suffix taken
// off when it has it) and its content (empty with NoData).
inline std::map<QByteArray, QByteArray> ByteTree(const QByteArray &Dir, const QByteArray &Suffix = QByteArray(),
                                                 bool NoData = false)
{
    namespace fs = std::filesystem;
    std::map<QByteArray, QByteArray> files;
    const fs::path root(Dir.toStdString());
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file())
            continue;
        QByteArray rel = QByteArray::fromStdString(fs::relative(it->path(), root).native());
        if (!Suffix.isEmpty() && rel.endsWith(Suffix))
            rel.chop(Suffix.size());
        QByteArray data;
        if (!NoData) {
            const int fd = ::open(it->path().c_str(), O_RDONLY | O_CLOEXEC);
            char buf[4096];
            for (ssize_t n; fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0;)
                data.append(buf, n);
            if (fd >= 0)
                ::close(fd);
        }
        files[rel] = data;
    }
    return files;
}

} // namespace vxtest
