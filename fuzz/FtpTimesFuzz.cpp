// The record of FTP times a run finds in the settings folder: any bytes.
// Reading it with or without a set of names gives the same entries for
// those names; a record written after it is sound and holds every entry
// the damaged one held soundly, and the new one.
//
// Input: the record's bytes.
#include "fuzz/FuzzSupport.h"

#include "net/FtpStampRecord.h"

#include <QFileInfo>

namespace {

constexpr qint64 Seen = 1'765'000'000;
const QStringList Names{"a", "b", "doc.txt", "%", "x y"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    vxfuzz::Prepare();
    vxfuzz::TInput in(Data, Size);
    const QByteArray data = in.Rest();
    const QString folder = vxfuzz::FreshFolder(QStringLiteral("FtpTimes"));
    const QString dir = QStringLiteral("/d");
    QString path;
    {
        TFtpStampRecord probe(folder, QStringLiteral("s"));
        path = probe.FileOf(dir);
    }
    vxfuzz::WriteFile(path, data);

    TFtpStampRecord whole(folder, QStringLiteral("s"));
    TFtpStampRecord named(folder, QStringLiteral("s"));
    named.Read(dir, QSet<QString>(Names.cbegin(), Names.cend()));
    QList<std::optional<TFtpStampEntry>> before;
    for (const QString &name : Names) {
        const std::optional<TFtpStampEntry> a = whole.Meant(dir, name, Seen);
        const std::optional<TFtpStampEntry> b = named.Meant(dir, name, Seen);
        vxfuzz::Require(a.has_value() == b.has_value() && (!a || (a->MeantMs == b->MeantMs && a->Mode == b->Mode)),
                        "a read of some names differs from the whole read", name);
        before.append(a);
    }

    TFtpStampRecord writer(folder, QStringLiteral("s"));
    vxfuzz::Require(writer.Add(dir, QStringLiteral("new"), Seen, TFtpStampEntry{1, std::nullopt}),
                    "no entry could be added to a damaged record");
    vxfuzz::Require(writer.Flush(), "the record could not be written");
    TFtpStampRecord after(folder, QStringLiteral("s"));
    for (int i = 0; i < Names.size(); ++i) {
        const std::optional<TFtpStampEntry> e = after.Meant(dir, Names.at(i), Seen);
        vxfuzz::Require(e.has_value() == before.at(i).has_value()
                            && (!e || (e->MeantMs == before.at(i)->MeantMs && e->Mode == before.at(i)->Mode)),
                        "an entry changed when another was added", Names.at(i));
    }
    vxfuzz::Require(after.Meant(dir, QStringLiteral("new"), Seen).has_value(), "the new entry is missing");
    vxfuzz::Require(after.TakeProblems().isEmpty(), "the written record is damaged");
    vxfuzz::Require(QFileInfo(path).isFile(), "no record was written");
    return 0;
}
