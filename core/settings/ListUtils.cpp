/*
 * Moves recently used lists between numbered INI keys and a QStringList, and keeps such a list in
 * order in memory. The load and save variants come down to LoadHistoryEx and SaveHistoryEx: the
 * shorter ones add DefaultHistoryCount, the file ones open the INI file around the call. Adding
 * and removing touch just the list, so a caller has to save it afterwards. Both directions build
 * their keys with KeyPrefix, so a list is found again under the prefix it was saved with.
 */
#include "core/settings/ListUtils.h"

namespace {

QString KeyPrefix(const QString &Prefix)
{
    return Prefix.isEmpty() ? QStringLiteral("History") : Prefix;
}

qsizetype IndexOfText(const QStringList &List, const QString &Text)
{
    for (qsizetype i = 0; i < List.size(); ++i)
        if (List[i].compare(Text, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

} // namespace

void LoadHistoryEx(const TMemIniFile &IniFile, const QString &Section, const QString &Prefix, QStringList &List,
                   int MaxCount, bool Unquote)
{
    // Returning before the clear lets entries the caller put in beforehand serve as defaults. A
    // section that exists but holds no matching keys empties the list.
    if (!IniFile.SectionExists(Section))
        return;
    const QString prefix = KeyPrefix(Prefix);
    List.clear();
    for (int i = 0; i < MaxCount; ++i) {
        QString s = IniFile.ReadString(Section, prefix + QString::number(i), QString());
        // A gap does not end the loop: with values at 0 and 2, List gets them as entries 0 and 1,
        // and the next save numbers them anew.
        if (s.isEmpty())
            continue;
        if (Unquote)
            s.replace(QLatin1Char('#'), QLatin1Char('"'));
        List.append(s);
    }
}

void LoadHistory(const TMemIniFile &IniFile, const QString &Section, const QString &Prefix, QStringList &List,
                 bool Unquote)
{
    LoadHistoryEx(IniFile, Section, Prefix, List, DefaultHistoryCount, Unquote);
}

void LoadHistoryFileEx(const QString &FileName, const QString &Section, const QString &Prefix, QStringList &List,
                       int MaxCount, bool Unquote)
{
    LoadHistoryEx(TUnicodeIniFile::CreateForRead(FileName), Section, Prefix, List, MaxCount, Unquote);
}

void LoadHistoryFromFile(const QString &FileName, const QString &Section, const QString &Prefix,
                         QStringList &List, bool Unquote)
{
    LoadHistoryFileEx(FileName, Section, Prefix, List, DefaultHistoryCount, Unquote);
}

void SaveHistoryEx(TMemIniFile &IniFile, const QString &Section, const QString &Prefix, bool Erase,
                   const QStringList &List, int MaxCount, bool Quote)
{
    if (Erase)
        IniFile.EraseSection(Section);
    const QString prefix = KeyPrefix(Prefix);
    // A negative MaxCount makes n negative, so no entry is written.
    const qsizetype n = qMin<qsizetype>(MaxCount, List.size());
    for (qsizetype i = 0; i < n; ++i) {
        QString s = List[i];
        if (Quote)
            s.replace(QLatin1Char('"'), QLatin1Char('#'));
        IniFile.WriteString(Section, prefix + QString::number(i), s);
    }
}

void SaveHistory(TMemIniFile &IniFile, const QString &Section, const QString &Prefix, bool Erase,
                 const QStringList &List, bool Quote)
{
    SaveHistoryEx(IniFile, Section, Prefix, Erase, List, DefaultHistoryCount, Quote);
}

void SaveHistoryFileEx(const QString &FileName, const QString &Section, const QString &Prefix, bool Erase,
                       const QStringList &List, int MaxCount, bool Quote)
{
    auto ini = TUnicodeIniFile::CreateForWrite(FileName, false);
    SaveHistoryEx(ini, Section, Prefix, Erase, List, MaxCount, Quote);
    ini.UpdateFile();
}

void SaveHistoryToFile(const QString &FileName, const QString &Section, const QString &Prefix, bool Erase,
                       const QStringList &List, bool Quote)
{
    SaveHistoryFileEx(FileName, Section, Prefix, Erase, List, DefaultHistoryCount, Quote);
}

void AddHistoryEntry(QStringList &List, const QString &Text, int MaxCount)
{
    if (Text.isEmpty())
        return;
    // With a limit of 0 the size test below would hold for an empty list too, and removeLast needs
    // an entry to remove.
    MaxCount = qMax(MaxCount, 1);
    const qsizetype i = IndexOfText(List, Text);
    if (i < 0) {
        // One entry goes for one that comes: a list of 60 with a limit of 50 stays at 60 and is
        // not cut down to the limit.
        if (List.size() >= MaxCount)
            List.removeLast();
        List.prepend(Text);
        return;
    }
    // The move has to come before the assignment, so that the old spelling is what gets
    // overwritten and not the entry that was on top.
    if (i > 0)
        List.move(i, 0);
    List[0] = Text;
}

void AddToHistory(QStringList &List, const QString &Text)
{
    AddHistoryEntry(List, Text, DefaultHistoryCount);
}

void RemoveHistoryItem(QStringList &List, const QString &Text)
{
    if (Text.isEmpty())
        return;
    const qsizetype i = IndexOfText(List, Text);
    if (i >= 0)
        List.removeAt(i);
}
