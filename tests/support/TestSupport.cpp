#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <random>

namespace vxtest {

QString SourceDir()
{
    QByteArray dir = qgetenv("VX_SOURCE_DIR");
    if (!dir.isEmpty())
        return QString::fromLocal8Bit(dir);
    // Not given (ctest drops the variable for some labels): the nearest
    // folder above the test program that holds the test sources.
    for (QDir d(QCoreApplication::applicationDirPath());; ) {
        if (QFileInfo::exists(d.filePath(QStringLiteral("tests/support/TestMain.cpp"))))
            return d.path();
        if (!d.cdUp())
            break;
    }
    return QDir::currentPath();
}

void WriteFile(const QString &Path, const QByteArray &Data)
{
    QDir().mkpath(QFileInfo(Path).absolutePath());
    QFile f(Path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << Path.toStdString();
    ASSERT_EQ(f.write(Data), Data.size());
}

QByteArray ReadFile(const QString &Path)
{
    QFile f(Path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

QByteArray RandomBytes(qsizetype Size, unsigned Seed)
{
    std::mt19937 gen(Seed);
    QByteArray data(Size, '\0');
    for (char &c : data)
        c = char(gen());
    return data;
}

} // namespace vxtest
