// What the headless seams share: they keep what they were asked, for tests,
// and write one line per question to stderr and to an optional log callback
// (so a run can put the lines into its log). Keeps the last MaxRecords.
// Thread-safe.
#pragma once

#include "core/text/NameBytes.h"

#include <QDebug>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QString>

#include <functional>

template <typename TRecord>
class THeadlessLog
{
public:
    using TLogProc = std::function<void(const QString &Line)>;
    static constexpr qsizetype MaxRecords = 1000;

    void SetLogProc(TLogProc Proc)
    {
        QMutexLocker lock(&FLock);
        FLogProc = std::move(Proc);
    }
    QList<TRecord> Records() const
    {
        QMutexLocker lock(&FLock);
        return FRecords;
    }
    void ClearRecords()
    {
        QMutexLocker lock(&FLock);
        FRecords.clear();
    }

protected:
    // Keeps Rec; writes Line unless it is empty.
    void Add(const TRecord &Rec, const QString &Line, bool Warning)
    {
        TLogProc proc;
        {
            QMutexLocker lock(&FLock);
            // Bounded: a long unattended run must not grow without end.
            if (FRecords.size() >= MaxRecords)
                FRecords.removeFirst();
            FRecords.append(Rec);
            proc = FLogProc;
        }
        WriteLine(Line, Warning, proc);
    }
    // Writes Line (unless empty) without keeping a record.
    void Print(const QString &Line, bool Warning)
    {
        TLogProc proc;
        {
            QMutexLocker lock(&FLock);
            proc = FLogProc;
        }
        WriteLine(Line, Warning, proc);
    }

private:
    static void WriteLine(const QString &Line, bool Warning, const TLogProc &Proc)
    {
        if (Line.isEmpty())
            return;
        // Lines are single already: what control characters are left came
        // with a name and must neither add a line nor reach the terminal.
        if (Warning)
            qWarning().noquote() << ShownText(Line);
        else
            qInfo().noquote() << ShownText(Line);
        if (Proc)
            Proc(Line);
    }

    mutable QMutex FLock;
    QList<TRecord> FRecords;
    TLogProc FLogProc;
};
