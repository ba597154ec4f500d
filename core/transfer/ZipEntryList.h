// The entries of an archive as the writer and the reader keep them: one
// fixed record per entry, its names and byte fields in shared blocks, the
// folder part of its names once for a run of entries in the same folder.
// An archive of a million entries holds about a tenth of a kilobyte per
// entry this way; a TPkHeader is made of a record when it is asked for.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class TPkHeader;

class TZipEntryList
{
public:
    TZipEntryList();
    ~TZipEntryList();
    TZipEntryList(const TZipEntryList &) = delete;
    TZipEntryList &operator=(const TZipEntryList &) = delete;

    // Name: the entry's name in the internal form; Header: its record (the
    // name bytes, the encrypted-name block and the time fields with it).
    void Add(const QString &Name, const TPkHeader &Header);
    int Count() const { return FCount; }
    bool IsEmpty() const { return FCount == 0; }
    // Index must lie in 0 .. Count() - 1.
    QString Name(int Index) const;
    TPkHeader Header(int Index) const;
    bool IsDir(int Index) const;
    std::uint16_t GpFlag(int Index) const;
    void SetDirLength(int Index, std::uint16_t Length);
    void RemoveLast();
    void Clear();

private:
    struct TRecord;
    struct TText;

    TRecord &At(int Index);
    const TRecord &At(int Index) const;
    // Room for Size bytes in the blocks; where they go.
    char *Reserve(std::size_t Size, std::uint32_t &Block, std::uint32_t &Offset);
    const char *TextOf(const TRecord &R) const;

    std::vector<std::unique_ptr<TRecord[]>> FRecords;
    std::vector<std::unique_ptr<char[]>> FBlocks;
    std::vector<std::size_t> FBlockUsed;
    std::vector<std::size_t> FBlockSize;
    // Folder parts of the names and of the name bytes, each run of equal
    // ones once.
    std::vector<QString> FFolders;
    std::vector<QByteArray> FByteFolders;
    int FCount = 0;
};
