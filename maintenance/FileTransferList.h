// The flat, ordered list of what a restore or cleanup scan found in a
// backup: a root line, each folder followed by its files, headings and
// error lines in between. The order carries the structure (an entry belongs
// to the nearest folder entry before it). The confirmation list changes
// only the selection; the run then acts on the selected entries.
#pragma once

#include "core/settings/BuConsts.h"

#include <QHash>
#include <QString>
#include <QStringView>

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// Kind of an entry; the numbers are those of the designs.
enum TFileType : int {
    ftRoot,    // root of the list: name = root text, FSource = root folder
    ftZipName, // a zip archive; the entries up to the next folder lie inside it
    ftDir,     // a folder
    ftFile,    // a file
    ftZipFile, // constructor argument only: stored as ftFile with FromZip
    ftDirUp,   // the walk went back to the parent folder
    ftEmpty,   // an empty folder
    ftTarget,  // a heading naming a target
    ftLink,    // a link described by a link description file
    ftSubRoot, // a heading naming a further source root
    ftError,   // an error line; its name is the message
    ftNone     // no entry (invalid indexes), or a place holder
};

// A file entry (ftFile, ftLink) and a folder entry (ftDir, and ftEmpty when
// empty folders are shown), as the confirmation list treats them.
bool IsFileEntry(TFileType Type);
bool IsFolderEntry(TFileType Type, bool ShowEmpty);

// The folders the entries of one backup folder share: the backup folder
// and its target folder, each with a trailing "/".
struct TEntryFolders
{
    QString Source;
    QString Dest;
};

struct TFileTransferInfo
{
    TFileType FType = ftNone;
    bool IsSelected = false;
    bool Compressed = false;    // gzip variant or zip
    bool ZipCompressed = false; // a single-file zip
    bool Encrypted = false;
    bool FromZip = false;       // inside a zip archive
    // A file of an encrypted form's name that may be kept as it is stored,
    // unless the password the run is asked for (from a folder) or the other
    // copies of its folder (on a server) show it a damaged copy.
    bool ProvableCopy = false;
private:
    // Here they fill the gap before the time: an entry per file, kept small.
    std::uint16_t FListedMode = NoListedMode;
    int FSplit = -1; // where the target begins in FParts; -1: it is the source's text
    static constexpr std::uint16_t NoListedMode = 0xFFFF;
public:
    TDateTime FTimeStamp = 0;   // UTC; shown in local time
    int DirIndex = 0;           // index in the zip directory
    int FAttr = 0;
    std::int64_t USize = 0;     // unpacked
    std::int64_t FSize = 0;     // as stored

    TFileTransferInfo() = default;
    // AType ftZipFile becomes ftFile with FromZip.
    TFileTransferInfo(TFileType AType, const QString &ASource, const QString &ADest, TDateTime ATmSt, int AAttr,
                      int AIndex, std::int64_t AUSize, std::int64_t AFSize, bool AComp, bool AZip, bool AEnc,
                      bool ASel);
    // A file of a folder: its source and target are the names ASourceName
    // and ADestName in the folders of AFolders.
    TFileTransferInfo(TFileType AType, std::shared_ptr<const TEntryFolders> AFolders, const QString &ASourceName,
                      const QString &ADestName, TDateTime ATmSt, int AAttr, int AIndex, std::int64_t AUSize,
                      std::int64_t AFSize, bool AComp, bool AZip, bool AEnc, bool ASel);

    // In the backup (a zip entry: its name there).
    QString FSource() const;
    // Outside the backup; may be empty.
    QString FDest() const;
    // The file name part of FDest.
    QString FName() const;
    // FDest in two parts that make it whole, without joining them: the
    // shared folder and the name, or "" and the whole path; both empty
    // when there is none.
    std::pair<QStringView, QStringView> DestParts() const;
    // The folders shared with the other files of its backup folder; null
    // for an entry that keeps whole paths.
    const TEntryFolders *Folders() const { return FFolders.get(); }
    void SetSource(const QString &ASource);
    void SetDest(const QString &ADest);
    // The permission bits a server listed for the stored file, if any.
    std::optional<mode_t> ListedMode() const
    {
        return FListedMode == NoListedMode ? std::nullopt : std::optional<mode_t>(FListedMode);
    }
    void SetListedMode(std::optional<mode_t> AMode)
    {
        FListedMode = AMode ? std::uint16_t(*AMode & ALLPERMS)
                            : NoListedMode;
    }

private:
    // A list of many files keeps each folder's paths once and the files'
    // names in one text each: the source's, then the target's where it
    // differs.
    void SetParts(const QString &ASource, const QString &ADest);
    void TakeWholePaths();
    QString SourcePart() const { return FSplit < 0 ? FParts : FParts.left(FSplit); }
    QString DestPart() const { return FSplit < 0 ? FParts : FParts.mid(FSplit); }
    std::shared_ptr<const TEntryFolders> FFolders; // null: the parts are whole paths
    QString FParts;
};

// Owns its entries; a line is the entry's display name and the entry.
class TFileTransferList
{
public:
    TFileTransferList();

    int Count() const { return int(FItems.size()); }
    // Display name of line Index ("" out of range).
    QString Name(int Index) const;
    void Clear();

    // Each add returns the new entry's index.
    int AddItem(const QString &AName, TFileType AType, const QString &ASource, const QString &ADest,
                TDateTime ATmSt, int AAttr, int AIndex, std::int64_t AUSize, std::int64_t AFSize, bool AComp,
                bool AZip, bool AEnc, bool ASel);
    // Without sizes, not selected.
    int AddItem(const QString &AName, TFileType AType, const QString &ASource, const QString &ADest,
                TDateTime ATmSt, int AAttr);
    // With the stored size and no destination, not selected.
    int AddItem(const QString &AName, TFileType AType, const QString &ASource, TDateTime ATmSt,
                std::int64_t AFSize, int AAttr);
    int AddError(const QString &AMsg);
    // An entry made whole (a file of a folder).
    int AddEntry(const QString &AName, TFileTransferInfo AInfo);
    // Selected, without sizes.
    int AddAndSelectItem(const QString &AName, TFileType AType, const QString &ASource, const QString &ADest,
                         TDateTime ATmSt, int AAttr, bool AComp = false);

    // Takes source, time, attributes, zip index, sizes and the storage flags
    // only when ATmSt is later than the entry's time.
    void UpdateItem(int FIndex, const QString &ASource, TDateTime ATmSt, int AAttr, int AIndex,
                    std::int64_t AUSize, std::int64_t AFSize, bool AComp, bool AZip, bool AEnc);
    void SetError(int FIndex, const QString &AMsg);
    void UpdateIndex(int FIndex, int AIndex);
    // First entry whose FDest / FSource equals FileName (names are
    // case-sensitive here); -1 when none. MaxCount < 0: all entries.
    int IndexOfDestFile(const QString &FileName) const;
    int IndexOfSourceFile(const QString &FileName, int MaxCount) const;

    // Views of the entries in another order; the list keeps owning them.
    // Oldest first (equal to the millisecond compare equal).
    std::vector<TFileTransferInfo *> SortByDate() const;
    // Largest stored size first.
    std::vector<TFileTransferInfo *> SortBySize() const;

    void RemoveEntry(int Index);
    // Lets go of the entries from Start on that Keep does not hold; those
    // kept close up in order. Keep is asked in order with the index an
    // entry has and the one it gets when kept.
    void DropFrom(int Start, const std::function<bool(int OldIndex, int NewIndex)> &Keep);
    // The entry, or the list's ftNone entry for an invalid index.
    TFileTransferInfo &GetFileTransferInfo(int Index);
    const TFileTransferInfo &GetFileTransferInfo(int Index) const;
    TFileType GetFileType(int Index) const;
    void SetFileType(int Index, TFileType ft);
    bool GetSelected(int Index) const;
    void SetSelected(int Index, bool sel);

private:
    struct TLine
    {
        // Owned apart, so a view of the entries outlives removals.
        std::unique_ptr<TFileTransferInfo> Info;
    };
    bool Valid(int Index) const { return Index >= 0 && Index < Count(); }
    int Add(const QString &AName, std::unique_ptr<TFileTransferInfo> AInfo);

    // A deque: no spare capacity and no copy of every line as the list grows.
    std::deque<TLine> FItems;
    // The lines with a text of their own; every other line (a file's) shows
    // its entry's FName.
    QHash<const TFileTransferInfo *, QString> FTexts;
    TFileTransferInfo FNoItem; // returned for invalid indexes
};
