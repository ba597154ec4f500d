/*
 * Moves file types between the include and exclude lists of a TExtensionList, rates sizes for a
 * gauge, and reads, applies and writes type-list files. Both move functions go through MoveOne,
 * which keeps the four folder totals in step with the lists. For files, ReadTypeListFile yields a
 * plain record that ApplyTypeListFile puts into a list, and WriteTypeListFile stores the list of
 * the current mode.
 */
#include "editor/TypeListOps.h"

#include "core/settings/IniFileUtils.h"
#include "core/sys/InitProg.h"
#include "core/text/Translate.h"

#include <algorithm>
#include <cmath>

namespace {

const QString FilterSection = QStringLiteral("Filter");
// The entry as kept in the lists; TypeCaption swaps it for a translated text for display only.
const QString NoType = QStringLiteral("<ohne>");
constexpr std::int64_t GreenLimit = 1048576;

void MoveOne(TExtensionList &L, bool ToInclude, int Position, int &Placed)
{
    TExtTypeList &from = ToInclude ? L.Exclude : L.Include;
    TExtTypeList &to = ToInclude ? L.Include : L.Exclude;
    // A copy, because the entry is deleted at the end while its counts are still needed for the
    // totals.
    const TExtListData moved = from.Data(Position);
    Placed = to.Add(from.Name(Position));
    to.Data(Placed).FileCount += moved.FileCount;
    to.Data(Placed).SizeCount += moved.SizeCount;
    // What one side gains the other loses. Moving a type with 3 files to the include side turns
    // ICount 10 and ECount 5 into 13 and 2.
    int &addCount = ToInclude ? L.ICount : L.ECount;
    std::int64_t &addBytes = ToInclude ? L.IBytes : L.EBytes;
    int &subCount = ToInclude ? L.ECount : L.ICount;
    std::int64_t &subBytes = ToInclude ? L.EBytes : L.IBytes;
    addCount += moved.FileCount;
    addBytes += moved.SizeCount;
    subCount -= moved.FileCount;
    subBytes -= moved.SizeCount;
    from.Delete(Position);
}

int Rounded(double Value)
{
    return int(std::lround(Value));
}

} // namespace

int MoveTypes(TExtensionList &List, bool ToInclude, QList<int> Positions)
{
    std::sort(Positions.begin(), Positions.end());
    // A repeated place would move a second type, the one that slid into the gap. {4, 1, 4}
    // therefore moves 4 and then 1.
    Positions.erase(std::unique(Positions.begin(), Positions.end()), Positions.end());
    const TExtTypeList &from = ToInclude ? List.Exclude : List.Include;
    int placed = -1;
    // Going down keeps the remaining places valid, since a deletion shifts only the entries after
    // it. Places outside the list are skipped.
    for (auto it = Positions.crbegin(); it != Positions.crend(); ++it)
        if (*it >= 0 && *it < from.Count())
            MoveOne(List, ToInclude, *it, placed);
    return placed;
}

void MoveAllTypes(TExtensionList &List, bool ToInclude)
{
    const TExtTypeList &from = ToInclude ? List.Exclude : List.Include;
    int placed = -1;
    // Runs backwards for the same reason. The totals are zeroed afterwards, so no remainder
    // survives if they did not match the sum of the entries.
    for (int i = from.Count() - 1; i >= 0; --i)
        MoveOne(List, ToInclude, i, placed);
    (ToInclude ? List.ECount : List.ICount) = 0;
    (ToInclude ? List.EBytes : List.IBytes) = 0;
}

TSizeGauge SizeGaugeOf(std::int64_t Size)
{
    TSizeGauge g;
    g.Red = Size > GreenLimit;
    const double s = double(Size);
    // Each colour has a fine scale for levels up to 5 and a ten times coarser one above. 51200
    // bytes give 2.5, rounded to green 3; 1 MiB gives 5.12, so 5 + 5 = green 10.
    if (!g.Red)
        g.Level = Size <= 1024 ? 0 : Size <= 102400 ? Rounded(s / 20480) : Rounded(s / 204800) + 5;
    else
        g.Level = Size <= 10485760 ? Rounded(s / 2097152) : Rounded(s / 20971520) + 5;
    // Needed for large sizes: 200 MiB gives 10 + 5 = 15 and is cut to red 10.
    g.Level = std::clamp(g.Level, 0, 10);
    return g;
}

QString TypeCaption(const QString &Type)
{
    return Type == NoType ? Tr("<none>") : Type;
}

TTypeListFile ReadTypeListFile(const QString &FileName)
{
    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(FileName);
    TTypeListFile f;
    f.Name = ini.ReadString(FilterSection, QStringLiteral("Name"), QString());
    const int mode = ini.ReadInteger(FilterSection, QStringLiteral("Mode"), -1);
    // A missing key and a foreign number such as 5 both end as -1, which ApplyTypeListFile takes
    // as "keep the list's mode".
    f.Mode = mode == buInclude || mode == buExclude ? mode : -1;
    f.Include = ini.ReadString(FilterSection, QStringLiteral("Include"), QString());
    f.Exclude = ini.ReadString(FilterSection, QStringLiteral("Exclude"), QString());
    return f;
}

void ApplyTypeListFile(const TTypeListFile &File, TExtensionList &List)
{
    if (File.Mode >= 0)
        List.InclMode = TIncludeMode(File.Mode);
    // Tests the mode after the update above, so a file without a mode fills the list that the
    // target already uses.
    if (List.InclMode == buExclude)
        List.Exclude.SetCommaText(File.Exclude);
    else
        List.Include.SetCommaText(File.Include);
}

void WriteTypeListFile(const QString &FileName, const QString &Name, const TExtensionList &List)
{
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(FileName, true);
    ini.WriteProgramInfo(QStringLiteral("Program"), QStringLiteral("Voskara"));
    ini.WriteProgramInfo(QStringLiteral("Version"), GetProgramVersionText(3, GetBuildVersion()));
    ini.WriteString(FilterSection, QStringLiteral("Name"), Name);
    ini.WriteInteger(FilterSection, QStringLiteral("Mode"), List.InclMode);
    if (List.InclMode == buExclude)
        ini.WriteString(FilterSection, QStringLiteral("Exclude"), List.Exclude.CommaText());
    else
        ini.WriteString(FilterSection, QStringLiteral("Include"), List.Include.CommaText());
    ini.UpdateFile();
}
