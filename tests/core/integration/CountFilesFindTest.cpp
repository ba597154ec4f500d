// CountFiles against find(1) on a real tree.
#include "core/fs/FileUtils.h"

#include "tests/core/FileTestTree.h"

#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

using vxtest::FileTree;

namespace {

class CountFilesFind : public FileTree
{
protected:
    // Files (and links that are not folders) below Rel named *Ext, as find
    // counts them without following links.
    int FindCount(const QString &Ext, bool Recursive)
    {
        QStringList args = {Path("")};
        if (!Recursive)
            args << "-maxdepth" << "1";
        args << "-name" << "*" + Ext << "(" << "-xtype" << "f" << "-o" << "-xtype" << "l" << ")";
        QProcess find;
        find.start(QStringLiteral("find"), args);
        EXPECT_TRUE(find.waitForFinished(30000));
        EXPECT_EQ(find.exitCode(), 0) << find.readAllStandardError().toStdString();
        return int(find.readAllStandardOutput().count('\n'));
    }
};

TEST_F(CountFilesFind, AgreesWithFind)
{
    if (QStandardPaths::findExecutable(QStringLiteral("find")).isEmpty())
        GTEST_SKIP() << "find is not installed";
    for (int i = 0; i < 5; ++i) {
        Write(QStringLiteral("a%1.txt").arg(i));
        Write(QStringLiteral("sub%1/b.txt").arg(i));
        Write(QStringLiteral("sub%1/deep/c.log").arg(i));
        Write(QStringLiteral("sub%1/deep/.hidden.txt").arg(i));
    }
    Write("outside/o1.txt");
    Write("outside/o2.txt");
    Write("tree-only/x.TXT");
    Link(Path("a0.txt"), "sub1/filelink.txt");
    Link(Path("outside"), "sub2/dirlink");       // not entered
    Link(Path("nothing"), "sub3/dangling.txt");  // a link entry all the same
    ASSERT_EQ(::mkfifo(Native("sub4/fifo.txt").constData(), 0600), 0); // skipped

    // find does not see the FIFO as a file either (-xtype p).
    for (const QString &ext : {QStringLiteral(".txt"), QStringLiteral(".log"), QStringLiteral(".TXT")}) {
        EXPECT_EQ(CountFiles(Path(""), true, ext), FindCount(ext, true)) << ext.toStdString();
        EXPECT_EQ(CountFiles(Path(""), false, ext), FindCount(ext, false)) << ext.toStdString();
    }
    EXPECT_EQ(CountFiles(Path(""), true, ""), FindCount("", true));
}

} // namespace
