// Zip reader: listing, extraction into a folder, extraction into a stream and
// comparison, with and without a password, one archive in memory or a split
// set on disk. Nothing may appear outside the extraction folder.
//
// Input: an option byte (bits 0-1 the password: none, "pw", "secret",
// "wrong"; bit 2 a split set: a byte with the number of earlier volumes and
// each of them as a block, the rest the last volume ".zip"; bit 3 a made
// archive, see MakeArchive), then the archive.
//
// Mutating an AES archive byte by byte almost never gets past its
// authentication code, so the made form writes one with the program's own
// writer from fuzzed names and contents (AE-2 below 20 bytes, AE-1 above,
// encrypted names when asked, password "pw") and then patches single bytes
// of it: the reader then meets valid encrypted entries beside damaged
// headers, sizes and extra fields.
#include "fuzz/FuzzSupport.h"

#include "core/transfer/ZipRead.h"
#include "core/transfer/ZipWrite.h"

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

constexpr int MaxMadeEntries = 4;
constexpr int MaxPatches = 32;

// The made archive: a flags byte (bits 0-1 the key mode, 0 meaning none;
// bit 2 encrypted names; bit 3 compressed), an entry count byte, per entry
// a name block and a content block, then patches (a word offset into the
// archive and a byte that replaces the byte there) up to the end. Empty when
// the writer refuses the input.
QByteArray MakeArchive(vxfuzz::TInput &In)
{
    const std::uint8_t flags = In.Byte();
    const int keyMode = flags & 3;
    const bool compress = flags & 8;
    const int entries = 1 + In.Byte() % MaxMadeEntries;
    const QString src = vxfuzz::FreshFolder(QStringLiteral("zipsrc"));
    const QString zipName = src + QStringLiteral("/made.zip");
    try {
        TZipWrite zip(zipName, src, keyMode ? QByteArray("pw") : QByteArray(), keyMode, 0);
        zip.SetEncryptNames(flags & 4);
        for (int i = 0; i < entries; ++i) {
            QString name = QString::fromUtf8(In.Block());
            if (name.isEmpty())
                name = QStringLiteral("e%1").arg(i);
            const QString file = src + QStringLiteral("/%1.src").arg(i);
            vxfuzz::WriteFile(file, In.Block());
            zip.AddFile(file, name, compress);
        }
        zip.WriteDirectory();
    } catch (const Exception &) {
        return {};
    }
    QFile f(zipName);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray archive = f.readAll();
    for (int i = 0; i < MaxPatches && !In.AtEnd() && !archive.isEmpty(); ++i) {
        const std::uint16_t offset = In.Word();
        archive[offset % archive.size()] = char(In.Byte());
    }
    return archive;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    vxfuzz::Prepare();
    vxfuzz::TInput in(Data, Size);
    const std::uint8_t options = in.Byte();
    const QByteArray password = Passwords[options & 3];
    const bool split = options & 4;
    const bool made = options & 8;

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
        } else if (made) {
            const QByteArray archive = MakeArchive(in);
            if (archive.isEmpty())
                return 0;
            zip = std::make_unique<TZipRead>(archive, QStringLiteral("fuzz.zip"), password, 0, 0);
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
