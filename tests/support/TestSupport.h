// Small helpers shared by the tests.
#pragma once

#include <QByteArray>
#include <QString>

namespace vxtest {

// Qt on the offscreen platform with a private runtime folder; call before
// the application object is made.
void PrepareOffscreen();

// Root of the source tree (fixtures live below tests/).
QString SourceDir();

// Writes Data to Path, creating folders as needed; fails the test on error.
void WriteFile(const QString &Path, const QByteArray &Data);

// Whole content of Path; empty when it cannot be read.
QByteArray ReadFile(const QString &Path);

// Size pseudo-random bytes, the same for the same Seed.
QByteArray RandomBytes(qsizetype Size, unsigned Seed);

} // namespace vxtest
