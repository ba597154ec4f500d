// FTP listings: MLSD and LIST texts of a server. Every entry handed on
// has a name the walkers may use or is refused by IsUsableListedName.
//
// Input: an option byte (bit 0: LIST instead of MLSD), then the listing.
#include "fuzz/FuzzSupport.h"

#include "core/text/NameBytes.h"
#include "net/FtpListing.h"
#include "net/FtpNames.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    vxfuzz::Prepare();
    vxfuzz::TInput in(Data, Size);
    const TFtpListFormat format = (in.Byte() & 1) ? TFtpListFormat::List : TFtpListFormat::Mlsd;
    const QByteArray data = in.Rest();
    const QString text = QString::fromUtf8(data);
    const QDateTime now(QDate(2026, 12, 13), QTime(12, 0), Qt::UTC);
    try {
        // The listing's bytes as a client takes them: names in any bytes.
        const TFtpNameDecoder decode = [](QByteArrayView Bytes) { return BytesToName(Bytes); };
        QStringList dropped;
        for (const TFtpListItem &item : ParseFtpListing(data, format, now, decode, &dropped))
            (void)IsUsableListedName(item.Name);
        for (const TFtpListItem &item : ParseFtpListing(text, format, now))
            (void)IsUsableListedName(item.Name);
        for (const QString &line : text.split(QLatin1Char('\n'))) {
            TDateTime t = 0;
            (void)ParseMlsTime(line, t);
        }
    } catch (const Exception &) {
    }
    return 0;
}
