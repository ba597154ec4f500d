#include "core/transfer/CopyForms.h"

#include "core/fs/HandleStream.h"
#include "core/fs/PathUtils.h"
#include "core/fs/XlFileUtils.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/FileErrors.h"
#include "core/text/StringUtils.h"
#include "core/text/Translate.h"
#include "core/transfer/AesLib.h"
#include "core/transfer/DecryptThread.h"
#include "core/transfer/ZipRecords.h"

#include <QBuffer>
#include <QtEndian>

#include <algorithm>
#include <limits>

namespace {

const QString GzExt = QStringLiteral(".gz");
const QString GzeExt = QStringLiteral(".gze");
const QString ZipExt = QStringLiteral(".zip");
const QString EncExt = QStringLiteral(".enc");

bool HasExt(const QString &Name, const QString &Ext)
{
    return Name.size() > Ext.size() && Name.endsWith(Ext, Qt::CaseInsensitive);
}

// Little-endian fields of a byte block; a field past its end reads as -1.
struct TBytes
{
    const QByteArray &Data;
    qint64 Offset = 0; // of Data[0] in the file

    bool Has(qint64 At, qint64 Len) const { return At >= Offset && At + Len <= Offset + Data.size(); }
    int U8(qint64 At) const { return Has(At, 1) ? uchar(Data[At - Offset]) : -1; }
    int U16(qint64 At) const { return Has(At, 2) ? qFromLittleEndian<quint16>(Data.constData() + At - Offset) : -1; }
    qint64 U32(qint64 At) const
    {
        return Has(At, 4) ? qint64(qFromLittleEndian<quint32>(Data.constData() + At - Offset)) : -1;
    }
    qint64 I64(qint64 At) const { return Has(At, 8) ? qFromLittleEndian<qint64>(Data.constData() + At - Offset) : -1; }
};

TCopyForm Kind(TCopyKind K, bool Encrypted = false)
{
    TCopyForm f;
    f.Kind = K;
    f.Encrypted = Encrypted;
    return f;
}

TCopyForm Damaged(const QString &Damage, bool Encrypted)
{
    TCopyForm f = Kind(TCopyKind::Damaged, Encrypted);
    f.Damage = Damage;
    return f;
}

TCopyForm Foreign(bool Ambiguous)
{
    TCopyForm f = Kind(TCopyKind::Foreign);
    f.Ambiguous = Ambiguous;
    return f;
}

// Named as a form, but without even the start of a file of it: a file of
// the user under an odd name, or a copy whose start is gone. Kept as it is
// stored, with a warning.
TCopyForm NotOfItsForm()
{
    TCopyForm f = Foreign(true);
    f.NoStart = true;
    return f;
}

QString StartOverwritten()
{
    return Tr("the start of the file is overwritten");
}

QString CutShort(qint64 Size, qint64 Expected)
{
    return SafeFormat(Tr("cut short: %d of %d bytes"), {Size, Expected});
}

// A name stored in a header: UTF-8 when it is that, else Latin-1.
QString StoredName(const QByteArray &Bytes)
{
    const QString utf8 = QString::fromUtf8(Bytes);
    return utf8.toUtf8() == Bytes ? utf8 : QString::fromLatin1(Bytes);
}

TCopyForm GzipForm(const QString &Name, qint64 Size, const QByteArray &Head)
{
    const TBytes h{Head};
    // The run's extra field: the sizes first, then the key mode when encrypted.
    const int xlen = h.U16(10);
    const bool encrypted = xlen == 26;
    // The key field of the encrypted variant; it outlives a lost start.
    const bool keyField = h.U16(32) == ('K' | ('Q' << 8)) && h.U16(34) == 2 && h.U16(36) >= 1 && h.U16(36) <= 3;
    const bool variant =
        (xlen == 20 || encrypted) && h.U16(12) == 0x0001 && h.U16(14) == 16 && (!encrypted || keyField);
    const bool magic = h.U8(0) == 0x1F && h.U8(1) == 0x8B;
    const int flg = h.U8(3);
    // Where the stored name begins and ends (-1: none).
    auto nameEnd = [&](qint64 From) { return From < Head.size() ? Head.indexOf('\0', From) : -1; };
    if (!variant) {
        const bool gze = HasExt(Name, GzeExt);
        if (!magic && keyField && gze)
            return Damaged(StartOverwritten(), true);
        // No gzip start: a copy whose every mark is overwritten, or no
        // gzip file at all.
        if (!magic || flg < 0)
            return NotOfItsForm();
        qint64 pos = 10;
        if (flg & 0x04)
            pos += 2 + std::max(0, h.U16(10));
        // A gzip file holding the file its name stands for may be a copy of another program.
        bool sameName = false;
        if (flg & 0x08) {
            const qint64 end = nameEnd(pos);
            sameName = end > pos && StoredName(Head.mid(pos, end - pos)) == RemoveExtension(Name);
        }
        return Foreign(sameName);
    }
    if (!magic || h.U8(2) != 8 || (flg & 0x04) == 0 || bool(flg & 0x20) != encrypted)
        return Damaged(StartOverwritten(), encrypted);
    qint64 pos = 12 + xlen;
    for (int field : {0x08, 0x10}) {
        if ((flg & field) == 0)
            continue;
        const qint64 end = nameEnd(pos);
        if (end < 0)
            return Damaged(Size <= Head.size() ? CutShort(Size, Size + 1) : Tr("the header is damaged"), encrypted);
        pos = end + 1;
    }
    if (flg & 0x02)
        pos += 2;
    const qint64 cSize = h.I64(16);
    // A size no file can have is damage too (and its sum with pos never overflows).
    if (cSize < 0 || h.I64(24) < 0 || cSize > std::numeric_limits<qint64>::max() - pos - 8)
        return Damaged(Tr("the header is damaged"), encrypted);
    const qint64 expected = pos + cSize + 8;
    if (Size < expected)
        return Damaged(CutShort(Size, expected), encrypted);
    if (Size > expected)
        return Damaged(SafeFormat(Tr("%d bytes where the header says %d"), {Size, expected}), encrypted);
    return Kind(TCopyKind::Gzip, encrypted);
}

// The end of a zip archive: its entries and where its directory lies.
struct TZipEnd
{
    qint64 Entries = 0;
    qint64 DirSize = 0;
    qint64 DirOffset = 0;
    qint64 DirEnd = 0; // where the records after the directory begin
};

enum class TZipEndRead { Whole, Missing, Damaged };

TZipEndRead ReadZipEnd(qint64 Size, const QByteArray &Tail, TZipEnd &End)
{
    const TBytes t{Tail, Size - Tail.size()};
    TPKEndRecord end;
    if (Tail.size() < TPKEndRecord::Size
        || !end.Decode(Tail.constData() + Tail.size() - TPKEndRecord::Size, TPKEndRecord::Size)) {
        return TZipEndRead::Missing;
    }
    End = {end.TotalEntries, end.DirSize, end.DirOffset, Size - TPKEndRecord::Size};
    if (end.NeedsZip64()) {
        const qint64 locatorAt = End.DirEnd - TPKZip64Locator::Size;
        const qint64 recordAt = locatorAt - TPKZip64EndRecord::Size;
        TPKZip64EndRecord record;
        if (!t.Has(recordAt, TPKZip64EndRecord::Size) || t.U32(locatorAt) != PkZip64LocatorSignature
            || !record.Decode(Tail.constData() + (recordAt - t.Offset), TPKZip64EndRecord::Size)) {
            return TZipEndRead::Damaged;
        }
        End = {qint64(record.TotalEntries), qint64(record.DirSize), qint64(record.DirOffset), recordAt};
    }
    return TZipEndRead::Whole;
}

bool NamedAsCopy(const QString &Stored, const QString &Expected)
{
    // A server or a backup's case rule may have changed the case of the
    // file's name, and the form a rule gives need not be one-to-one
    // ("Straße" becomes "STRASSE").
    return Stored.compare(Expected, Qt::CaseInsensitive) == 0 || ChangeCase(Stored, tcLower) == Expected
        || ChangeCase(Stored, tcUpper) == Expected;
}

// The directory at the end names one entry, the file the zip's name stands
// for, with the single-file flag: a copy of the run whatever befell its
// start. Encrypted tells the entry's flag.
bool DirectoryNamesOneCopy(const QString &Expected, qint64 Size, const QByteArray &Tail, bool &Encrypted)
{
    TZipEnd end;
    if (ReadZipEnd(Size, Tail, end) != TZipEndRead::Whole || end.Entries != 1)
        return false;
    const TBytes t{Tail, Size - Tail.size()};
    TPKCentralHeader central;
    if (!t.Has(end.DirOffset, TPKCentralHeader::Size)
        || !central.Decode(Tail.constData() + (end.DirOffset - t.Offset), TPKCentralHeader::Size)
        || !t.Has(end.DirOffset + TPKCentralHeader::Size, central.NameLen)
        || (central.Flag & PkFlagSingleFile) == 0) {
        return false;
    }
    const QByteArray name = Tail.mid(end.DirOffset + TPKCentralHeader::Size - t.Offset, central.NameLen);
    Encrypted = (central.Flag & PkFlagEncrypted) != 0;
    return NamedAsCopy(StoredName(name), Expected);
}

// A zip file starts with an entry or holds the record that ends its
// directory (anywhere near its end: a comment may follow it).
bool HoldsZipRecord(const QByteArray &Head, const QByteArray &Tail)
{
    const TBytes h{Head};
    QByteArray end(4, '\0');
    qToLittleEndian<quint32>(PkEndSignature, end.data());
    return h.U32(0) == PkLocalSignature || Tail.contains(end);
}

TCopyForm ZipForm(const QString &Name, qint64 Size, const QByteArray &Head, const QByteArray &Tail)
{
    if (!HoldsZipRecord(Head, Tail))
        return NotOfItsForm();
    if (Head.size() < TPKLocalHeader::Size)
        return Foreign(false);
    const QString expected = Name.left(Name.size() - ZipExt.size());
    const TBytes h{Head};
    const bool signature = h.U32(0) == PkLocalSignature;
    // A start that does not read as the run's header: the directory at the
    // end may still tell a copy.
    const auto startLost = [&](const QString &Damage) {
        bool encrypted = false;
        return DirectoryNamesOneCopy(expected, Size, Tail, encrypted) ? Damaged(Damage, encrypted) : Foreign(false);
    };
    // The header read as if its signature were whole.
    QByteArray patched = Head;
    qToLittleEndian<quint32>(PkLocalSignature, patched.data());
    TPKLocalHeader local;
    local.Decode(patched.constData(), patched.size());
    QBuffer buffer(&patched);
    buffer.open(QIODevice::ReadOnly);
    TZipFileInfo info;
    if (!ReadZipLocalHeader(&buffer, info))
        return startLost(signature ? Tr("the header is damaged") : StartOverwritten());
    bool named = NamedAsCopy(info.Filename, expected);
    if (!named) {
        // Names with bytes that are no UTF-8 or a "\" are stored as made on Unix.
        buffer.seek(0);
        TZipFileInfo asUnix;
        named = ReadZipLocalHeader(&buffer, asUnix, PkHostUnix << 8) && NamedAsCopy(asUnix.Filename, expected);
    }
    const bool single = (info.Flag & PkFlagSingleFile) != 0;
    const bool encrypted = (info.Flag & PkFlagEncrypted) != 0;
    if (!signature)
        return single && named ? Damaged(StartOverwritten(), encrypted) : startLost(StartOverwritten());
    if (!named)
        return Foreign(false);

    // The end of the archive: one entry, its directory right before the end record.
    const TBytes t{Tail, Size - Tail.size()};
    TZipEnd end;
    switch (ReadZipEnd(Size, Tail, end)) {
    case TZipEndRead::Missing:
        return single ? Damaged(Tr("the end of the archive is missing (cut short)"), encrypted) : Foreign(false);
    case TZipEndRead::Damaged:
        return single ? Damaged(Tr("the directory of the archive is damaged"), encrypted) : Foreign(false);
    case TZipEndRead::Whole:
        break;
    }
    if (end.Entries != 1)
        return Foreign(false); // the run's zip holds exactly one entry
    if (!single)
        return Foreign(true);
    const qint64 dataEnd = TPKLocalHeader::Size + local.NameLen + local.ExtraLen + info.CSize;
    if (end.DirOffset + end.DirSize != end.DirEnd || dataEnd != end.DirOffset
        || t.U32(end.DirOffset) != PkCentralSignature)
        return Damaged(Tr("the directory of the archive is damaged"), encrypted);
    return Kind(TCopyKind::SingleZip, encrypted);
}

TCopyForm EncForm(qint64 Size, const QByteArray &Head)
{
    const TBytes h{Head};
    const qint64 signature = h.U32(0);
    const int keyMode = (h.U8(3) >> 3) & 3;
    if (signature < 0 || (quint32(signature) & EncSignatureMask) != EncSignature || keyMode == 0)
        return Foreign(true); // random bytes or a copy whose signature is gone: no telling
    // Header, salt, verifier and authentication code.
    const qint64 least = ((h.U8(3) & 1) ? 10 : 4) + 4 + 4 * keyMode + 2 + 10;
    if (Size < least)
        return Damaged(CutShort(Size, least), true);
    return Kind(TCopyKind::Encrypted, true);
}

// Where the stream of an encrypted file begins: after the signature, and
// after the time block when the header carries one.
constexpr qint64 EncStreamStarts[] = {4, 10};
// Block size of the authentication of a file.
constexpr int ProofBufferSize = 0x40000;

// Whether an AE stream under the password of Decryption lies at one of those
// places, in any key mode. The verifier rules out nearly every wrong guess
// before the whole stream is authenticated.
bool AuthenticatesWithoutSignature(QIODevice *Stream, TEncryption &Decryption)
{
    const int mode = Decryption.KeyMode();
    const qint64 size = Stream->size();
    bool found = false;
    for (const qint64 start : EncStreamStarts) {
        if (start >= size)
            break;
        for (int keyMode = 1; keyMode <= 3 && !found; ++keyMode) {
            if (!Stream->seek(start))
                break;
            Decryption.SetKeyMode(keyMode);
            found = Decryption.DecryptStreamEx(Stream, nullptr, size - start, false, {}) == orOk;
        }
    }
    Decryption.SetKeyMode(mode);
    Stream->seek(0);
    return found;
}

// Only a foreign ".enc" file may be a copy that a password shows.
bool PasswordMayTell(const TCopyForm &Form, const QString &Name)
{
    return Form.Kind == TCopyKind::Foreign && Form.Ambiguous && HasExt(Name, EncExt);
}

QByteArray ReadAt(QIODevice *Stream, qint64 Pos, qint64 Len)
{
    if (!Stream->seek(Pos))
        return QByteArray();
    return Stream->read(Len);
}

} // namespace

bool HasCopyFormName(const QString &Name, const TCopyFormRules &Rules)
{
    return (Rules.Gzip && (HasExt(Name, GzExt) || HasExt(Name, GzeExt))) || (Rules.Zip && HasExt(Name, ZipExt))
           || (Rules.Enc && HasExt(Name, EncExt));
}

TCopyForm CopyFormOf(const QString &Name, qint64 Size, const QByteArray &Head, const QByteArray &Tail,
                     const TCopyFormRules &Rules)
{
    if (!HasCopyFormName(Name, Rules))
        return TCopyForm();
    const bool gzip = HasExt(Name, GzExt) || HasExt(Name, GzeExt);
    const bool enc = HasExt(Name, EncExt);
    // An empty file holds nothing a copy could have lost: it comes back as
    // the empty file it is, named.
    if (Size == 0)
        return Foreign(true);
    if (gzip)
        return GzipForm(Name, Size, Head);
    if (enc)
        return EncForm(Size, Head);
    return ZipForm(Name, Size, Head, Tail);
}

TCopyForm ReadCopyForm(QIODevice *Stream, const QString &Name, const TCopyFormRules &Rules)
{
    if (!HasCopyFormName(Name, Rules))
        return TCopyForm();
    const qint64 size = Stream->size();
    const QByteArray head = ReadAt(Stream, 0, CopyFormHeadSize);
    // Only a zip is told by its end.
    const QByteArray tail = HasExt(Name, ZipExt)
                                ? ReadAt(Stream, std::max<qint64>(0, size - CopyFormTailSize), CopyFormTailSize)
                                : QByteArray();
    Stream->seek(0);
    return CopyFormOf(Name, size, head, tail, Rules);
}

TCopyForm CopyFormOfFile(const QString &Path, const QString &Name, const TCopyFormRules &Rules)
{
    if (!HasCopyFormName(Name, Rules))
        return TCopyForm();
    std::uint32_t code = 0;
    auto stream = THandleStream::OpenRead(MakeLongPath(Path), code);
    if (!stream)
        return TCopyForm();
    return ReadCopyForm(stream.get(), Name, Rules);
}

TCopyForm CopyFormWithPassword(const TCopyForm &Form, const QString &Name, QIODevice *Stream,
                               TEncryption &Decryption)
{
    if (!PasswordMayTell(Form, Name))
        return Form;
    return AuthenticatesWithoutSignature(Stream, Decryption) ? Damaged(StartOverwritten(), true) : Form;
}

TCopyForm CopyFormOfFileWithPassword(const TCopyForm &Form, const QString &Path, const QString &Name,
                                     const QByteArray &Password)
{
    if (!PasswordMayTell(Form, Name) || Password.isEmpty())
        return Form;
    std::uint32_t code = 0;
    auto stream = THandleStream::OpenRead(MakeLongPath(Path), code);
    if (!stream)
        return Form;
    // Every key mode is tried: the one the password suggests does not matter.
    TEncryption decryption(Password, 1, ProofBufferSize);
    return CopyFormWithPassword(Form, Name, stream.get(), decryption);
}

QString DamagedCopyText(const QString &Path, const QString &Damage)
{
    return SafeFormat(Tr("Damaged backup file \"%s\": %s"), {Path, Damage});
}

QString KeptAsStoredText(const QString &Path)
{
    return SafeFormat(Tr("Taken as it is stored: \"%s\" is no copy of this program, or one it cannot tell apart "
                         "from a file of the user"),
                      {Path});
}
