// What scans, listings and other short operations show in the small status
// window (a title, a status and an info line, a bar and an optional Cancel
// button), and the live list of lines (the errors of a run as they happen).
// Non-GUI code uses only the installed TStatusSink and the list functions
// below; without windows THeadlessStatusSink answers.
#pragma once

#include "core/seams/HeadlessLog.h"
#include "core/seams/MsgDialogs.h"

#include <QPoint>
#include <QString>
#include <QStringList>

#include <atomic>

// Where the live list is placed.
enum TStatusListPos { spCenter, spTopLeft, spTopRight, spBottomLeft, spBottomRight };

class TStatusSink
{
public:
    virtual ~TStatusSink() = default;

    // Shows the status window at APos (see PlaceForm), or updates it while it
    // is visible (an empty Titel keeps the caption). AllowBreak shows the
    // Cancel button; AInterval >= 1 runs an activity bar (ms per step), < 0
    // shows a position bar at 0, 0 no bar. Clears Stopped.
    virtual void ShowStatus(QPoint APos, const QString &Titel, const QString &Stat, bool AllowBreak,
                            int AInterval) = 0;
    // Status line, info line (both shortened like paths), bar position.
    virtual void SetStatus(const QString &Value) = 0;
    virtual void SetInfo(const QString &Value) = 0;
    virtual void SetProgress(int Value) = 0;
    // Cancel was pressed (the window stays open; the caller decides).
    virtual bool Stopped() const = 0;
    virtual void SetStopped(bool Value) = 0;
    virtual bool Visible() const = 0;
    virtual void Close() = 0;

    // Modal list of lines with a description, a status text and Close.
    virtual TModalResult ShowStringListDialog(QPoint APos, const QString &Titel, const QString &Desc,
                                              const QString &Status, const QStringList &StrList) = 0;
    // Non-modal live list: opened empty, lines appended, closed.
    virtual void ShowStatusList(TStatusListPos APos, const QString &Titel, const QString &Desc) = 0;
    virtual void AddStatusListLine(const QString &S) = 0;
    virtual void CloseStatusList() = 0;
};

// One thing the headless sink was shown.
struct TStatusSinkRecord
{
    enum TKind { skStatus, skInfo, skListTitle, skListLine, skListDialog };
    TKind Kind = skStatus;
    QString Text;
};

// For runs without windows: keeps what it was shown, writes the status
// lines and the list lines to stderr (and the log callback). Never stops by
// itself; SetStopped(True) simulates the Cancel button. Thread-safe.
class THeadlessStatusSink : public TStatusSink, public THeadlessLog<TStatusSinkRecord>
{
public:
    void ShowStatus(QPoint APos, const QString &Titel, const QString &Stat, bool AllowBreak,
                    int AInterval) override;
    void SetStatus(const QString &Value) override;
    void SetInfo(const QString &Value) override;
    void SetProgress(int) override {}
    bool Stopped() const override { return FStopped; }
    void SetStopped(bool Value) override { FStopped = Value; }
    bool Visible() const override { return FVisible; }
    void Close() override { FVisible = false; }

    // mrCancel at once.
    TModalResult ShowStringListDialog(QPoint APos, const QString &Titel, const QString &Desc,
                                      const QString &Status, const QStringList &StrList) override;
    void ShowStatusList(TStatusListPos APos, const QString &Titel, const QString &Desc) override;
    void AddStatusListLine(const QString &S) override;
    void CloseStatusList() override {}

private:
    std::atomic<bool> FStopped{false};
    std::atomic<bool> FVisible{false};
};

// Installs the sink all operations report to; nullptr restores the headless
// one. The caller keeps ownership.
void SetStatusSink(TStatusSink *Sink);
TStatusSink *GetStatusSink();

// The list functions over the installed sink.
TModalResult ShowStringListDialog(QPoint APos, const QString &Titel, const QString &Desc,
                                  const QString &Status, const QStringList &StrList);
void ShowStatusList(TStatusListPos APos, const QString &Titel, const QString &Desc);
void AddStatusListLine(const QString &S);
void CloseStatusList();
