// Zip reader: listing, extraction into a folder, extraction into a stream and
// comparison, with and without a password, one archive in memory or a split
// set on disk. Nothing may appear outside the extraction folder.
//
// Input: an option byte (bits 0-1 the password: none, "pw", "secret",
// "wrong"; bit 2 a split set: a byte with the number of earlier volumes and
// each of them as a block, the rest the last volume ".zip"), then the archive.
#include "fuzz/FuzzSupport.h"

#include "core/transfer/ZipRead.h"

#include <QBuffer>
#include <QDir>
#include <QFile>

namespace {

// A stream that refuses to grow past a limit, so an entry claiming gigabytes
// ends in a write error instead of filling memory.
class TBoundedBuffer : public QBuffer
{
protected:
    qint64 writeData(const char *Data, qint64 Len) override
    {
        if (size() + Len > Limit)
            return -1;
        return QBuffer::writeData(Data, Len);
    }

private:
    static constexpr qint64 Limit = 16 << 20;
};

constexpr int MaxEntries = 64;

const QByteArray Passwords[] = {QByteArray(), "pw", "secret", "wrong"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    vxfuzz::Prepare();
    vxfuzz::TInput in(Data, Size);
    const std::uint8_t options = in.Byte();
    const QByteArray password = Passwords[options & 3];
    const bool split = options & 4;

    const QString work = vxfuzz::FreshFolder(QStringLiteral("zip"));
    const QString out = work + QStringLiteral("/out");
    QDir().mkpath(out);
    const QString ref = work + QStringLiteral("/ref");
    vxfuzz::WriteFile(ref, QByteArray("reference data"));
    QStringList expected = {QStringLiteral("out"), QStringLiteral("ref")};

    std::unique_ptr<TZipRead> zip;
    try {
        if (split) {
            const int volumes = in.Byte() % 4;
            for (int i = 1; i <= volumes; ++i) {
                const QString name = QStringLiteral("a.z%1").arg(i, 2, 10, QLatin1Char('0'));
                vxfuzz::WriteFile(work + QLatin1Char('/') + name, in.Block());
                expected << name;
            }
            vxfuzz::WriteFile(work + QStringLiteral("/a.zip"), in.Rest());
            expected << QStringLiteral("a.zip");
            zip = std::make_unique<TZipRead>(work + QStringLiteral("/a.zip"), password, 0, 0);
        } else {
            zip = std::make_unique<TZipRead>(in.Rest(), QStringLiteral("fuzz.zip"), password, 0, 0);
        }
        zip->SetTempDir(work + QStringLiteral("/none"));
        zip->ReadDirectory();
    } catch (const Exception &) {
        return 0;
    }
    expected.sort();

    const int count = std::min(zip->Count(), MaxEntries);
    for (int i = 0; i < count; ++i) {
        (void)zip->Filename(i);
        (void)zip->IsEncrypted(i);
        (void)zip->IndexOf(zip->Filename(i));
        try {
            TBoundedBuffer stream;
            stream.open(QIODevice::ReadWrite);
            zip->ExtractToStream(i, &stream);
        } catch (const Exception &) {
        }
        try {
            const QString path = QDir::cleanPath(zip->ExtractToDir(i, out, false));
            vxfuzz::Require(path.startsWith(out + QLatin1Char('/')), "extracted outside the folder", path);
        } catch (const Exception &) {
        }
        try {
            zip->CompareToFile(i, ref);
        } catch (const Exception &) {
        }
    }
    zip.reset();

    // Everything written is below out/ (or is an input volume).
    QStringList outside;
    for (const QString &name : vxfuzz::Listing(work)) {
        if (!name.startsWith(QStringLiteral("out/")) && !expected.contains(name))
            outside << name;
    }
    vxfuzz::Require(outside.isEmpty(), "written outside the extraction folder", outside.join(QLatin1Char(' ')));
    return 0;
}
