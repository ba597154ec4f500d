// One source folder of a backup task: the folder as entered and as
// resolved, whether it takes part, which of its files are taken (file-type
// lists, name and type filters, time, size and attribute rules), which of
// its subfolders, and the counters of the last run; and its section
// "[DirNNN]" of the task file.
#pragma once

#include "core/settings/BuConsts.h"
#include "core/settings/IniFileUtils.h"
#include "core/settings/TextFilter.h"
#include "core/settings/TimePeriod.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>

// What a source folder is. Stored as its ordinal.
enum TSubDirMode : int {
    sdmNormal,   // the folder with its subfolders
    sdmFiles,    // chosen files of this folder only
    sdmPortable, // a portable device source
};

// One attribute rule. Stored as its ordinal in two bits.
enum TAttrMode : int { amIgnore, amInclude, amExclude };

struct TAttributes
{
    TAttrMode Archive = amIgnore;
    TAttrMode ReadOnly = amIgnore;
    TAttrMode Hidden = amIgnore;
    TAttrMode System = amIgnore;
};

// Bits 0-1 Archive, 2-3 ReadOnly, 4-5 Hidden, 6-7 System; a pair holding 3
// reads as amIgnore.
int EncodeAttributes(const TAttributes &Attributes);
TAttributes DecodeAttributes(int Value);

// The size filter's upper limit of a new folder: 16 GiB.
constexpr std::int64_t DefaultMaxSizeLimit = std::int64_t(16) << 30;

struct TSizeLimits
{
    TSizeMode Mode = szAll;
    std::int64_t MinSize = 0; // bytes
    std::int64_t MaxSize = DefaultMaxSizeLimit;
};

// Counter of one file type of a folder; Index is its place in the list.
struct TExtListData
{
    int Index = 0;
    int FileCount = 0;
    std::int64_t SizeCount = 0;

    // Counts to 0, Index kept.
    void Reset()
    {
        FileCount = 0;
        SizeCount = 0;
    }
};

// File types (extensions) in the order added, each once, with a counter
// each. Types compare without regard to case: "txt" and "TXT" are one type
// (the writer stores upper case, hand-written tasks may not).
class TExtTypeList
{
public:
    int Count() const { return int(FNames.size()); }
    bool IsEmpty() const { return FNames.isEmpty(); }
    const QString &Name(int Index) const { return FNames[Index]; }
    TExtListData &Data(int Index) { return FData[Index]; }
    const TExtListData &Data(int Index) const { return FData[Index]; }
    const QStringList &Names() const { return FNames; }
    // -1 when absent.
    int IndexOf(const QString &Name) const;

    // Appends Name with a fresh counter whose Index is its place; an entry
    // already there is kept. Returns the entry's place.
    int Add(const QString &Name);
    // Removes entry Index; the later counters take their new places.
    void Delete(int Index);
    void Clear();
    // Every counter to 0.
    void Reset();

    QString CommaText() const;
    // Clear, then every item of the comma text.
    void SetCommaText(const QString &Text);

private:
    // Name at the end with a fresh counter; its place.
    int Append(const QString &Name);

    QStringList FNames;
    QList<TExtListData> FData;
};

// Chosen subfolders of a source folder: full paths with a trailing "/",
// sorted, each once, compared case-sensitively. An entry that a subfolder
// mask added is marked; marked entries are not stored in the task file.
class TSubDirList
{
public:
    int Count() const { return int(FEntries.size()); }
    bool IsEmpty() const { return FEntries.isEmpty(); }
    QStringList Paths() const { return FEntries.keys(); }
    bool Contains(const QString &Path) const;
    bool IsMasked(const QString &Path) const;

    // Adds Path (a trailing "/" is added); for an entry already there only a
    // mask mark is added, never removed.
    void Add(const QString &Path, bool Masked = false);
    void Remove(const QString &Path);
    void Clear() { FEntries.clear(); }
    // Every entry becomes one chosen by hand.
    void ClearMasks();

private:
    QMap<QString, bool> FEntries; // path -> added by a mask
};

class TExtensionList
{
public:
    // A new folder: selected, not available, with the subfolder mode, then
    // Init.
    TExtensionList(const TTimePeriod &NewPeriod, TSubDirMode ASubDirMode);
    // Copies take everything, the kind of the name filter too (CreateAssign
    // is the copy constructor); Assign keeps this folder's kind.
    TExtensionList(const TExtensionList &AExtensionList) = default;
    TExtensionList &operator=(const TExtensionList &) = default;

    // Empty type lists (exclude mode), counters 0, no paths, fresh filters
    // (the name filter a file filter for sdmNormal), the time filter of
    // NewPeriod with mode tmAll and 1 day, no size or attribute rules, no
    // subfolders or masks.
    void Init(const TTimePeriod &NewPeriod, TSubDirMode ASubDirMode);
    // Everything of AListe; the filters keep this folder's kind.
    void Assign(const TExtensionList &AListe);
    // Exclude mode, both type lists emptied, the counters of the last run
    // and of the scan 0.
    void Clear();
    // Every type counter and the folder's counters to 0; the lists stay.
    void Reset();
    // Clear, then the mode and the active type list of AList with fresh
    // counters; the name filter off.
    void CopyFilter(const TExtensionList &AList);

    // The type list in force: Exclude for buExclude, else Include.
    const TExtTypeList &ActiveTypes() const { return InclMode == buExclude ? Exclude : Include; }

    // The keys of a folder section besides Source and Volume (the loader's
    // part): selection, filters, time, size and attribute rules, counters,
    // type lists, masks and subfolders (relative ones joined to SPath, which
    // must be set). Broken values fall back to their defaults.
    void ReadSection(const TUnicodeIniFile &Ini, const QString &Section);
    // Erases Section and writes every key in order. Chosen subfolders are
    // written whether they exist now or not (a missing removable source
    // keeps its selection), relative to SPath when below it.
    void WriteSection(TUnicodeIniFile &Ini, const QString &Section) const;
    // The counters of the last run only: FileCount, ByteCountH, ByteCountL,
    // SyncCount.
    void WriteCounters(TMemIniFile &Ini, const QString &Section) const;

    TExtTypeList Include; // types taken in buInclude mode
    TExtTypeList Exclude; // types left out in buExclude mode
    TIncludeMode InclMode = buExclude;
    TSubDirMode SubDirMode = sdmNormal;
    int SCount = 0; // saved ICount
    int TCount = 0; // scan counter
    int ICount = 0; // files backed up by the last run; -1 unknown
    int ECount = 0; // scan counter
    std::int64_t SBytes = 0; // saved IBytes
    std::int64_t IBytes = 0; // bytes backed up by the last run; negative unknown
    std::int64_t EBytes = 0; // scan counter
    std::uint32_t SSyncCount = 0; // saved SyncCount
    std::uint32_t SyncCount = 0;  // files removed by the last synchronisation
    // Reachable when the task was loaded (a run's load looks at the volume
    // only; the run sets it when it checks the folder).
    bool IsAvailable = false;
    bool Selected = true;     // takes part in the run
    bool IncludeDirs = false; // SubDirList lists folders to take (else to leave out)
    bool DoUpdate = false;    // counters to be refreshed by a scan
    QString VName; // volume label, kept for removable or missing drives only
    QString VPath; // the folder as entered, placeholders included
    QString SPath; // VPath with its folder placeholders replaced and resolved
    TTextFilter EFilter; // second text filter (plain)
    TTextFilter FFilter; // file-name filter (a file filter for sdmNormal)
    TTimePeriod TmPeriod;
    TSizeLimits SizeLimits;
    TAttributes Attributes;
    QStringList DirMask; // subfolder masks applied to this folder
    TSubDirList SubDirList;
    // The number of the [DirNNN] section the folder was read from or last
    // saved to, where the run's counters go back; -1 for a new folder.
    // Assign keeps this folder's own.
    int SectionIndex = -1;
};

// "Dir" + the number in three digits (more from 1000 on).
QString DirSectionName(int Index);
// Name is the section of a folder: DirSectionName of a number, in any case.
bool IsDirSectionName(const QString &Name);
