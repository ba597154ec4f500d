// The forms of stored files: what restore, verify and cleanup read from a
// file's bytes, whole from a folder and by its first and last bytes from a
// server. Both readings must agree, the stream is left at its start, a
// damaged copy says why, and the run's own one-entry copy of a file is
// never taken for an archive (a synchronised cleanup keeps archives and may
// delete copies).
//
// Input: an option byte (bits 0-2 the forms unpacked: gzip, zip, ".enc";
// bits 3-5 the stored name, one of Names), then the file.
#include "fuzz/FuzzSupport.h"

#include "core/transfer/CopyForms.h"
#include "maintenance/CleanupRules.h"

#include <QBuffer>

#include <algorithm>

namespace {

const char *const Names[] = {"a.txt.gz", "a.txt.gze", "a.txt.zip", "a.txt.enc",
                             "a.txt",    "VX.zip",    "VX.z01",    "a.txt.ZIP"};

bool SameForm(const TCopyForm &A, const TCopyForm &B)
{
    return A.Kind == B.Kind && A.Encrypted == B.Encrypted && A.Ambiguous == B.Ambiguous && A.NoStart == B.NoStart
        && A.Damage == B.Damage;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    vxfuzz::Prepare();
    vxfuzz::TInput in(Data, Size);
    const std::uint8_t options = in.Byte();
    const TCopyFormRules rules{(options & 1) != 0, (options & 2) != 0, (options & 4) != 0};
    const QString name = QString::fromLatin1(Names[(options >> 3) & 7]);
    const QByteArray file = in.Rest();

    QBuffer stream;
    stream.setData(file);
    stream.open(QIODevice::ReadOnly);
    const TCopyForm whole = ReadCopyForm(&stream, name, rules);
    vxfuzz::Require(stream.pos() == 0, "the stream is not left at its start");

    const qint64 size = file.size();
    const QByteArray head = file.left(std::min(size, CopyFormHeadSize));
    const QByteArray tail = file.right(std::min(size, CopyFormTailSize));
    const TCopyForm ends = CopyFormOf(name, size, head, tail, rules);
    vxfuzz::Require(SameForm(whole, ends), "the form read whole differs from the one read by its ends", name);
    vxfuzz::Require(whole.Kind != TCopyKind::Damaged || !whole.Damage.isEmpty(), "a damaged copy without a reason",
                    name);
    if (!HasCopyFormName(name, rules))
        vxfuzz::Require(whole.Kind == TCopyKind::Plain, "a name of no form read as a form", name);

    // A synchronised cleanup reads zips under its own rules.
    stream.seek(0);
    const TCopyForm zipForm = ReadCopyForm(&stream, name, ZipFormRules);
    if (zipForm.Kind == TCopyKind::SingleZip)
        vxfuzz::Require(!IsZipArchive(name, zipForm), "the one-entry copy of a file taken for an archive", name);
    if (MayBeZipArchive(name) == false)
        vxfuzz::Require(!IsZipArchive(name, zipForm), "an archive of a name no archive has", name);
    return 0;
}
