// What the fuzz targets share: a private home for the whole process (HOME,
// XDG_* and TMPDIR point below it before the first input), a work folder
// emptied for every input, a reader that takes typed values from the front
// of an input, and a check that nothing was written outside a folder.
#pragma once

#include "core/text/Exceptions.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

namespace vxfuzz {

// Sets up the process once (private home, Qt application, messages off,
// default program settings); every target calls it first for each input.
void Prepare();

// The private home (without trailing "/").
QString Home();

// A folder below the home, empty on return (its old content removed
// without following links).
QString FreshFolder(const QString &Name);

// Writes Data to Path; aborts when that fails (the harness is broken then).
void WriteFile(const QString &Path, const QByteArray &Data);

// Every path below Dir (links not followed), relative, sorted.
QStringList Listing(const QString &Dir);

// Aborts with Why when the check fails: a finding.
void Require(bool Ok, const char *Why, const QString &Detail = QString());

// Takes values from the front of an input; past its end every value is 0
// and every block empty.
class TInput
{
public:
    TInput(const std::uint8_t *Data, std::size_t Size)
        : FData(reinterpret_cast<const char *>(Data)), FSize(Size) {}

    std::uint8_t Byte();
    std::uint16_t Word();
    // A block of the length in the next word (cut at the end of the input).
    QByteArray Block();
    // The rest of the input.
    QByteArray Rest();
    bool AtEnd() const { return FPos >= FSize; }

private:
    const char *FData;
    std::size_t FSize;
    std::size_t FPos = 0;
};

} // namespace vxfuzz
