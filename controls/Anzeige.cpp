/*
 * Shows the progress of a run in one window and, at its end, the result, with a wait for the user
 * if one is due. Reports of the run go into FState, and the timer tmUpdate draws a snapshot of it;
 * sink calls that change widgets directly, such as ShowProgress, run through OnGuiThread. Clicks
 * go the other way, into RunControl, mostly as queued requests. ShowProgress opens a run;
 * ShowStatus, CloseProgress or Terminate ends it and resets the display for the next one. IsActive
 * and FCancelMode together decide whether the user may close the window.
 */
#include "controls/Anzeige.h"

#include "controls/GuiThread.h"
#include "controls/ImageLoader.h"
#include "controls/ShowMessageDlg.h"
#include "controls/StyleUtils.h"
#include "controls/WinUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/settings/BuConsts.h"
#include "core/settings/IniFileUtils.h"
#include "core/settings/VxUtils.h"
#include "core/text/StringUtils.h"
#include "core/text/Translate.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QRadioButton>
#include <QScreen>

#include <algorithm>
#include <utility>

namespace {

// Design geometry (pixels at 96 dpi).
constexpr int DesignWidth = 571;
constexpr int Margin = 10;
constexpr int BarWidth = 550;
constexpr int BarHeight = 11;
constexpr int LineHeight = 17;
constexpr int ProgressPanelHeight = 136;
constexpr int ActionGroupHeight = 44;
constexpr int ButtonHeight = 34;
constexpr int ButtonWidth = 130;
constexpr int IconButtonWidth = 38;
// The interval of tmUpdate: ten draws a second at most, however often the run reports. Reports
// between two ticks only change FState.
constexpr int UpdateMs = 100;

// Icons of imlGlyphs.
enum { icCancel, icWarning, icOk, icContinue, icPause, icLog, icMinimize };

const char *const SectionName = "StatusWindow";

// Becomes null by itself when the window is deleted, so ZeigFortschritt can tell that it has to
// make a new one.
QPointer<TZeigFortschritt> TheWindow;

// Runs as a post routine of the application object, since a widget must not outlive it. If the
// window is already gone the pointer is null, and deleting null does nothing.
void FreeWindow()
{
    delete TheWindow.data();
}

QLabel *NewLabel(QWidget *Parent, const char *Name, bool Bold, Qt::Alignment Align = Qt::AlignLeft)
{
    auto *l = new QLabel(Parent);
    l->setObjectName(QString::fromLatin1(Name));
    l->setTextFormat(Qt::PlainText);
    l->setAlignment(Align | Qt::AlignVCenter);
    if (Bold) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
    }
    return l;
}

// The name shortened like a path, then from the front with "..." until it
// fits.
QString ShortenDisplayName(const QString &Text, const QFontMetrics &Metrics, int Width)
{
    QString s = MinimizeName(Text, Metrics, Width);
    if (Metrics.horizontalAdvance(s) < Width)
        return s;
    // Drops three characters a pass from the front, since the end of a name tells most. It stops
    // at nine characters or fewer, so 7 to 9 characters stay even where Width is too small for
    // them: a name of 12 ends at 9, one of 10 at 7.
    while (s.size() > 9 && Metrics.horizontalAdvance(QStringLiteral("...") + s) >= Width)
        s.remove(0, 3);
    return QStringLiteral("...") + s;
}

} // namespace

// Builds all widgets once, at their design places; ApplyLayout later adapts them to the window's
// width. The order at the end matters: the texts must be set before ResetDisplay measures
// TotalLabel and places the status lines beside it.
TZeigFortschritt::TZeigFortschritt(QWidget *Parent) : TVxForm(Parent)
{
    setObjectName(QStringLiteral("ZeigFortschritt"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint | Qt::CustomizeWindowHint);
    // Shown beside the user's work, never taking the keyboard from it.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setModal(false);

    // The order of these names must match the enum of icons above, because buttons pick their
    // picture by index: icPause is 4 and "pause" stands at place 4, counted from 0.
    imlGlyphs = new TSVGIconImageList({QStringLiteral("cancel"), QStringLiteral("warning"), QStringLiteral("ok"),
                                       QStringLiteral("start"), QStringLiteral("pause"), QStringLiteral("doc-view"),
                                       QStringLiteral("minimize")},
                                      24, this);
    LoadGroupSvgIcons(QStringLiteral("status"), {imlGlyphs});

    pnProgress = new QWidget(this);
    pnProgress->setObjectName(QStringLiteral("pnProgress"));
    pnProgress->setGeometry(0, 0, DesignWidth, ProgressPanelHeight);
    laDesc = NewLabel(pnProgress, "laDesc", true);
    ZielLabel = NewLabel(pnProgress, "ZielLabel", false);
    FileLabel = NewLabel(pnProgress, "FileLabel", true);
    ActionLabel = NewLabel(pnProgress, "ActionLabel", true);
    SpeedLabel = NewLabel(pnProgress, "SpeedLabel", false, Qt::AlignRight);
    HinweisLabel = NewLabel(pnProgress, "HinweisLabel", false);
    FilePercentLabel = NewLabel(pnProgress, "FilePercentLabel", false, Qt::AlignRight);
    EinzelBalken = new TNewProgressBar(pnProgress);
    EinzelBalken->setObjectName(QStringLiteral("EinzelBalken"));
    TotalLabel = NewLabel(pnProgress, "TotalLabel", true);
    StatusLabel1 = NewLabel(pnProgress, "StatusLabel1", false);
    StatusLabel2 = NewLabel(pnProgress, "StatusLabel2", false);
    TotalPercentLabel = NewLabel(pnProgress, "TotalPercentLabel", false, Qt::AlignRight);
    GesamtBalken = new TNewProgressBar(pnProgress);
    GesamtBalken->setObjectName(QStringLiteral("GesamtBalken"));

    laDesc->setGeometry(Margin, 6, 60, LineHeight);
    ZielLabel->setGeometry(80, 6, BarWidth - 70, LineHeight);
    FileLabel->setGeometry(Margin, 26, 80, LineHeight);
    ActionLabel->setGeometry(90, 26, 250, LineHeight);
    SpeedLabel->setGeometry(300, 26, BarWidth + Margin - 300, LineHeight);
    HinweisLabel->setGeometry(Margin, 44, 400, LineHeight);
    FilePercentLabel->setGeometry(300, 44, BarWidth + Margin - 300 - 5, LineHeight);
    EinzelBalken->setGeometry(Margin, 63, BarWidth, BarHeight);
    TotalLabel->setGeometry(Margin, 80, 60, LineHeight);
    StatusLabel1->setGeometry(80, 80, 330, LineHeight);
    StatusLabel2->setGeometry(80, 97, BarWidth - 70, LineHeight);
    TotalPercentLabel->setGeometry(300, 80, BarWidth + Margin - 300 - 5, LineHeight);
    GesamtBalken->setGeometry(Margin, 118, BarWidth, BarHeight);
    for (TNewProgressBar *bar : {EinzelBalken, GesamtBalken}) {
        bar->SetMin(BarMin);
        bar->SetMax(BarMax);
    }

    rgAction = new QGroupBox(this);
    rgAction->setObjectName(QStringLiteral("rgAction"));
    rgActionItems = new QButtonGroup(this);
    // The ids 0 to 4 are the action indexes used everywhere else: retranslate names the buttons by
    // them, ShowProgress checks one by them and ActionIndex returns them. A new action needs a
    // change in all these places.
    for (int i = 0; i < 5; ++i) {
        auto *r = new QRadioButton(rgAction);
        r->setObjectName(QStringLiteral("rgActionItem%1").arg(i));
        rgActionItems->addButton(r, i);
    }
    rgActionItems->button(0)->setChecked(true);

    pnButton = new QWidget(this);
    pnButton->setObjectName(QStringLiteral("pnButton"));
    Button = new TKqButton(pnButton);
    Button->setObjectName(QStringLiteral("Button"));
    ViewLog = new TKqButton(pnButton);
    ViewLog->setObjectName(QStringLiteral("ViewLog"));
    MinimizeBtn = new TKqButton(pnButton);
    MinimizeBtn->setObjectName(QStringLiteral("MinimizeBtn"));
    PauseBtn = new TKqButton(pnButton);
    PauseBtn->setObjectName(QStringLiteral("PauseBtn"));
    // With autoDefault off, Enter does not press whichever button has the focus by chance;
    // DoShowStatus makes Button the default when it means "Done". With TabFocus a mouse click
    // leaves the focus where it was.
    for (TKqButton *b : {Button, ViewLog, MinimizeBtn, PauseBtn}) {
        b->SetImages(imlGlyphs);
        b->SetLayout(blGlyphLeft);
        b->setAutoDefault(false);
        b->setFocusPolicy(Qt::TabFocus);
    }
    Button->resize(ButtonWidth, ButtonHeight);
    ViewLog->resize(100, ButtonHeight);
    ViewLog->SetImageIndex(icLog);
    MinimizeBtn->resize(IconButtonWidth, ButtonHeight);
    MinimizeBtn->SetImageIndex(icMinimize);
    PauseBtn->resize(IconButtonWidth, ButtonHeight);
    PauseBtn->SetImageIndex(icPause);
    cbRepeat = new QCheckBox(pnButton);
    cbRepeat->setObjectName(QStringLiteral("cbRepeat"));
    VersionLabel = NewLabel(pnButton, "VersionLabel", false);
    UserLabel = NewLabel(pnButton, "UserLabel", false);
    VersionLabel->setGeometry(Margin, 4, 150, 14);
    UserLabel->setGeometry(Margin, 20, 150, 14);
    for (QLabel *l : {VersionLabel, UserLabel}) {
        QFont f = l->font();
        f.setPointSizeF(f.pointSizeF() * 0.8);
        l->setFont(f);
    }

    connect(Button, &QAbstractButton::clicked, this, &TZeigFortschritt::ButtonClick);
    connect(PauseBtn, &QAbstractButton::clicked, this, &TZeigFortschritt::PauseBtnClick);
    connect(MinimizeBtn, &QAbstractButton::clicked, this, &TZeigFortschritt::MinimizeBtnClick);
    // The flag is set before the wait ends, as DoShowStatus reads it for its result right after
    // the loop returns.
    connect(ViewLog, &QAbstractButton::clicked, this, [this] {
        FShowLog = true;
        CloseStatus();
    });

    tmUpdate = new QTimer(this);
    tmUpdate->setInterval(UpdateMs);
    connect(tmUpdate, &QTimer::timeout, this, &TZeigFortschritt::TimerTick);
    tmWait = new QTimer(this);
    connect(tmWait, &QTimer::timeout, this, &TZeigFortschritt::CountdownTick);

    // Kept for ResetSize, which goes back to this width after the user or a long text has changed
    // it.
    FDefWidth = DesignWidth;
    resize(DesignWidth, LayoutHeight());
    ViewLog->hide();
    cbRepeat->hide();
    SetReadOnlyTabStops(this, ScreenReaderActive());
    retranslate();
    ResetDisplay();
}

TZeigFortschritt::~TZeigFortschritt()
{
    // The sink is taken back only if it is still this window; one installed later by someone else
    // stays. Left in place, the pointer would lead reports to a deleted object.
    if (GetProgressSink() == this)
        SetProgressSink(nullptr);
}

// Sets the fixed texts again in the current language. Button is renamed only in cancel mode,
// because after a run it carries "Done", perhaps with a countdown. Longer texts may need more
// room, so a visible window is laid out again at the end.
void TZeigFortschritt::retranslate()
{
    rgAction->setTitle(Tr("Subsequent action"));
    const char *const items[] = {N_("None"), N_("Shutdown"), N_("Logoff"), N_("Standby"), N_("Hibernate")};
    for (int i = 0; i < 5; ++i)
        rgActionItems->button(i)->setText(Tr(items[i]));
    cbRepeat->setText(Tr("Repeat"));
    ViewLog->setText(Tr("Log"));
    MinimizeBtn->setToolTip(Tr("Minimize"));
    PauseBtn->setToolTip(FPaused ? Tr("Continue") : Tr("Pause"));
    if (FCancelMode)
        Button->setText(Tr("Cancel"));
    if (UserText)
        UserLabel->setText(UserText());
    if (isVisible())
        ApplyLayout();
}

// ---- Layout and placement ------------------------------------------------------------

int TZeigFortschritt::LayoutHeight() const
{
    // The button row takes one and a half button heights: 34 * 15 / 10 = 51, and with the 136 of
    // the progress panel 187, or 231 with the action group. isVisibleTo asks whether the group
    // would show with the window, so the result is also right while the window is hidden.
    return ButtonHeight * 15 / 10 + ProgressPanelHeight + (rgAction->isVisibleTo(this) ? ActionGroupHeight : 0);
}

// Places everything for the current width, then sets the height to fit. It may resize the window
// itself, which calls it again through resizeEvent when the window is visible; that ends because
// the nested call finds the size already sufficient.
void TZeigFortschritt::ApplyLayout()
{
    int w = width();
    pnProgress->resize(w, ProgressPanelHeight);
    // The bars and the texts at their right end follow the window's width.
    const int barWidth = std::max(BarWidth, w - DesignWidth + BarWidth);
    for (TNewProgressBar *bar : {EinzelBalken, GesamtBalken})
        bar->resize(barWidth, BarHeight);
    ZielLabel->resize(barWidth - 70, LineHeight);
    SpeedLabel->resize(barWidth + Margin - SpeedLabel->x(), LineHeight);
    for (QLabel *l : {FilePercentLabel, TotalPercentLabel})
        l->resize(barWidth + Margin - l->x() - 5, LineHeight);
    FitStatusLines();
    int top = ProgressPanelHeight;
    if (rgAction->isVisibleTo(this)) {
        // The choices as wide as their texts (German ones are longer), the
        // room left shared out between them; the window widens for them.
        const QList<QAbstractButton *> items = rgActionItems->buttons();
        int textWidth = 0;
        for (QAbstractButton *b : items)
            textWidth += b->sizeHint().width();
        const int gaps = int(items.size()) - 1;
        // The least room is the texts, 5 px between neighbours and 40 px for the margins. With
        // texts of 540 px in sum this gives 540 + 20 + 40 = 600, so a window of 571 px is widened
        // to 600.
        const int needed = textWidth + gaps * (Margin / 2) + 4 * Margin;
        if (w < needed) {
            resize(needed, height());
            w = needed;
            // Done here by hand because a hidden window gets its resizeEvent only when it is
            // shown.
            pnProgress->resize(w, ProgressPanelHeight);
        }
        rgAction->setGeometry(Margin, top, w - 2 * Margin, ActionGroupHeight - 4);
        // What is left over is divided among the gaps, but never less than 5 px each. In the case
        // of 600 px the group is 580 wide, and (580 - 20 - 540) / 4 = 5.
        const int gap = gaps > 0 ? std::max(Margin / 2, (rgAction->width() - 2 * Margin - textWidth) / gaps) : 0;
        int x = Margin;
        for (QAbstractButton *b : items) {
            const QSize hint = b->sizeHint();
            b->setGeometry(x, 18, hint.width(), std::max(20, hint.height()));
            x += hint.width() + gap;
        }
        top += ActionGroupHeight;
    }
    const int h = ButtonHeight * 15 / 10;
    pnButton->setGeometry(0, top, w, h);
    const int by = (h - ButtonHeight) / 2;
    Button->move((w - Button->width()) / 2, by);
    // The version and user lines end where Cancel begins.
    for (QLabel *l : {VersionLabel, UserLabel})
        l->resize(std::max(0, Button->x() - Margin / 2 - l->x()), l->height());
    // The log and pause buttons share the right corner. They do not meet there: ShowProgress hides
    // the log button, and DoShowStatus hides the pause button before it shows the log button.
    ViewLog->move(w - Margin - ViewLog->width(), by);
    PauseBtn->move(w - Margin - PauseBtn->width(), by);
    MinimizeBtn->move(PauseBtn->x() - 5 - MinimizeBtn->width(), by);
    cbRepeat->adjustSize();
    cbRepeat->move(Button->x() + Button->width() + Margin, by + (ButtonHeight - cbRepeat->height()) / 2);
    // Only on a difference, so the call that follows from resizeEvent does not resize again.
    if (height() != top + h)
        resize(w, top + h);
}

// Widens the window when a status line would run past the end of the bars. At the design width the
// bars end at 10 + 550 = 560; a second line ending at 600 needs 40 more, so the window grows from
// 571 to 611. The layout then moves the end of the bars to 600, and the next call finds nothing to
// do.
void TZeigFortschritt::FitStatusLines()
{
    const int right = EinzelBalken->x() + EinzelBalken->width();
    const QString percent = TotalPercentLabel->text();
    // The first line shares its row with the total's percentage.
    const int besidePercent
        = percent.isEmpty() ? 0 : TotalPercentLabel->fontMetrics().horizontalAdvance(percent) + 5 + Margin;
    int needed = 0;
    for (QLabel *l : {StatusLabel1, StatusLabel2}) {
        const int beside = l == StatusLabel1 ? besidePercent : 0;
        const int text = l->fontMetrics().horizontalAdvance(l->text());
        // At least as wide as its text, otherwise as wide as the row allows; the first line leaves
        // the percentage free.
        l->resize(std::max(text, right - l->x() - beside), LineHeight);
        needed = std::max(needed, l->x() + text + beside - right);
    }
    if (needed > 0) {
        // Only the first widening stores the width, so ResetDisplay returns to the size before the
        // whole series. 0 means that nothing is stored.
        if (FWidthBeforeStatus == 0)
            FWidthBeforeStatus = width();
        resize(width() + needed, height());
    }
}

void TZeigFortschritt::resizeEvent(QResizeEvent *e)
{
    TVxForm::resizeEvent(e);
    ApplyLayout();
}

// Where the window goes when shown. One screen uses Left1 and Top1, several use Left2 and Top2, so
// that unplugging a monitor does not lose the place chosen for the other setup. A stored place
// that lies on no screen falls back to the work area of the primary screen.
QPoint TZeigFortschritt::PlacedPosition() const
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    QScreen *screen = QGuiApplication::primaryScreen();
    QPoint pos(Left1, Top1);
    if (screens.size() > 1) {
        pos = QPoint(Left2, Top2);
        if (QScreen *s = QGuiApplication::screenAt(pos))
            screen = s;
    }
    const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // A window not yet shown may have a frame without its final height, so the layout's height is
    // the lower limit; otherwise the bottom could end up outside the work area.
    const QSize size = frameGeometry().size().expandedTo(QSize(width(), LayoutHeight()));
    // Further instances ignore the stored place and are tiled by their number.
    if (VxInstance >= 1)
        return TilePosition(VxInstance, size, work);
    return KeepInWorkArea(pos, size, work);
}

void TZeigFortschritt::setVisible(bool Visible)
{
    // A run started from a modal dialog: its buttons must answer.
    if (Visible)
        KeepUsableOverModalDialog(this);
    TVxForm::setVisible(Visible);
}

void TZeigFortschritt::showEvent(QShowEvent *e)
{
    // The layout comes before the move, because PlacedPosition works with the window's size.
    ApplyLayout();
    // Top-level windows can be placed on X11 only; elsewhere this is a wish.
    move(PlacedPosition());
    Minimized = false;
    UpdateView();
    // The owner stays disabled while this window is open; closeEvent enables it again, so each way
    // of closing has to pass through there.
    if (OwnerWindow)
        OwnerWindow->setEnabled(false);
    TVxForm::showEvent(e);
}

// Refuses to close while a run is active in cancel mode. Otherwise it remembers the place for the
// current number of screens, ends a wait in DoShowStatus through CloseStatus and enables the owner
// again.
void TZeigFortschritt::closeEvent(QCloseEvent *e)
{
    if (FCancelMode && IsActive) {
        // Closing the window does not stop a run: Cancel does.
        e->ignore();
        return;
    }
    if (Seams.SetAppTitle)
        Seams.SetAppTitle(QString());
    if (QGuiApplication::screens().size() > 1) {
        Left2 = x();
        Top2 = y();
    } else {
        Left1 = x();
        Top1 = y();
    }
    // Only instance 0 stores its place; the others are tiled, and their place would replace the
    // user's own.
    if (VxInstance == 0)
        SaveToIni();
    CloseStatus();
    if (OwnerWindow)
        OwnerWindow->setEnabled(true);
    e->accept();
}

// Gives the front back to UserWindow when this window is meant to stay behind. It does nothing
// without StayBehind or while that window is missing or hidden.
void TZeigFortschritt::LastAppToFront()
{
    if (!StayBehind || !UserWindow || !UserWindow->isVisible())
        return;
    UserWindow->raise();
    UserWindow->activateWindow();
}

void TZeigFortschritt::CloseWindow()
{
    // closeEvent refuses to close an active run, so IsActive is lowered for the time of the call
    // and then gets its old value back. Callers that end the run set it to False themselves first.
    const bool active = IsActive;
    IsActive = false;
    if (isVisible())
        close();
    IsActive = active;
}

// Reads place and width; values missing in the file keep the present ones. An empty name also
// makes SaveToIni do nothing later.
void TZeigFortschritt::LoadFromIni(const QString &AIniName)
{
    FIniName = AIniName;
    if (FIniName.isEmpty())
        return;
    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(FIniName);
    const QString section = QString::fromLatin1(SectionName);
    Top1 = ini.ReadInteger(section, QStringLiteral("Top"), y());
    Top2 = ini.ReadInteger(section, QStringLiteral("Top2"), y());
    Left1 = ini.ReadInteger(section, QStringLiteral("Left"), x());
    Left2 = ini.ReadInteger(section, QStringLiteral("Left2"), x());
    const int w = ini.ReadInteger(section, QStringLiteral("Width"), width());
    // A stored width below half the present one is ignored as unusable: at 571 px the limit is
    // 285, so 300 is taken and 200 is not.
    if (w >= width() / 2)
        resize(w, height());
}

void TZeigFortschritt::SaveToIni()
{
    if (FIniName.isEmpty() || VxInstance != 0)
        return;
    try {
        TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(FIniName, false);
        const QString section = QString::fromLatin1(SectionName);
        ini.WriteInteger(section, QStringLiteral("Top"), Top1);
        ini.WriteInteger(section, QStringLiteral("Top2"), Top2);
        ini.WriteInteger(section, QStringLiteral("Left"), Left1);
        ini.WriteInteger(section, QStringLiteral("Left2"), Left2);
        ini.WriteInteger(section, QStringLiteral("Width"), width());
        ini.UpdateFile();
    } catch (const std::exception &) {
        // A position that cannot be stored is not worth a message.
    }
}

void TZeigFortschritt::WriteVersion(const QString &AVersion, const QString &AUser)
{
    VersionLabel->setText(AVersion);
    UserLabel->setText(AUser);
}

void TZeigFortschritt::ResetPosition()
{
    // Both sets of values are changed, for one screen and for several, so the reset holds after a
    // change of monitors too.
    Left1 = Left2 = 50;
    Top1 = Top2 = 50;
    if (isVisible())
        move(PlacedPosition());
}

void TZeigFortschritt::ResetSize()
{
    resize(FDefWidth, LayoutHeight());
}

// ---- Drawing ---------------------------------------------------------------------------

void TZeigFortschritt::ResetDisplay()
{
    // Brings state and widgets back to the start of a run: cancel mode, empty texts, normal
    // colours, no countdown. Called before a run and after it, so nothing of a finished run shows
    // up in the next.
    FState.Reset();
    EinzelBalken->SetPosition(0);
    GesamtBalken->SetPosition(0);
    TotalLabel->setText(Tr("Total:"));
    TotalLabel->adjustSize();
    for (QLabel *l : {StatusLabel1, StatusLabel2}) {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, palette().color(QPalette::WindowText));
        l->setPalette(p);
        l->move(TotalLabel->x() + TotalLabel->width() + Margin, l->y());
        l->clear();
    }
    StatusLabel2->show();
    // Must follow the clearing of the status lines: with the long text still there, the resize
    // would lead through ApplyLayout to FitStatusLines and widen the window again. The exchange
    // clears the stored width before resize runs, so a new widening can store its own.
    if (FWidthBeforeStatus > 0)
        resize(std::exchange(FWidthBeforeStatus, 0), height());
    tmWait->stop();
    CloseCount = 0;
    FileLabel->clear();
    ActionLabel->clear();
    SpeedLabel->clear();
    HinweisLabel->show();
    HinweisLabel->clear();
    FCancelMode = true;
    Button->setText(Tr("Cancel"));
    Button->SetCancel(true);
    Button->setDefault(false);
    Button->SetImageIndex(icCancel);
    Button->setEnabled(true);
}

// Draws one snapshot of FState, so all values shown come from the same moment. Widgets may be
// touched on their own thread only; a call from elsewhere returns, and the next tick of the timer
// draws instead.
void TZeigFortschritt::UpdateView()
{
    if (QThread::currentThread() != thread())
        return; // the timer draws
    const TUpdateStatus s = FState.Snapshot();
    if (FState.TakeScanStarted())
        FilePercentLabel->clear();
    FileLabel->setText(s.Subject);
    // Fitted to its text because ActionLabel is placed by its width further down.
    FileLabel->adjustSize();
    ActionLabel->setText(s.Action);
    StatusLabel1->setText(s.Status1);
    StatusLabel2->setText(s.Status2);
    if (!s.Speed.isEmpty() && !s.ElapsedTime.isEmpty())
        SpeedLabel->setText(s.Speed + QStringLiteral(" - ") + s.ElapsedTime);
    else
        SpeedLabel->setText(s.Speed.isEmpty() ? s.ElapsedTime : s.Speed);

    EinzelBalken->SetPosition(s.Single);
    QString step;
    const TFileAction action = FState.Action();
    // FSize counts files while an archive is verified and bytes in the other actions, hence the
    // two forms of the amount. Without an amount or an action no percentage is shown.
    if (s.FSize > 0 && action != acNone) {
        const QString amount = action == acZipVerify
                                   ? FormatCount(Tr("No files"), Tr("1 file"), Tr("%u files"), int(s.FSize), true)
                                   : SizeToStr(s.FSize);
        step = QString::number(s.Single) + QLatin1Char('%') + Tr(" of ") + amount;
    }
    FilePercentLabel->setText(step);

    GesamtBalken->SetPosition(std::clamp(s.Total, BarMin, BarMax));
    TotalPercentLabel->setText(s.TotAmount.isEmpty()
                                   ? QString()
                                   : QString::number(s.Total) + QLatin1Char('%') + Tr(" of ") + s.TotAmount);
    FitStatusLines();

    // The hint shares its row with the percentage of the step. With 120 px of percentage 550 - 120
    // - 10 = 420 px are left for it, counted from the design width even in a wider window.
    const int room = BarWidth - FilePercentLabel->fontMetrics().horizontalAdvance(step) - Margin;
    const QString shown = ShortenDisplayName(s.Hinweis, HinweisLabel->fontMetrics(), room);
    HinweisLabel->setText(shown);
    // The full name is offered as a tool tip only where it had to be shortened.
    HinweisLabel->setToolTip(shown != s.Hinweis ? s.Hinweis : QString());
    HinweisLabel->resize(std::max(0, room), HinweisLabel->height());

    // Without a subject the action moves to the left end, into its place.
    ActionLabel->move(FileLabel->text().isEmpty() ? FileLabel->x() : FileLabel->x() + FileLabel->width() + 3,
                      ActionLabel->y());
    // Raising is left out while a message is open (lock status 1), which it would cover, and after
    // minimizing, which it would undo.
    if (isVisible() && RunControl().LockStatus() == 0 && !Minimized && ShowOnTop)
        raise();
}

// Draws if the window is visible, but serves the title and the task bar in any case, so a run
// shown without a window can still be followed there. The title carries the percentage only while
// another program is active.
void TZeigFortschritt::TimerTick()
{
    if (isVisible() && AutoUpdate)
        UpdateView();
    const int total = FState.Snapshot().Total;
    if (Seams.SetAppTitle) {
        if (QGuiApplication::applicationState() == Qt::ApplicationActive)
            Seams.SetAppTitle(QString());
        else
            Seams.SetAppTitle(QString::number(total) + QStringLiteral("% => ") + ZielLabel->text());
    }
    if (Seams.UpdateTaskBar)
        Seams.UpdateTaskBar(total, BarMax);
}

void TZeigFortschritt::SetTaskBarState(int State)
{
    if (Seams.SetTaskBarState)
        Seams.SetTaskBarState(State);
}

// ---- Requests ------------------------------------------------------------------------

void TZeigFortschritt::PostRequest(TRunRequest Request, int Param)
{
    // Queued, so the request is applied by the event loop after the click handler has returned,
    // with copies of both values. With this window as context, a request still waiting is dropped
    // when the window is deleted.
    QMetaObject::invokeMethod(this, [this, Request, Param] { ApplyRequest(Request, Param); }, Qt::QueuedConnection);
}

void TZeigFortschritt::ApplyRequest(TRunRequest Request, int Param)
{
    // The state in RunControl changes first, then the signal goes out, so a receiver already finds
    // the new state.
    TRunControl &control = RunControl();
    switch (Request) {
    case rqPause: control.SetPaused(Param != 0); break;
    case rqCancel: control.Cancel(Param != 0); break;
    case rqStopProgram: control.RequestStopProgram(); break;
    case rqMinimize:
        control.RequestMinimize();
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible())
                w->showMinimized();
        break;
    }
    emit requestPosted(Request, Param);
}

// One button with three meanings. After a run it ends the wait; under lock status 2 it asks for
// the program to stop; during a run it asks whether to cancel. Under lock status 1 a message is
// open and the click is ignored.
void TZeigFortschritt::ButtonClick()
{
    const int lock = RunControl().LockStatus();
    if (lock == 1)
        return;
    if (!FCancelMode) {
        CloseStatus();
        return;
    }
    if (lock == 2) {
        PostRequest(rqStopProgram, 1);
        return;
    }
    if (IsBackup && Seams.IdleBackup && Seams.IdleBackup())
        return; // a backup at logoff or shutdown cannot be cancelled
    // Only an owner that announced poPause gets the run paused during the question. The request is
    // queued and is applied once the dialog's event loop runs.
    if (FOwnerHandles)
        PostRequest(rqPause, 1);
    // A tick would call UpdateView, which can raise this window over the question.
    tmUpdate->stop();
    // -1 stands for going on. For an automatic backup 0 cancels the current task and 1 all of
    // them, and the value goes on to TRunControl::Cancel as False or True; the plain question
    // knows only 0.
    int cancel = -1;
    if (IsAutoTask) {
        cancel = ShowSelectDialogAt(GetScreenBottomRightOffset(Button, QPoint(10, 50)), windowTitle(),
                                    Tr("An automatic backup is running!\r\nDo you really want to cancel?"),
                                    mtConfirmation, {fsBold}, {Tr("Only current"), Tr("Cancel all")}, QString(),
                                    0, -1, Tr("Continue"));
    } else if (AskConfirmationAt(GetScreenTopRightOffset(Button, QPoint(10, -100)),
                                 Tr("Do you really want to cancel the action?"), mbNo, dmActiveForm)) {
        cancel = 0;
    }
    if (cancel >= 0) {
        if (FOwnerHandles)
            PostRequest(rqCancel, cancel);
        else
            RunControl().Cancel(false); // the stop flag the run polls
    } else if (FOwnerHandles) {
        // The user goes on, so the pause made for the question is taken back.
        PostRequest(rqPause, 0);
    }
    tmUpdate->start();
}

// Switches between pause and run. While paused, Button is disabled, so a run has to be continued
// before it can be cancelled, and the timer stands still, which freezes the texts shown.
void TZeigFortschritt::PauseBtnClick()
{
    if (RunControl().LockStatus() != 0)
        return;
    FPaused = !FPaused;
    PostRequest(rqPause, FPaused ? 1 : 0);
    PauseBtn->setToolTip(FPaused ? Tr("Continue") : Tr("Pause"));
    PauseBtn->SetImageIndex(FPaused ? icContinue : icPause);
    SetTaskBarState(FPaused ? 8 : 2);
    Button->setEnabled(!FPaused);
    if (FPaused)
        tmUpdate->stop();
    else
        tmUpdate->start();
}

void TZeigFortschritt::MinimizeBtnClick()
{
    if (RunControl().LockStatus() != 0)
        return;
    PostRequest(rqMinimize, FPaused ? 1 : 0);
    // Set at once, ahead of the queued request, so a tick in between does not raise the window
    // again. showEvent clears it.
    Minimized = true;
}

void TZeigFortschritt::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_F11) {
        // The progress on demand for screen readers.
        QString text;
        if (FCancelMode) {
            text = Tr("Total progress") + QStringLiteral(": ") + TotalPercentLabel->text();
        } else {
            // The run's own last word: completed, failed, cancelled.
            text = ActionLabel->text() + QStringLiteral(": ") + StatusLabel1->text();
            if (!StatusLabel2->text().isEmpty())
                text += QStringLiteral("\r\n") + StatusLabel2->text();
        }
        ShowInfoMessage(text);
        return;
    }
    TVxForm::keyPressEvent(e);
}

// ---- The sink --------------------------------------------------------------------------

void TZeigFortschritt::FileProgress(TFileAction AAction, qint64 ACount, bool)
{
    // The run may call this very often, so only the state is changed and the timer draws it. The
    // short setters below work in the same way.
    FState.FileProgress(AAction, ACount);
}

void TZeigFortschritt::SetAction(TFileAction AAction)
{
    FState.SetAction(AAction);
}

void TZeigFortschritt::SetActionHint(const QString &AHint)
{
    FState.SetActionHint(AHint);
}

void TZeigFortschritt::UpdatePrompt(TSourceSelection ASource, const QString &AHint, const QString &APrompt,
                                    qint64 FileSize)
{
    FState.SetSourceType(ASource);
    FState.SetActionHint(AHint);
    FState.SetStepAmount(FileSize);
    FState.SetPrompt(APrompt);
    // A caller on the window's own thread may keep the event loop, and with it the timer, from
    // running; it gets its drawing here. Calls from other threads wait for the next tick.
    if (QThread::currentThread() == thread() && isVisible())
        UpdateView();
}

void TZeigFortschritt::SetDestination(const QString &ADesc, const QString &ADest)
{
    OnGuiThread([&] {
        laDesc->setText(ADesc + QLatin1Char(':'));
        laDesc->adjustSize();
        // The order counts: the label's place follows the width of the description, its width
        // follows from the place, and the name is shortened to that width. A description of 50 px
        // puts it at 10 + 50 + 10 = 70 and leaves 560 - 70 = 490.
        ZielLabel->move(laDesc->x() + laDesc->width() + Margin, ZielLabel->y());
        ZielLabel->resize(EinzelBalken->x() + EinzelBalken->width() - ZielLabel->x(), ZielLabel->height());
        ZielLabel->setText(MinimizeName(ADest, ZielLabel->fontMetrics(), ZielLabel->width()));
        ZielLabel->setToolTip(ADest);
    });
}

void TZeigFortschritt::SetTotalProgress(int APercent)
{
    FState.SetTotalProgress(APercent);
}

void TZeigFortschritt::SetTotalAmount(const QString &AAmount)
{
    FState.SetTotalAmount(AAmount);
}

void TZeigFortschritt::SetSpeed(const QString &ASpeed)
{
    FState.SetSpeed(ASpeed);
}

void TZeigFortschritt::SetElapsedTime(qint64 AMilliseconds)
{
    FState.SetElapsedTime(AMilliseconds);
}

void TZeigFortschritt::WriteStatus(int Index, const QString &AText)
{
    FState.WriteStatus(Index, AText);
}

void TZeigFortschritt::SetPrompt(const QString &APrompt)
{
    FState.SetPrompt(APrompt);
}

void TZeigFortschritt::SetStepStyle(int AStyle)
{
    OnGuiThread([&] { EinzelBalken->SetStyle(AStyle == 2 ? npsContinuous : npsNormal); });
}

void TZeigFortschritt::ShowError(const QString &AText)
{
    OnGuiThread([&] {
        TRunControl &control = RunControl();
        const int lock = control.LockStatus();
        // Lock status 1 makes the buttons ignore clicks and stops UpdateView from raising the
        // window while the message is open. If it was already 1, it stays so for the outer caller;
        // otherwise it ends as 0.
        control.SetLockStatus(1);
        ShowErrorMessage(AText);
        control.SetLockStatus(lock == 1 ? 1 : 0);
    });
}

bool TZeigFortschritt::Confirm(const QString &Msg)
{
    TRunControl &control = RunControl();
    // The buttons of this window are dead while the question is open, as in ShowError.
    control.SetLockStatus(1);
    const bool yes = AskConfirmation(Msg);
    control.SetLockStatus(0);
    return yes;
}

// Prepares the window for a run from AOptions and starts the timer. With AWait below 0 the window
// is not shown, yet the timer runs and keeps title and task bar up to date.
void TZeigFortschritt::ShowProgress(const QString &ATitle, const QString &ADesc, TProgressOptions AOptions,
                                    int AAction, int AWait, bool ASwapped)
{
    OnGuiThread([&] {
        TProgressSink::ShowProgress(ATitle, ADesc, AOptions, AAction, AWait, ASwapped);
        CloseWin = false;
        setWindowTitle(GetProgVersionText(0) + QStringLiteral(" => ") + ATitle);
        FTaskDesc = ATitle;
        ZielLabel->clear();
        SetDestination(ADesc, QString());
        FState.SetSwapped(ASwapped);
        FilePercentLabel->clear();
        TotalPercentLabel->clear();
        FilePercentLabel->show();
        TotalPercentLabel->show();
        // A pause of an earlier run is over; a cancel that came before the
        // window stays.
        FPaused = false;
        RunControl().SetPaused(false);
        IsBackup = AOptions.Contains(poBackup);
        IsAutoTask = AOptions.Contains(poAutoTask);
        FOwnerHandles = AOptions.Contains(poPause);
        // Kept to recognise later, in DoShowStatus, an action the user picked during a run that
        // started with none.
        FSelAction = AAction;
        rgAction->setVisible(AOptions.Contains(poAction));
        // The index is forced into 0 to 4, so a 7 checks button 4. Without poAction "None" is
        // checked, which clears the choice of an earlier run.
        rgActionItems->button(AOptions.Contains(poAction) ? std::clamp(AAction, 0, 4) : 0)->setChecked(true);
        rgAction->setEnabled(true);
        ViewLog->hide();
        cbRepeat->hide();
        PauseBtn->SetImageIndex(icPause);
        PauseBtn->setToolTip(Tr("Pause"));
        PauseBtn->setVisible(AOptions.Contains(poPause));
        MinimizeBtn->setVisible(AOptions.Contains(poMinimize));
        SetTaskBarState(1);
        // Only after the options have set which parts are visible; the layout that follows takes
        // its height from them.
        ResetDisplay();
        ApplyLayout();
        tmUpdate->start();
        if (AWait >= 0) {
            UpdateView();
            AutoUpdate = true;
            IsActive = true;
            show();
        }
    });
}

// Ends a run without showing a result. The timer stops first, so no tick draws into the display
// while it is being closed and reset.
void TZeigFortschritt::CloseProgress()
{
    OnGuiThread([&] {
        tmUpdate->stop();
        IsActive = false;
        AutoUpdate = false;
        CloseWindow();
        ResetDisplay();
        SetTaskBarState(0);
    });
}

int TZeigFortschritt::Terminate()
{
    // Like CloseProgress, but hands the chosen action back as a result code. The caller waits
    // until the GUI thread has finished, as the value comes from there.
    return OnGuiThread([&] {
        const int result = ActionIndexToResult(ActionIndex());
        tmUpdate->stop();
        IsActive = false;
        AutoUpdate = false;
        CloseWindow();
        SetTaskBarState(0);
        ResetDisplay();
        return result;
    });
}

int TZeigFortschritt::ActionIndex() const
{
    // Also right after the window has been closed, since isVisibleTo looks only at the group
    // inside the window. No checked button gives -1, which becomes 0.
    return rgAction->isVisibleTo(this) ? std::max(0, rgActionItems->checkedId()) : 0;
}

// Ends the wait in DoShowStatus; the Done and log buttons, the countdown and closeEvent all come
// here. Without a waiting loop only the flag is set.
void TZeigFortschritt::CloseStatus()
{
    CloseWin = true;
    if (FWaitLoop)
        FWaitLoop->quit();
}

QString TZeigFortschritt::DoneCaption() const
{
    QString caption = Tr("Done");
    if (CloseCount > 0)
        caption += QStringLiteral(" (") + QString::number(CloseCount) + QStringLiteral(" s)");
    return caption;
}

void TZeigFortschritt::CountdownTick()
{
    // One step of the countdown: from 3 the caption goes to 2, then 1, and at 0 the timer stops
    // and the wait ends as if the button had been clicked.
    CloseCount = std::max(0, CloseCount - 1);
    Button->setText(DoneCaption());
    if (CloseCount == 0) {
        tmWait->stop();
        CloseStatus();
    }
}

int TZeigFortschritt::ShowStatus(TResultStatus AMode, const QString &AHint, const QString &AStatus1,
                                 const QString &AStatus2, int AColor, int AWait)
{
    return OnGuiThread([&] { return DoShowStatus(AMode, AHint, AStatus1, AStatus2, AColor, AWait); });
}

// Shows the result, waits for the user or a countdown if DecideStatusWait says so, closes the
// window and returns what is to happen next. Runs on the GUI thread; a run calling from another
// thread is held until the wait is over.
int TZeigFortschritt::DoShowStatus(TResultStatus AMode, const QString &AHint, const QString &AStatus1,
                                   const QString &AStatus2, int AColor, int AWait)
{
    // From here on the texts are final and the timer no longer draws, so title, task bar and
    // window are updated by hand below.
    tmUpdate->stop();
    IsActive = true;
    AutoUpdate = false;
    RunControl().SetLockStatus(0);
    RunControl().SetFinished(true);
    FState.SetFinalTotal(AMode);
    if (Seams.SetAppTitle)
        Seams.SetAppTitle(QString());
    if (Seams.UpdateTaskBar)
        Seams.UpdateTaskBar(FState.Snapshot().Total, BarMax);

    FState.SetSourceType(ssNoSrc);
    FState.SetAction(acNone);
    FState.SetActionHint(AHint);
    HinweisLabel->hide();
    TotalLabel->setText(Tr("Status:"));
    TotalLabel->adjustSize();
    FState.SetFinalStatus(AStatus1, AStatus2);
    for (QLabel *l : {StatusLabel1, StatusLabel2}) {
        QPalette p = l->palette();
        // The colour asked for is adapted to the window's background, so that it can be read in a
        // dark theme too.
        p.setColor(QPalette::WindowText,
                   ReadableTextColor(ColorToQColor(TColor(AColor)), palette().color(QPalette::Window)));
        l->setPalette(p);
        l->move(TotalLabel->x() + TotalLabel->width() + Margin, l->y());
    }
    UpdateView();
    FState.RestartStatusLines();
    EinzelBalken->SetPosition(0);

    const int icon = AMode == psCancel ? icCancel : AMode == psOK ? icOk : icWarning;
    PauseBtn->hide();
    MinimizeBtn->hide();
    // Turns Button into "Done" and lets closeEvent accept a click on the window's close button.
    FCancelMode = false;
    Button->setEnabled(true);
    Button->SetCancel(false);
    Button->setDefault(true);
    Button->SetImageIndex(icon);
    Button->setText(Tr("Done"));
    if (ProgSettings.ViewSettings.PlaySound && Seams.SoundOn && Seams.SoundOn())
        QApplication::beep();

    // True only for an action picked during the run: one is selected now, and the run started with
    // none.
    const bool chosen = rgAction->isVisibleTo(this) && ActionIndex() > 0 && FSelAction == 0;
    const TStatusWait how = DecideStatusWait(AMode, AWait, chosen, ProgSettings.ViewSettings.AutoWaitTime);
    FShowLog = false;
    cbRepeat->setChecked(false);
    if (how.Wait) {
        // Without a countdown the user has to answer, so the log is offered, and repeating as well
        // unless all went well. With one the window closes by itself and neither is shown.
        ViewLog->setVisible(how.Countdown == 0);
        PauseBtn->hide();
        cbRepeat->setVisible(how.Countdown == 0 && AMode != psOK);
        ApplyLayout();
        if (how.Countdown > 0) {
            CloseCount = how.Countdown;
            Button->setText(DoneCaption());
            tmWait->start(CountdownInterval);
        }
        if (!isVisible())
            show();
        if (how.Countdown == 0)
            raise();
        CloseWin = false;
        // A loop of its own keeps window, buttons and countdown alive while this method stands
        // still. CloseStatus finds it through FWaitLoop, which must be null again before the loop
        // goes out of scope.
        QEventLoop loop;
        FWaitLoop = &loop;
        if (!CloseWin)
            loop.exec();
        FWaitLoop = nullptr;
        tmWait->stop();
    }
    IsActive = false;
    CloseWindow();
    // Taken before ResetDisplay prepares the window for the next run; cbRepeat and FShowLog hold
    // the user's answer from the wait.
    const int result = FinalStatusResult(cbRepeat->isChecked(), AMode, ActionIndex(), FShowLog);
    ViewLog->hide();
    cbRepeat->hide();
    ResetDisplay();
    SetTaskBarState(0);
    return result;
}

// ---- The one window --------------------------------------------------------------------

TZeigFortschritt *ZeigFortschritt()
{
    // Made at the first call, which has to come from the GUI thread with an application object
    // present, as for any widget.
    if (!TheWindow) {
        TheWindow = new TZeigFortschritt();
        qAddPostRoutine(FreeWindow);
    }
    return TheWindow.data();
}

void SetUpProgressWindow(TZeigFortschritt *Window, const TProgressWindowSetup &Setup)
{
    Window->VxInstance = Setup.VxInstance;
    // An explicit style decides by itself. The default style follows the user's setting, and only
    // in instance 0, so several tiled windows do not all press to the front.
    Window->ShowOnTop = Setup.StatusStyle == TStatusStyle::ssOnTop
                        || (Setup.StatusStyle == TStatusStyle::ssDefault && Setup.VxInstance == 0 && Setup.StatusOnTop);
    Window->StayBehind = Setup.StatusStyle == TStatusStyle::ssBehind;
    // In Qt a change of window flags hides a window that is on screen, so this setup belongs
    // before the first show.
    Window->setWindowFlag(Qt::WindowStaysOnTopHint, Window->ShowOnTop);
    Window->LoadFromIni(Setup.IniName);
    Window->WriteVersion(Setup.Version, Setup.User);
}

bool InstallProgressWindow()
{
    // Without a display no window is created, and the sink installed so far stays in use.
    if (!HasDisplay())
        return false;
    SetProgressSink(ZeigFortschritt());
    return true;
}
