// `systemd-analyze --user verify` on unit files, as the user manager of a
// home folder would read them.
#pragma once

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QStringList>

namespace vxtest {

// Files checked with Home as the home folder and its "config" as the
// configuration folder; Runtime is the manager's runtime folder (made
// private; its path must stay short for the system's socket names).
inline TToolRun VerifyUserUnits(const QStringList &Files, const QString &Home, const QString &Runtime)
{
    QDir().mkpath(Runtime);
    QFile::setPermissions(Runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env;
    env.insert("PATH", "/usr/bin:/bin");
    env.insert("HOME", Home);
    env.insert("XDG_CONFIG_HOME", Home + "/config");
    env.insert("XDG_RUNTIME_DIR", Runtime);
    return RunTool("systemd-analyze", QStringList{"--user", "verify"} + Files, {}, env);
}

} // namespace vxtest
