// The small status window of scans, listings, restores and the like: a
// title, a status and an info line, a bar and an optional Cancel button.
// One instance serves the whole program (StatusWindow()); TGuiStatusSink
// shows the status seam (core/seams/StatusSink.h) in it and in the list dialog.
#pragma once

#include "controls/KqButtons.h"
#include "controls/Prgrss.h"
#include "controls/SvgIcons.h"
#include "controls/VxForm.h"
#include "core/seams/StatusSink.h"

#include <QLabel>

class TStatusWindow : public TVxForm
{
    Q_OBJECT
public:
    explicit TStatusWindow(QWidget *Parent = nullptr);

    // Shows the window at APos, or updates it while it is visible: see
    // TStatusSink::ShowStatus. A visible window keeps its bar.
    void ShowStatus(QPoint APos, const QString &Titel, const QString &Stat, bool AllowBreak, int AInterval);
    // Status line and info line, shortened like paths to the bar's width.
    void SetStatus(const QString &Value);
    void SetInfo(const QString &Value);
    // Bar position, clamped to the bar's range.
    void SetProgress(int Value);

    void retranslate() override;

    QLabel *StatusLabel;
    QLabel *ProgLabel;
    TNewProgressBar *pbStatus;
    TKqButton *btnCancel;
    TSVGIconImageList *imlGlyphs;
    // Set by Cancel, cleared by ShowStatus; callers read and may clear it.
    bool Stopped = false;

protected:
    void resizeEvent(QResizeEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    void CentreCancelButton();
};

// The program's one status window (made on first use; lives until the
// application object goes).
TStatusWindow *StatusWindow();

// The status seam in the status window and the list dialog. Calls from other
// threads are carried out on the GUI thread.
class TGuiStatusSink : public TStatusSink
{
public:
    void ShowStatus(QPoint APos, const QString &Titel, const QString &Stat, bool AllowBreak,
                    int AInterval) override;
    void SetStatus(const QString &Value) override;
    void SetInfo(const QString &Value) override;
    void SetProgress(int Value) override;
    bool Stopped() const override;
    void SetStopped(bool Value) override;
    bool Visible() const override;
    void Close() override;

    TModalResult ShowStringListDialog(QPoint APos, const QString &Titel, const QString &Desc,
                                      const QString &Status, const QStringList &StrList) override;
    void ShowStatusList(TStatusListPos APos, const QString &Titel, const QString &Desc) override;
    void AddStatusListLine(const QString &S) override;
    void CloseStatusList() override;
};

// Installs the status windows when there is a display (see HasDisplay);
// True when installed.
bool InstallStatusWindows();
