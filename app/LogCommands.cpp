/*
 * Turns a date selection into a point in time and deletes the log files last changed before it.
 * The dialog's preset and the deletion share the same mode numbers, and the caller passes in the
 * current time, so one moment serves for the whole run.
 */
#include "app/LogCommands.h"

#include "core/fs/XlFileUtils.h"
#include "core/text/DateTime.h"
#include "core/text/StringUtils.h"
#include "core/text/Translate.h"

#include <QDir>

namespace {

constexpr int HoursPerDay = 24;
constexpr int DaysPerWeek = 7;
constexpr int MonthsPerYear = 12;

// The values are the Mode numbers of TDateSelection, starting at 1; 0 falls to the default
// branches.
enum { dsDays = 1, dsWeeks, dsMonths, dsYears };

} // namespace

QDateTime LogDeleteLimit(const TDateSelection &Sel, const QDateTime &Now)
{
    switch (Sel.Mode) {
    case dsDays: return Now.addSecs(-qint64(Sel.Count) * HoursPerDay * 3600);
    case dsWeeks: return Now.addDays(-qint64(Sel.Count) * DaysPerWeek);
    // Calendar months vary in length: one month back from 31 March is the last day of February.
    case dsMonths: return Now.addMonths(-Sel.Count);
    case dsYears: return Now.addMonths(-Sel.Count * MonthsPerYear);
    default: return DateTimeToQDateTime(Sel.Date);
    }
}

QDateTime LogDeletePreset(int Mode, const QDateTime &Now)
{
    switch (Mode) {
    case dsDays: return Now.addSecs(-qint64(DaysPerWeek) * HoursPerDay * 3600);
    case dsWeeks: return Now.addDays(-4 * DaysPerWeek);
    case dsYears: return Now.addMonths(-MonthsPerYear);
    default: return Now.addMonths(-6);
    }
}

int DeleteOldLogs(const QString &Dir, const TDateSelection &Sel, const QDateTime &Now)
{
    const QDateTime Limit = LogDeleteLimit(Sel, Now);
    int Count = 0;
    const QFileInfoList Files = QDir(Dir).entryInfoList({QStringLiteral("*.log")},
                                                        QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    // A file changed exactly at the limit stays.
    for (const QFileInfo &F : Files)
        if (F.lastModified() < Limit && XlDeleteFile(F.filePath(), false) == 0)
            ++Count;
    return Count;
}

QString DeletedFilesText(int Count)
{
    return FormatCount(Tr("No files deleted"), Tr("1 file deleted"), Tr("%u files deleted"), Count, true);
}
