/*
 * Sorts files into task kinds by their suffix alone, without opening them. The kind then decides
 * which chosen files are checked against the schedules and how the delete question names the file.
 */
#include "app/DeleteTaskFiles.h"

#include "core/text/ExtSysUtils.h"
#include "core/text/Translate.h"

#include <QFileInfo>

TTaskFileKind TaskFileKind(const QString &FileName)
{
    // Only the text after the last dot counts, and case matters: "a.buj.bak" and "A.BUJ" both end
    // as Other.
    const QString Ext = QFileInfo(FileName).suffix();
    if (Ext == QLatin1String("buj"))
        return TTaskFileKind::Backup;
    if (Ext == QLatin1String("rsj"))
        return TTaskFileKind::Restore;
    if (Ext == QLatin1String("cuj"))
        return TTaskFileKind::Cleanup;
    if (Ext == QLatin1String("vfj"))
        return TTaskFileKind::Verify;
    return TTaskFileKind::Other;
}

QString TaskFileKindName(TTaskFileKind Kind)
{
    switch (Kind) {
    case TTaskFileKind::Backup: return Tr("Backup task");
    case TTaskFileKind::Restore: return Tr("Restore task");
    case TTaskFileKind::Cleanup: return Tr("Cleanup task");
    case TTaskFileKind::Verify: return Tr("Verify task");
    case TTaskFileKind::Other: break;
    }
    return Tr("File");
}

void TakeOutScheduledTasks(QStringList &Chosen, const std::function<bool(const QString &)> &Scheduled,
                           QStringList &Blocked)
{
    // Going backwards keeps the indexes still to come valid after takeAt. With a.buj, b.rsj, c.buj
    // and both backups scheduled, Blocked gets c, a and Chosen keeps b.
    for (qsizetype i = Chosen.size() - 1; i >= 0; --i)
        if (TaskFileKind(Chosen[i]) == TTaskFileKind::Backup && Scheduled(Chosen[i]))
            Blocked << Chosen.takeAt(i);
}

QString DeleteTaskQuestion(TTaskFileKind Kind, const QString &File, bool Opened)
{
    return SafeFormat(Opened ? Tr("Delete currently opened %s:\r\n\"%s\"?") : Tr("Delete %s\r\n\"%s\"?"),
                      {TaskFileKindName(Kind), File});
}
