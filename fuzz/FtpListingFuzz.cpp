// FTP listings: MLSD and LIST texts of a server. Every entry handed on
// has a name the walkers may use or is refused by IsUsableListedName.
//
// Read as it comes, in pieces of any size, a listing gives what its whole
// text gives.
//
// Input: an option byte (bit 0: LIST instead of MLSD; the rest: the
// pieces' size less one), then the listing.
#include "fuzz/FuzzSupport.h"

#include "core/text/NameBytes.h"
#include "net/FtpListing.h"
#include "net/FtpNames.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    vxfuzz::Prepare();
    vxfuzz::TInput in(Data, Size);
    const std::uint8_t option = in.Byte();
    const TFtpListFormat format = (option & 1) ? TFtpListFormat::List : TFtpListFormat::Mlsd;
    const qsizetype piece = qsizetype(option >> 1) + 1;
    const QByteArray data = in.Rest();
    const QString text = QString::fromUtf8(data);
    const QDateTime now(QDate(2026, 12, 13), QTime(12, 0), Qt::UTC);
    try {
        // The listing's bytes as a client takes them: names in any bytes.
        const TFtpNameDecoder decode = [](QByteArrayView Bytes) { return BytesToName(Bytes); };
        QStringList dropped;
        const QList<TFtpListItem> whole = ParseFtpListing(data, format, now, decode, &dropped);
        for (const TFtpListItem &item : whole)
            (void)IsUsableListedName(item.Name);
        TFtpListingReader reader(format, now, decode);
        for (qsizetype at = 0; at < data.size(); at += piece)
            reader.Add(QByteArrayView(data).sliced(at, std::min(piece, data.size() - at)));
        reader.Finish();
        vxfuzz::Require(reader.Items().size() == whole.size() && reader.Dropped() == dropped,
                        "the listing read in pieces differs from its whole text");
        for (qsizetype i = 0; i < whole.size(); ++i) {
            const TFtpListItem &a = whole.at(i), &b = reader.Items().at(i);
            vxfuzz::Require(a.Name == b.Name && a.Size == b.Size && a.IsDir == b.IsDir && a.IsLink == b.IsLink
                                && a.Modified == b.Modified && a.ModifiedGMT == b.ModifiedGMT && a.Mode == b.Mode
                                && a.ExactTime == b.ExactTime,
                            "an entry read in pieces differs from its whole text", a.Name);
        }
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
