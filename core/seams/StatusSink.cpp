/*
 * Passes status texts and live list lines to one process-wide sink, chosen by SetStatusSink, with
 * a headless sink as fallback. The free functions only forward to whatever GetStatusSink returns
 * at that moment, so replacing the sink between two list calls sends the later lines to the new
 * one. The headless sink turns each text it is shown into a record and keeps just two flags,
 * stopped and visible.
 */
#include "core/seams/StatusSink.h"

#include "core/text/ExtSysUtils.h"

namespace {

std::atomic<TStatusSink *> InstalledSink{nullptr};

THeadlessStatusSink &DefaultSink()
{
    static THeadlessStatusSink sink;
    return sink;
}

} // namespace

void THeadlessStatusSink::ShowStatus(QPoint, const QString &Titel, const QString &Stat, bool, int)
{
    // A stop request left from an earlier operation must not end the new one.
    FStopped = false;
    FVisible = true;
    // "Scan" and "Reading" give "Scan: Reading"; without a title the line is "Reading". The record
    // holds only Stat.
    QString line = Titel.isEmpty() ? Stat : SafeFormat(QStringLiteral("%s: %s"), {Titel, Stat});
    Add({TStatusSinkRecord::skStatus, Stat}, line.simplified(), false);
}

void THeadlessStatusSink::SetStatus(const QString &Value)
{
    // The text goes into the record alone; the line argument stays empty.
    Add({TStatusSinkRecord::skStatus, Value}, QString(), false);
}

void THeadlessStatusSink::SetInfo(const QString &Value)
{
    Add({TStatusSinkRecord::skInfo, Value}, QString(), false);
}

TModalResult THeadlessStatusSink::ShowStringListDialog(QPoint, const QString &Titel, const QString &,
                                                       const QString &, const QStringList &StrList)
{
    Add({TStatusSinkRecord::skListDialog, Titel}, Titel.simplified(), false);
    // The title comes first, then one record per string: three strings make four records.
    for (const QString &s : StrList)
        Add({TStatusSinkRecord::skListLine, s}, s.simplified(), false);
    return mrCancel;
}

void THeadlessStatusSink::ShowStatusList(TStatusListPos, const QString &Titel, const QString &)
{
    Add({TStatusSinkRecord::skListTitle, Titel}, Titel.simplified(), false);
}

void THeadlessStatusSink::AddStatusListLine(const QString &S)
{
    Add({TStatusSinkRecord::skListLine, S}, S.simplified(), true);
}

void SetStatusSink(TStatusSink *Sink)
{
    InstalledSink.store(Sink);
}

TStatusSink *GetStatusSink()
{
    // One load serves both the test and the result, so a concurrent SetStatusSink(nullptr) cannot
    // make this return null.
    TStatusSink *sink = InstalledSink.load();
    return sink ? sink : &DefaultSink();
}

TModalResult ShowStringListDialog(QPoint APos, const QString &Titel, const QString &Desc,
                                  const QString &Status, const QStringList &StrList)
{
    return GetStatusSink()->ShowStringListDialog(APos, Titel, Desc, Status, StrList);
}

void ShowStatusList(TStatusListPos APos, const QString &Titel, const QString &Desc)
{
    GetStatusSink()->ShowStatusList(APos, Titel, Desc);
}

void AddStatusListLine(const QString &S)
{
    GetStatusSink()->AddStatusListLine(S);
}

void CloseStatusList()
{
    GetStatusSink()->CloseStatusList();
}
