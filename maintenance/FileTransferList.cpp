/*
 * Keeps the entries of a scan in order and stores their paths and display names compactly. Each
 * adding call ends in Add, which records a text in FTexts only where the line differs from the
 * entry's FName. FTexts is keyed by the entry's address, so lines may change places freely, but a
 * call that destroys an entry must also drop its text. Paths are put together when asked for, from
 * the shared folders and the packed names. Changing a path first turns the entry back to whole
 * paths.
 */
#include "maintenance/FileTransferList.h"

#include "core/fs/FileUtils.h"
#include "core/settings/StoredDates.h"

#include <algorithm>

bool IsFileEntry(TFileType Type)
{
    return Type == ftFile || Type == ftLink;
}

bool IsFolderEntry(TFileType Type, bool ShowEmpty)
{
    return Type == ftDir || (ShowEmpty && Type == ftEmpty);
}

TFileTransferInfo::TFileTransferInfo(TFileType AType, const QString &ASource, const QString &ADest, TDateTime ATmSt,
                                     int AAttr, int AIndex, std::int64_t AUSize, std::int64_t AFSize, bool AComp,
                                     bool AZip, bool AEnc, bool ASel)
    : FType(AType == ftZipFile ? ftFile : AType), IsSelected(ASel), Compressed(AComp), ZipCompressed(AZip),
      Encrypted(AEnc), FromZip(AType == ftZipFile), FTimeStamp(ATmSt), DirIndex(AIndex), FAttr(AAttr), USize(AUSize),
      FSize(AFSize)
{
    SetParts(ASource, ADest);
}

TFileTransferInfo::TFileTransferInfo(TFileType AType, std::shared_ptr<const TEntryFolders> AFolders,
                                     const QString &ASourceName, const QString &ADestName, TDateTime ATmSt, int AAttr,
                                     int AIndex, std::int64_t AUSize, std::int64_t AFSize, bool AComp, bool AZip,
                                     bool AEnc, bool ASel)
    : TFileTransferInfo(AType, ASourceName, ADestName, ATmSt, AAttr, AIndex, AUSize, AFSize, AComp, AZip, AEnc, ASel)
{
    // SetParts works on the bare names and does not look at FFolders, so attaching the folders
    // afterwards leaves the split right.
    FFolders = std::move(AFolders);
}

// Packs both texts into one. Source "a.txt.gz" with target "a.txt" becomes "a.txt.gza.txt" with
// FSplit 8; equal texts are kept once with FSplit -1. Without a target FSplit equals the length of
// FParts, which FDest and DestParts read as "none given".
void TFileTransferInfo::SetParts(const QString &ASource, const QString &ADest)
{
    // Qt compares a null and an empty string as equal, so nullness is checked apart. Otherwise an
    // empty source with a null target would be taken as a shared text, and FDest would answer with
    // the bare target folder.
    if (ASource == ADest && ASource.isNull() == ADest.isNull()) {
        FParts = ASource;
        FSplit = -1;
    } else {
        FParts = ADest.isEmpty() ? ASource : ASource + ADest;
        FSplit = int(ASource.size());
    }
}

QString TFileTransferInfo::FSource() const
{
    return FFolders ? FFolders->Source + SourcePart() : SourcePart();
}

QString TFileTransferInfo::FDest() const
{
    if (FSplit == FParts.size())
        return QString(); // none given
    return FFolders ? FFolders->Dest + DestPart() : DestPart();
}

QString TFileTransferInfo::FName() const
{
    const QString dest = DestPart();
    // With shared folders the target part is already the bare name. In a whole path without "/"
    // lastIndexOf gives -1, so mid(0) returns all of it.
    return FFolders ? dest : dest.mid(dest.lastIndexOf(QLatin1Char('/')) + 1);
}

std::pair<QStringView, QStringView> TFileTransferInfo::DestParts() const
{
    if (FSplit == FParts.size())
        return {};
    // The views point into FParts and the shared folder's text, so they must not be used after the
    // entry's paths change or the entry is gone.
    const QStringView dest = FSplit < 0 ? QStringView(FParts) : QStringView(FParts).sliced(FSplit);
    return {FFolders ? QStringView(FFolders->Dest) : QStringView(), dest};
}

void TFileTransferInfo::TakeWholePaths()
{
    if (!FFolders)
        return;
    // Both paths are joined before the reset, since FSource and FDest still need the folders.
    const QString source = FSource(), dest = FDest();
    FFolders.reset();
    SetParts(source, dest);
}

void TFileTransferInfo::SetSource(const QString &ASource)
{
    // With the folders still attached, FSource would put the shared folder before the new whole
    // path. SetParts replaces both halves, so the unchanged target is handed back to it.
    TakeWholePaths();
    SetParts(ASource, FDest());
}

void TFileTransferInfo::SetDest(const QString &ADest)
{
    TakeWholePaths();
    SetParts(FSource(), ADest);
}

namespace {

// A line's own text, never the null string that stands for the entry's FName.
QString Stored(const QString &Name)
{
    return Name.isNull() ? QStringLiteral("") : Name;
}

} // namespace

TFileTransferList::TFileTransferList()
{
    FNoItem.FTimeStamp = NowUtc();
}

QString TFileTransferList::Name(int Index) const
{
    if (!Valid(Index))
        return QString();
    const TFileTransferInfo *e = FItems[size_t(Index)].Info.get();
    // A line without its own text follows its entry, so a new target name shows at once.
    const auto text = FTexts.constFind(e);
    return text != FTexts.constEnd() ? *text : e->FName();
}

void TFileTransferList::Clear()
{
    FItems.clear();
    FTexts.clear();
}

int TFileTransferList::Add(const QString &AName, std::unique_ptr<TFileTransferInfo> AInfo)
{
    // A file's line is its name: no text of its own.
    const bool named = !AName.isEmpty() && AInfo->FName() == AName;
    // The key is taken before the move below empties AInfo. An empty name counts as a text of its
    // own, so Name returns "" and not the FName.
    if (!named)
        FTexts.insert(AInfo.get(), Stored(AName));
    FItems.push_back({std::move(AInfo)});
    return Count() - 1;
}

int TFileTransferList::AddItem(const QString &AName, TFileType AType, const QString &ASource, const QString &ADest,
                               TDateTime ATmSt, int AAttr, int AIndex, std::int64_t AUSize, std::int64_t AFSize,
                               bool AComp, bool AZip, bool AEnc, bool ASel)
{
    return Add(AName, std::make_unique<TFileTransferInfo>(AType, ASource, ADest, ATmSt, AAttr, AIndex, AUSize, AFSize,
                                                          AComp, AZip, AEnc, ASel));
}

int TFileTransferList::AddEntry(const QString &AName, TFileTransferInfo AInfo)
{
    return Add(AName, std::make_unique<TFileTransferInfo>(std::move(AInfo)));
}

int TFileTransferList::AddItem(const QString &AName, TFileType AType, const QString &ASource, const QString &ADest,
                               TDateTime ATmSt, int AAttr)
{
    return AddItem(AName, AType, ASource, ADest, ATmSt, AAttr, 0, 0, 0, false, false, false, false);
}

int TFileTransferList::AddItem(const QString &AName, TFileType AType, const QString &ASource, TDateTime ATmSt,
                               std::int64_t AFSize, int AAttr)
{
    return AddItem(AName, AType, ASource, QString(), ATmSt, AAttr, 0, 0, AFSize, false, false, false, false);
}

int TFileTransferList::AddError(const QString &AMsg)
{
    return AddItem(AMsg, ftError, QString(), QString(), 0, 0);
}

int TFileTransferList::AddAndSelectItem(const QString &AName, TFileType AType, const QString &ASource,
                                        const QString &ADest, TDateTime ATmSt, int AAttr, bool AComp)
{
    return AddItem(AName, AType, ASource, ADest, ATmSt, AAttr, 0, 0, 0, AComp, false, false, true);
}

void TFileTransferList::UpdateItem(int FIndex, const QString &ASource, TDateTime ATmSt, int AAttr, int AIndex,
                                   std::int64_t AUSize, std::int64_t AFSize, bool AComp, bool AZip, bool AEnc)
{
    if (!Valid(FIndex))
        return;
    TFileTransferInfo &e = *FItems[size_t(FIndex)].Info;
    // An equal time, to the millisecond, changes nothing, so of copies equally old the first one
    // stays. Target, type, selection and display text are left alone even when the rest is
    // replaced.
    if (DateTimeToMSecs(ATmSt) <= DateTimeToMSecs(e.FTimeStamp))
        return;
    e.SetSource(ASource);
    e.FTimeStamp = ATmSt;
    e.FAttr = AAttr;
    e.DirIndex = AIndex;
    e.USize = AUSize;
    e.FSize = AFSize;
    e.Compressed = AComp;
    e.ZipCompressed = AZip;
    e.Encrypted = AEnc;
}

void TFileTransferList::SetError(int FIndex, const QString &AMsg)
{
    if (!Valid(FIndex))
        return;
    // The message replaces the line's text; the entry keeps its index, paths and selection.
    FTexts.insert(FItems[size_t(FIndex)].Info.get(), Stored(AMsg));
    FItems[size_t(FIndex)].Info->FType = ftError;
}

void TFileTransferList::UpdateIndex(int FIndex, int AIndex)
{
    if (Valid(FIndex))
        FItems[size_t(FIndex)].Info->DirIndex = AIndex;
}

// Goes through the list and puts together each target on the way. An empty FileName finds the
// first entry without a target.
int TFileTransferList::IndexOfDestFile(const QString &FileName) const
{
    for (int i = 0; i < Count(); ++i)
        if (FItems[size_t(i)].Info->FDest() == FileName)
            return i;
    return -1;
}

int TFileTransferList::IndexOfSourceFile(const QString &FileName, int MaxCount) const
{
    // A MaxCount beyond the end is cut to Count(); 0 looks at nothing and gives -1.
    const int n = MaxCount < 0 ? Count() : std::min(MaxCount, Count());
    for (int i = 0; i < n; ++i)
        if (FItems[size_t(i)].Info->FSource() == FileName)
            return i;
    return -1;
}

std::vector<TFileTransferInfo *> TFileTransferList::SortByDate() const
{
    std::vector<TFileTransferInfo *> v;
    for (const TLine &l : FItems)
        v.push_back(l.Info.get());
    // Stable, so entries of equal time stay in list order. The pointers remain valid while their
    // entries are in the list, even if others are removed.
    std::stable_sort(v.begin(), v.end(), [](const TFileTransferInfo *a, const TFileTransferInfo *b) {
        return DateTimeToMSecs(a->FTimeStamp) < DateTimeToMSecs(b->FTimeStamp);
    });
    return v;
}

std::vector<TFileTransferInfo *> TFileTransferList::SortBySize() const
{
    std::vector<TFileTransferInfo *> v;
    for (const TLine &l : FItems)
        v.push_back(l.Info.get());
    std::stable_sort(v.begin(), v.end(),
                     [](const TFileTransferInfo *a, const TFileTransferInfo *b) { return a->FSize > b->FSize; });
    return v;
}

void TFileTransferList::RemoveEntry(int Index)
{
    if (!Valid(Index))
        return;
    // The text must go with the entry: a later entry may get the same address and would show the
    // old text. Entries behind this one move down by one index.
    FTexts.remove(FItems[size_t(Index)].Info.get());
    FItems.erase(FItems.begin() + Index);
}

// Start must not exceed Count(); a negative one counts as 0. With A B C D, Start 1 and B refused,
// Keep is asked (1,1), (2,1), (3,2); the swaps give A C B D, then A C D B, and the erase cuts off
// B.
void TFileTransferList::DropFrom(int Start, const std::function<bool(int OldIndex, int NewIndex)> &Keep)
{
    int kept = std::max(Start, 0);
    for (int i = kept; i < Count(); ++i) {
        if (Keep(i, kept)) {
            // A swap only moves refused entries to places already visited, so Keep still finds the
            // original entry at OldIndex.
            if (i != kept)
                std::swap(FItems[size_t(kept)], FItems[size_t(i)]);
            ++kept;
        } else {
            FTexts.remove(FItems[size_t(i)].Info.get());
        }
    }
    FItems.erase(FItems.begin() + kept, FItems.end());
}

TFileTransferInfo &TFileTransferList::GetFileTransferInfo(int Index)
{
    // Invalid indexes share the one FNoItem, so a change made through it reaches no line of the
    // list.
    return Valid(Index) ? *FItems[size_t(Index)].Info : FNoItem;
}

const TFileTransferInfo &TFileTransferList::GetFileTransferInfo(int Index) const
{
    return Valid(Index) ? *FItems[size_t(Index)].Info : FNoItem;
}

TFileType TFileTransferList::GetFileType(int Index) const
{
    return Valid(Index) ? FItems[size_t(Index)].Info->FType : ftNone;
}

void TFileTransferList::SetFileType(int Index, TFileType ft)
{
    if (Valid(Index))
        FItems[size_t(Index)].Info->FType = ft;
}

bool TFileTransferList::GetSelected(int Index) const
{
    return Valid(Index) && FItems[size_t(Index)].Info->IsSelected;
}

void TFileTransferList::SetSelected(int Index, bool sel)
{
    if (Valid(Index))
        FItems[size_t(Index)].Info->IsSelected = sel;
}
