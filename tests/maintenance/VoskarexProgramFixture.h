// The built program Voskarex started as a user or a scheduler starts it:
// without a display, in a folder of the test's own (below the working
// folder, named after the test), with its own settings file there.
#pragma once

#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vxtest {

class VoskarexProgramTest : public ::testing::Test
{
protected:
    // Prefix names the test's folder ("<Prefix>-XXXXXX").
    explicit VoskarexProgramTest(const QString &Prefix)
        : Dir(QDir::currentPath() + QLatin1Char('/') + Prefix + QStringLiteral("-XXXXXX"))
    {
    }

    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        Program = QCoreApplication::applicationDirPath() + QStringLiteral("/Voskarex");
        ASSERT_TRUE(QFileInfo(Program).isExecutable());
    }
    QString Path(const QString &Name) const { return Dir.filePath(Name); }
    // Args after the option naming the test's settings file.
    QStringList WithSettings(const QStringList &Args) const
    {
        return QStringList{"-ini:" + Path("settings/Voskarex.ini")} + Args;
    }
    // Starts the program with Args (WithSettings).
    void Start(QProcess &P, const QStringList &Args)
    {
        PrepareHeadlessStart(P, Dir.path());
        P.start(Program, WithSettings(Args));
        ASSERT_TRUE(P.waitForStarted());
    }
    // Runs the program with Args to its end: its exit code; what it wrote in
    // Output.
    int Run(const QStringList &Args)
    {
        QProcess P;
        Start(P, Args);
        return FinishStart(P, 120000, Output);
    }
    // The task log Name.log in the test's folder.
    QString LogOf(const QString &Name) const { return QString::fromUtf8(ReadFile(Path(Name + ".log"))); }

    QTemporaryDir Dir;
    QString Program;
    QString Output;
};

} // namespace vxtest
