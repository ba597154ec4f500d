/*
 * Packs the entries of an archive into fixed records plus shared text blocks and builds names and
 * headers from them on request. Records lie in chunks of 4096 and refer to texts and folders by
 * index, so growth of the outer vectors moves no record and breaks no reference. Add writes the
 * leaf of the name, the leaf of the stored name, the encrypted-name block and the time fields as
 * one piece, and Name and Header rely on that order. Entries are added and removed only at the
 * end.
 */
#include "core/transfer/ZipEntryList.h"

#include "core/transfer/Zip.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int RecordsPerChunk = 4096;
// Larger pieces get a block of their own size, see Reserve.
constexpr std::size_t BlockSize = 1 << 20;

// Bits of TRecord::Flags. efUnixMode tells a stored mode of 0 from no mode at all, which the plain
// number in the record cannot.
enum : std::uint8_t {
    efDir = 1,
    efZip64 = 2,
    efUnixMode = 4,
    efUnixTime = 8,
};

} // namespace

// Fields run from the widest to the narrowest, which avoids gaps: 32 + 48 + 20 + 1 = 101 bytes,
// rounded up to 104 where 64-bit numbers are aligned to 8.
struct TZipEntryList::TRecord
{
    std::int64_t Offset;
    std::int64_t CSize;
    std::int64_t USize;
    std::int64_t UnixTime;
    // Block is an index into FBlocks, and At the offset of the entry's piece in that block.
    std::uint32_t Block;
    std::uint32_t At;
    // Indexes into FFolders and FByteFolders. Pointers would not do, as those vectors move their
    // strings when they grow.
    std::uint32_t Folder;
    std::uint32_t ByteFolder;
    std::uint32_t LeafLen;  // UTF-16 units of the name's leaf
    std::uint32_t FLeafLen; // bytes of the stored name's leaf
    std::uint32_t TimeStamp;
    std::uint32_t CRC;
    std::uint32_t ErrCode;
    // Has a meaning only when efUnixMode is set in Flags.
    std::uint32_t UnixMode;
    std::uint32_t EBufLen;
    std::uint32_t ExtraLen;
    std::uint16_t PkVersion;
    std::uint16_t GpFlag;
    std::uint16_t Attr;
    std::uint16_t CompMethod;
    std::uint16_t Tag;
    std::uint16_t DirLength;
    std::uint16_t Segment;
    std::uint16_t EncMode;
    std::uint16_t EncVers;
    std::uint16_t EncMeth;
    std::uint8_t Flags;
};

// Defined here because destroying the record chunks needs the complete TRecord, which the header
// only declares.
TZipEntryList::TZipEntryList() = default;
TZipEntryList::~TZipEntryList() = default;

// Index is not checked. Index 5000 lies in chunk 1 at place 904.
TZipEntryList::TRecord &TZipEntryList::At(int Index)
{
    return FRecords[size_t(Index / RecordsPerChunk)][size_t(Index % RecordsPerChunk)];
}

const TZipEntryList::TRecord &TZipEntryList::At(int Index) const
{
    return FRecords[size_t(Index / RecordsPerChunk)][size_t(Index % RecordsPerChunk)];
}

// Only the last block is filled; what remains in an earlier one stays unused. With 76 bytes left,
// a piece of 100 opens a new block. FBlocks, FBlockSize and FBlockUsed must keep the same length.
// Pieces are packed without alignment.
char *TZipEntryList::Reserve(std::size_t Size, std::uint32_t &Block, std::uint32_t &Offset)
{
    if (FBlocks.empty() || FBlockSize.back() - FBlockUsed.back() < Size) {
        // A block of its own for a piece larger than a block.
        const std::size_t size = std::max(Size, BlockSize);
        FBlocks.push_back(std::make_unique<char[]>(size));
        FBlockSize.push_back(size);
        FBlockUsed.push_back(0);
    }
    Block = std::uint32_t(FBlocks.size() - 1);
    Offset = std::uint32_t(FBlockUsed.back());
    FBlockUsed.back() += Size;
    return FBlocks.back().get() + Offset;
}

const char *TZipEntryList::TextOf(const TRecord &R) const
{
    return FBlocks[R.Block].get() + R.At;
}

// Splits both forms of the name after the last "/": "docs/a/b.txt" gives the folder "docs/a/" and
// the leaf "b.txt". A name without "/" has an empty folder, and one that ends with "/" an empty
// leaf. A folder is compared only with the one stored last, so entries in the order a/, b/, a/
// store three folders.
void TZipEntryList::Add(const QString &Name, const TPkHeader &Header)
{
    const qsizetype cut = Name.lastIndexOf(QLatin1Char('/')) + 1;
    const QStringView folder = QStringView(Name).left(cut);
    if (FFolders.empty() || QStringView(FFolders.back()) != folder)
        FFolders.push_back(folder.toString());
    // Cut separately, as a position in bytes need not equal the position in UTF-16 units.
    const qsizetype byteCut = Header.FName.lastIndexOf('/') + 1;
    const QByteArrayView byteFolder = QByteArrayView(Header.FName).first(byteCut);
    if (FByteFolders.empty() || QByteArrayView(FByteFolders.back()) != byteFolder)
        FByteFolders.push_back(byteFolder.toByteArray());

    // The size test matters when an earlier Add threw after it had added the chunk: FCount did not
    // move, and the chunk is used now.
    if (FCount % RecordsPerChunk == 0 && size_t(FCount / RecordsPerChunk) == FRecords.size())
        FRecords.push_back(std::make_unique<TRecord[]>(RecordsPerChunk));
    TRecord &r = At(FCount);
    r = TRecord{};
    r.Folder = std::uint32_t(FFolders.size() - 1);
    r.ByteFolder = std::uint32_t(FByteFolders.size() - 1);
    r.LeafLen = std::uint32_t(Name.size() - cut);
    r.FLeafLen = std::uint32_t(Header.FName.size() - byteCut);
    r.EBufLen = std::uint32_t(Header.EBuffer.size());
    r.ExtraLen = std::uint32_t(Header.TimeExtra.size());
    const std::size_t leafBytes = std::size_t(r.LeafLen) * sizeof(char16_t);
    char *text = Reserve(leafBytes + r.FLeafLen + r.EBufLen + r.ExtraLen, r.Block, r.At);
    if (leafBytes)
        memcpy(text, Name.constData() + cut, leafBytes);
    text += leafBytes;
    if (r.FLeafLen)
        memcpy(text, Header.FName.constData() + byteCut, r.FLeafLen);
    text += r.FLeafLen;
    if (r.EBufLen)
        memcpy(text, Header.EBuffer.constData(), r.EBufLen);
    text += r.EBufLen;
    if (r.ExtraLen)
        memcpy(text, Header.TimeExtra.constData(), r.ExtraLen);

    r.Offset = Header.Offset;
    r.CSize = Header.CSize;
    r.USize = Header.USize;
    r.UnixTime = Header.UnixTime;
    r.TimeStamp = Header.TimeStamp;
    r.CRC = Header.CRC;
    r.ErrCode = Header.ErrCode;
    r.UnixMode = Header.UnixMode.value_or(0);
    r.PkVersion = Header.PkVersion;
    r.GpFlag = Header.GpFlag;
    r.Attr = Header.Attr;
    r.CompMethod = Header.CompMethod;
    r.Tag = Header.Tag;
    r.DirLength = Header.DirLength;
    r.Segment = Header.Segment;
    r.EncMode = Header.EncMode;
    r.EncVers = Header.EncVers;
    r.EncMeth = Header.EncMeth;
    r.Flags = std::uint8_t((Header.IsDir ? efDir : 0) | (Header.Zip64 ? efZip64 : 0) |
                           (Header.UnixMode ? efUnixMode : 0) | (Header.HasUnixTime ? efUnixTime : 0));
    // Raised last, so an entry whose memory could not be had is never counted.
    ++FCount;
}

QString TZipEntryList::Name(int Index) const
{
    const TRecord &r = At(Index);
    const QString &folder = FFolders[r.Folder];
    QString name(folder.size() + qsizetype(r.LeafLen), Qt::Uninitialized);
    memcpy(name.data(), folder.constData(), size_t(folder.size()) * sizeof(char16_t));
    // Copied as bytes, because a piece may begin at an odd address and must not be read through a
    // char16_t pointer.
    memcpy(name.data() + folder.size(), TextOf(r), size_t(r.LeafLen) * sizeof(char16_t));
    return name;
}

// Walks the piece in the order Add wrote it, first stepping over the UTF-16 leaf at two bytes a
// unit. Zip64 comes from its flag and is not worked out again.
TPkHeader TZipEntryList::Header(int Index) const
{
    const TRecord &r = At(Index);
    const char *text = TextOf(r) + size_t(r.LeafLen) * sizeof(char16_t);
    TPkHeader h;
    h.FName = FByteFolders[r.ByteFolder] + QByteArray(text, r.FLeafLen);
    text += r.FLeafLen;
    h.EBuffer = QByteArray(text, r.EBufLen);
    text += r.EBufLen;
    h.TimeExtra = QByteArray(text, r.ExtraLen);
    h.ErrCode = r.ErrCode;
    h.TimeStamp = r.TimeStamp;
    h.CRC = r.CRC;
    h.PkVersion = r.PkVersion;
    h.GpFlag = r.GpFlag;
    h.Attr = r.Attr;
    h.CompMethod = r.CompMethod;
    h.Tag = r.Tag;
    h.DirLength = r.DirLength;
    h.Segment = r.Segment;
    h.EncMode = r.EncMode;
    h.EncVers = r.EncVers;
    h.EncMeth = r.EncMeth;
    h.Offset = r.Offset;
    h.CSize = r.CSize;
    h.USize = r.USize;
    if (r.Flags & efUnixMode)
        h.UnixMode = r.UnixMode;
    h.IsDir = (r.Flags & efDir) != 0;
    h.Zip64 = (r.Flags & efZip64) != 0;
    h.HasUnixTime = (r.Flags & efUnixTime) != 0;
    h.UnixTime = r.UnixTime;
    return h;
}

bool TZipEntryList::IsDir(int Index) const
{
    return (At(Index).Flags & efDir) != 0;
}

std::uint16_t TZipEntryList::GpFlag(int Index) const
{
    return At(Index).GpFlag;
}

void TZipEntryList::SetDirLength(int Index, std::uint16_t Length)
{
    At(Index).DirLength = Length;
}

// Gives the entry's text room back when its block is still the last one. Its folder strings stay,
// so a next entry in the same folder shares them.
void TZipEntryList::RemoveLast()
{
    if (FCount == 0)
        return;
    const TRecord &r = At(FCount - 1);
    // Its text was the last one put into its block.
    if (r.Block + 1 == FBlocks.size())
        FBlockUsed.back() = r.At;
    // The record is not to be used below this point, as its chunk may go. Going from 4097 entries
    // to 4096 drops the second chunk.
    --FCount;
    if (FCount % RecordsPerChunk == 0)
        FRecords.pop_back();
}

// All of these go together, since records hold indexes into the blocks and folders.
void TZipEntryList::Clear()
{
    FRecords.clear();
    FBlocks.clear();
    FBlockUsed.clear();
    FBlockSize.clear();
    FFolders.clear();
    FByteFolders.clear();
    FCount = 0;
}
