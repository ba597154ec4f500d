/*
 * Shows the progress of running work in a small window and lets that work report from other
 * threads. Each TGuiStatusSink method passes its call through OnGuiThread to the status window or
 * the list dialog, both made on demand. Cancel does not end anything by itself: it sets Stopped,
 * which the work has to poll, and the next ShowStatus clears it.
 */
#include "controls/StatusWindow.h"

#include "controls/GuiThread.h"
#include "controls/ImageLoader.h"
#include "controls/ShowMessageDlg.h"
#include "controls/ShowStringList.h"
#include "controls/WinUtils.h"
#include "core/text/Translate.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPointer>

#include <algorithm>

namespace {

constexpr int FormMargin = 10;

// Becomes null when the window is deleted, so StatusWindow() makes a new one instead of returning
// a dangling pointer.
QPointer<TStatusWindow> TheWindow;

void FreeWindow()
{
    delete TheWindow.data();
}

} // namespace

TStatusWindow::TStatusWindow(QWidget *Parent) : TVxForm(Parent)
{
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    resize(441, 111);

    imlGlyphs = new TSVGIconImageList({QStringLiteral("close"), QStringLiteral("cancel")}, 24, this);
    LoadGroupSvgIcons(QStringLiteral("dialogs"), {imlGlyphs});

    StatusLabel = new QLabel(this);
    StatusLabel->setObjectName(QStringLiteral("StatusLabel"));
    // There is no layout; positions are fixed. The width of 421 is the window's 441 less
    // FormMargin on both sides, and the bar below has the same width.
    StatusLabel->setGeometry(FormMargin, 10, 421, 18);
    StatusLabel->setTextFormat(Qt::PlainText);
    ProgLabel = new QLabel(this);
    ProgLabel->setObjectName(QStringLiteral("ProgLabel"));
    ProgLabel->setGeometry(FormMargin, 30, 421, 18);
    ProgLabel->setTextFormat(Qt::PlainText);
    pbStatus = new TNewProgressBar(this);
    pbStatus->setObjectName(QStringLiteral("pbStatus"));
    pbStatus->setGeometry(FormMargin, 54, 421, 11);
    btnCancel = new TKqButton(this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(170, 72, 100, 34);
    btnCancel->SetImages(imlGlyphs);
    btnCancel->SetImageIndex(1);
    btnCancel->SetLayout(blGlyphLeft);
    btnCancel->SetCancel(true);
    // In a dialog, Enter could otherwise press this button and cancel the work by accident.
    btnCancel->setAutoDefault(false);
    // The window stays open after Cancel; it is up to the caller to close it.
    connect(btnCancel, &QAbstractButton::clicked, this, [this] { Stopped = true; });
    SetReadOnlyTabStops(this, false);
    retranslate();
}

void TStatusWindow::retranslate()
{
    // Sets the default title only while there is none, so a change of language keeps the title
    // given by the caller.
    if (windowTitle().isEmpty())
        setWindowTitle(TrDomain("dialogs", "Status"));
    btnCancel->setText(TrDomain("dialogs", "Cancel"));
}

void TStatusWindow::CentreCancelButton()
{
    // At the initial width this gives (441 - 100) / 2 = 170, the x the constructor uses.
    btnCancel->move((width() - btnCancel->width()) / 2, btnCancel->y());
}

void TStatusWindow::resizeEvent(QResizeEvent *e)
{
    TVxForm::resizeEvent(e);
    CentreCancelButton();
}

void TStatusWindow::closeEvent(QCloseEvent *e)
{
    // Closed only by its caller (or the program's end).
    e->accept();
}

void TStatusWindow::ShowStatus(QPoint APos, const QString &Titel, const QString &Stat, bool AllowBreak,
                               int AInterval)
{
    // Has to be read before anything changes: it decides below whether the window is set up and
    // shown or merely updated.
    bool wasVisible = isVisible();
    // Cleared on updates of a visible window too, so a caller must read the flag before it calls
    // ShowStatus again.
    Stopped = false;
    if (AllowBreak) {
        // With Cancel the height is 72 + 34 + 5 = 111; without it the window ends at 72, where the
        // button would begin.
        setFixedSize(width(), btnCancel->y() + btnCancel->height() + 5);
        btnCancel->setVisible(true);
    } else {
        setFixedSize(width(), btnCancel->y());
        btnCancel->setVisible(false);
    }
    // An empty title leaves a visible window's title alone, but a newly shown window takes it, so
    // that no title from an earlier run remains.
    if (!wasVisible || !Titel.isEmpty())
        setWindowTitle(Titel);
    ProgLabel->clear();
    StatusLabel->setText(Stat);
    if (!wasVisible) {
        if (AInterval >= 1) {
            pbStatus->SetStyle(npsContinuous);
            pbStatus->setVisible(true);
            pbStatus->SetInterval(AInterval);
        } else if (AInterval < 0) {
            pbStatus->SetStyle(npsNormal);
            pbStatus->SetPosition(0);
        } else {
            pbStatus->setVisible(false);
        }
        PlaceForm(this, APos, false);
        // A hidden window gets its resize event only when it is shown, so the button is centred
        // here explicitly.
        CentreCancelButton();
    }
    if (wasVisible) {
        // Paints at once instead of queueing an update, since the caller may keep the GUI thread
        // busy and not return to the event loop soon.
        repaint();
    } else {
        // Over a modal dialog a window that is not modal itself is blocked,
        // and its Cancel button with it.
        QWidget *modal = QApplication::activeModalWidget();
        // Modality takes effect only if set before show(), so it is chosen anew each time the
        // window appears.
        setWindowModality(modal && modal != this ? Qt::ApplicationModal : Qt::NonModal);
        show();
    }
}

void TStatusWindow::SetStatus(const QString &Value)
{
    // Measured in the label's own font.
    StatusLabel->setText(MinimizeName(Value, StatusLabel->fontMetrics(), pbStatus->width()));
}

void TStatusWindow::SetInfo(const QString &Value)
{
    ProgLabel->setText(MinimizeName(Value, ProgLabel->fontMetrics(), pbStatus->width()));
}

void TStatusWindow::SetProgress(int Value)
{
    // std::clamp needs its lower bound first, and Min may be greater than Max: with a range from
    // 100 down to 0, a Value of 120 becomes 100.
    pbStatus->SetPosition(std::clamp(Value, std::min(pbStatus->Min(), pbStatus->Max()),
                                     std::max(pbStatus->Min(), pbStatus->Max())));
}

// Creates a widget on first use and so must be called on the GUI thread, as the sink's methods do
// through OnGuiThread.
TStatusWindow *StatusWindow()
{
    if (!TheWindow) {
        TheWindow = new TStatusWindow();
        qAddPostRoutine(FreeWindow);
    }
    return TheWindow.data();
}

// ---- TGuiStatusSink ----------------------------------------------------------------

void TGuiStatusSink::ShowStatus(QPoint APos, const QString &Titel, const QString &Stat, bool AllowBreak,
                                int AInterval)
{
    // The lambda captures the arguments by reference, which relies on OnGuiThread returning only
    // after it has run.
    OnGuiThread([&] { StatusWindow()->ShowStatus(APos, Titel, Stat, AllowBreak, AInterval); });
}

void TGuiStatusSink::SetStatus(const QString &Value)
{
    OnGuiThread([&] { StatusWindow()->SetStatus(Value); });
}

void TGuiStatusSink::SetInfo(const QString &Value)
{
    OnGuiThread([&] { StatusWindow()->SetInfo(Value); });
}

void TGuiStatusSink::SetProgress(int Value)
{
    OnGuiThread([&] { StatusWindow()->SetProgress(Value); });
}

bool TGuiStatusSink::Stopped() const
{
    // Stopped is a plain bool that the Cancel button writes on the GUI thread; reading it there
    // too avoids a data race with working threads.
    return OnGuiThread([] { return StatusWindow()->Stopped; });
}

void TGuiStatusSink::SetStopped(bool Value)
{
    OnGuiThread([&] { StatusWindow()->Stopped = Value; });
}

bool TGuiStatusSink::Visible() const
{
    return OnGuiThread([] { return StatusWindow()->isVisible(); });
}

void TGuiStatusSink::Close()
{
    OnGuiThread([] { StatusWindow()->close(); });
}

TModalResult TGuiStatusSink::ShowStringListDialog(QPoint APos, const QString &Titel, const QString &Desc,
                                                  const QString &Status, const QStringList &StrList)
{
    // Runs the modal dialog, so the calling thread waits until the user has closed it.
    return OnGuiThread([&] { return StringListDialog()->Execute(APos, Titel, Desc, Status, StrList); });
}

void TGuiStatusSink::ShowStatusList(TStatusListPos APos, const QString &Titel, const QString &Desc)
{
    OnGuiThread([&] { StringListDialog()->ShowList(APos, Titel, Desc); });
}

void TGuiStatusSink::AddStatusListLine(const QString &S)
{
    OnGuiThread([&] {
        // Does not create the dialog: if no list has been made yet, the line is dropped.
        if (TShowStringListDialog *d = StringListDialog(false))
            d->AddListItem(S);
    });
}

void TGuiStatusSink::CloseStatusList()
{
    OnGuiThread([] {
        if (TShowStringListDialog *d = StringListDialog(false))
            d->CloseLIst();
    });
}

bool InstallStatusWindows()
{
    // Static because SetStatusSink receives its address, which must stay valid after this function
    // returns.
    static TGuiStatusSink sink;
    if (!HasDisplay())
        return false;
    SetStatusSink(&sink);
    return true;
}
