// Single files: the gzip variant (".gz", ".gze") and ordinary gzip files,
// encrypted files (".enc"), bare AE streams; their headers and their
// restore into a file. Nothing may appear beside the restored file.
//
// Input: an option byte (bits 0-1: what restores it: the gzip reader, the
// decryption, a bare AE stream, or none but the comparison with a small
// reference; bits 2-3 the password: none, "pw", "secret", "wrong"; bits 4-5
// the key mode 1-3 of a bare stream; bits 6-7 the form it is compared as:
// gzip, single-file zip, encrypted or plain), then the file.
#include "fuzz/FuzzSupport.h"

#include "core/transfer/AesLib.h"
#include "core/transfer/DecryptThread.h"
#include "core/transfer/GZipThread.h"
#include "core/transfer/ZipThreads.h"

#include <QBuffer>
#include <QFile>

namespace {

const QByteArray Passwords[] = {QByteArray(), "pw", "secret", "wrong"};

template <class T>
void Restore(const QString &From, const QString &To, const std::shared_ptr<TEncryption> &Enc)
{
    T thread(From, To, Enc, 0x10000);
    thread.Start();
    vxfuzz::Require(thread.WaitUntilDone(), "restore does not end");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    vxfuzz::Prepare();
    vxfuzz::TInput in(Data, Size);
    const std::uint8_t options = in.Byte();
    const int kind = options & 3;
    const QByteArray password = Passwords[(options >> 2) & 3];
    const int keyMode = std::max(1, (options >> 4) & 3);
    const QByteArray file = in.Rest();

    const QString work = vxfuzz::FreshFolder(QStringLiteral("single"));
    const QString source = work + QStringLiteral("/in");
    vxfuzz::WriteFile(source, file);

    {
        QBuffer stream;
        stream.setData(file);
        stream.open(QIODevice::ReadOnly);
        QString name;
        std::uint32_t time = 0;
        int mode = 0;
        qint64 cSize = 0, uSize = 0;
        (void)ReadGzHeader(&stream, name, time, mode, cSize, uSize);
        stream.seek(0);
        std::uint8_t encMode = 0;
        TEncHeader header{};
        (void)ReadEncHeader(&stream, encMode, header);
        TGzFileInfo info;
        (void)GetGzFileInfo(source, info);
        (void)GetEncFileInfo(source, info);
    }

    const std::shared_ptr<TEncryption> enc =
        password.isEmpty() ? nullptr : std::make_shared<TEncryption>(password, keyMode, 0x10000);
    const QString out = work + QStringLiteral("/out");
    try {
        switch (kind) {
        case 0:
            Restore<TGUnZipThread>(source, out, enc);
            break;
        case 1:
            Restore<TDecryptThread>(source, out, enc);
            break;
        case 2:
            if (enc) {
                QBuffer from;
                from.setData(file);
                from.open(QIODevice::ReadOnly);
                QBuffer to;
                to.open(QIODevice::WriteOnly);
                (void)enc->DecryptStream(&from, &to, file.size(), false);
            }
            break;
        default: {
            // Compared as it unpacks, whatever it unpacks to.
            const int form = (options >> 6) & 3;
            vxfuzz::WriteFile(out, file.left(64));
            TCompareThread thread(source, out, form == 3 ? nullptr : enc, form == 0, form == 1, 0x10000);
            thread.Start();
            vxfuzz::Require(thread.WaitUntilDone(), "comparison does not end");
            break;
        }
        }
    } catch (const Exception &) {
    }
    QStringList stray = vxfuzz::Listing(work);
    stray.removeAll(QStringLiteral("in"));
    stray.removeAll(QStringLiteral("out"));
    vxfuzz::Require(stray.isEmpty(), "written beside the restored file", stray.join(QLatin1Char(' ')));
    return 0;
}
