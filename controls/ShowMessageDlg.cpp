/*
 * Shows message boxes on the GUI thread and turns the user's answer into a modal result. There are
 * two kinds: a dialog with its own layout, whose icon, buttons and size are set up anew for the
 * message before it runs, and a standard message box translated to and from Qt's button codes.
 * Both can close themselves after a time, and both pick their screen by the same monitor choice.
 * The handler's remaining calls pass selection, text input and text window requests on to other
 * dialogs. InstallMessageWindows registers the handler together with the secret prompt and folder
 * chooser, but only where real windows can be shown.
 */
#include "controls/ShowMessageDlg.h"

#include "controls/DialogOwner.h"
#include "controls/GuiFolderChooser.h"
#include "controls/GuiSecretPrompt.h"
#include "controls/GuiThread.h"
#include "controls/ImageLoader.h"
#include "controls/SelectDialog.h"
#include "controls/ShowTextForm.h"
#include "controls/TextEingabe.h"
#include "controls/WinUtils.h"
#include "core/text/Translate.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

namespace {

// Glyphs of imlGlyphs and icons of imlIcons.
enum { glClose, glCancel, glOk, glError, glRetry };
// The values index both the icon list of imlIcons and KindCaptions, so all three must keep the
// same order.
enum { icWarning, icError, icInfo, icQuery };

// Indexed by FIconIndex, so a question box gets "Confirm". The entries stay untranslated here and
// go through Tr when the title is set, which lets a language change take effect.
const char *const KindCaptions[] = {N_("Warning"), N_("Error"), N_("Information"), N_("Confirm")};

// Leaves room for the icon, which ends at x = 5 + 36 = 41. Execute reads both offsets back from
// stInfo as its borders, so changing them also changes the size of the form.
constexpr int InfoLeft = 50;
constexpr int InfoTop = 15;

QMessageBox::StandardButton StandardButtonOf(TMsgDlgBtn Button)
{
    switch (Button) {
    case mbYes:
        return QMessageBox::Yes;
    case mbNo:
        return QMessageBox::No;
    case mbOK:
        return QMessageBox::Ok;
    case mbCancel:
        return QMessageBox::Cancel;
    case mbAbort:
        return QMessageBox::Abort;
    case mbRetry:
        return QMessageBox::Retry;
    case mbIgnore:
        return QMessageBox::Ignore;
    case mbAll: // the standard buttons have no separate "All"
    case mbNoToAll:
        return QMessageBox::NoToAll;
    case mbYesToAll:
        return QMessageBox::YesToAll;
    case mbHelp:
        return QMessageBox::Help;
    case mbClose:
        return QMessageBox::Close;
    }
    // Reached by a value outside the cases. NoButton is 0, so it adds nothing when the button set
    // is combined.
    return QMessageBox::NoButton;
}

TModalResult ResultOf(int Button)
{
    switch (Button) {
    case QMessageBox::Ok:
        return mrOk;
    case QMessageBox::Cancel:
        return mrCancel;
    case QMessageBox::Abort:
        return mrAbort;
    case QMessageBox::Retry:
        return mrRetry;
    case QMessageBox::Ignore:
        return mrIgnore;
    case QMessageBox::Yes:
        return mrYes;
    case QMessageBox::No:
        return mrNo;
    case QMessageBox::NoToAll:
        return mrNoToAll;
    case QMessageBox::YesToAll:
        return mrYesToAll;
    case QMessageBox::Close:
        return mrClose;
    // Catches results without a case of their own, such as 0 when a box ends without a button, so
    // the caller gets a refusal and not consent.
    default:
        return mrCancel;
    }
}

// The screen a window opens on by the default-monitor choice.
QScreen *MonitorScreen(TDefaultMonitor Monitor)
{
    QWidget *w = nullptr;
    if (Monitor == dmMainForm)
        w = GetMainForm();
    else if (Monitor == dmActiveForm)
        w = DialogOpener();
    // Without a main form or opener, or for another monitor choice, the primary screen is used.
    // That can be null when no screen is attached, which is why the callers test the result.
    if (w && w->screen())
        return w->screen();
    return QGuiApplication::primaryScreen();
}

} // namespace

// ---- TShowMsgDialog --------------------------------------------------------------

TShowMsgDialog::TShowMsgDialog(QWidget *Parent) : TVxForm(Parent)
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    resize(543, 131);

    Timer = new QTimer(this);
    Timer->setSingleShot(true);
    // Running out of time gives the same result as cancelling, so a caller cannot tell the two
    // apart.
    connect(Timer, &QTimer::timeout, this, [this] { done(mrCancel); });

    stInfo = new QLabel(this);
    stInfo->setObjectName(QStringLiteral("stInfo"));
    stInfo->setGeometry(InfoLeft, InfoTop, 543 - InfoLeft - 15, 50);
    stInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Message text may hold characters such as "<" or "&"; as plain text they are shown as they
    // are and not read as markup.
    stInfo->setTextFormat(Qt::PlainText);
    stInfo->setTextInteractionFlags(Qt::TextSelectableByMouse);

    imlGlyphs = new TSVGIconImageList({QStringLiteral("close"), QStringLiteral("cancel"), QStringLiteral("ok"),
                                       QStringLiteral("error"), QStringLiteral("arrow-rev-green")},
                                      24, this);
    imlIcons = new TSVGIconImageList({QStringLiteral("warning"), QStringLiteral("error"),
                                      QStringLiteral("info-blue"), QStringLiteral("query-green")},
                                     32, this);
    LoadGroupSvgIcons(QStringLiteral("dialogs"), {imlGlyphs, imlIcons});

    imgIcon = new TSVGIconImage(this);
    imgIcon->setObjectName(QStringLiteral("imgIcon"));
    imgIcon->setGeometry(5, 10, 36, 36);
    imgIcon->SetImageList(imlIcons);

    auto makeButton = [this](const char *Name, int Width) {
        auto *b = new TKqButton(this);
        b->setObjectName(QString::fromLatin1(Name));
        b->resize(Width, 36);
        // Remembers the intended width, because retranslate changes the real one. A button widened
        // for one language can so shrink back for the next.
        b->setProperty("designWidth", Width);
        b->SetImages(imlGlyphs);
        b->SetLayout(blGlyphLeft);
        b->SetWordWrap(true);
        // In a dialog, an auto-default button becomes the default when it gets the focus;
        // switching this off leaves the choice to SetButton.
        b->setAutoDefault(false);
        return b;
    };
    btClose = makeButton("btClose", 112);
    btClose->SetCancel(true);
    btCenter = makeButton("btCenter", 87);
    btLeft = makeButton("btLeft", 87);
    PlaceButtons();
}

// Sets the captions again from the "msgid" that SetButton stored; a button not set up yet has none
// and keeps its text. Widths may change here, so the buttons are placed again afterwards. A
// self-closing box is titled "Information" whatever its icon, which also keeps the icon index -1
// of mdtCustom away from KindCaptions.
void TShowMsgDialog::retranslate()
{
    for (TKqButton *b : {btLeft, btCenter, btClose}) {
        QByteArray msgid = b->property("msgid").toByteArray();
        if (!msgid.isEmpty())
            b->setText(Tr(msgid.constData()));
        // A longer translation ("&Wiederholen") widens its button instead of being cut.
        b->resize(std::max(b->property("designWidth").toInt(), b->sizeHint().width()), b->height());
    }
    PlaceButtons();
    if (RunTimer)
        setWindowTitle(Tr("Information"));
    else if (FIconIndex >= 0)
        setWindowTitle(Tr(KindCaptions[FIconIndex]));
}

// Lines the buttons up from the right edge, each position depending on the one to its right, so
// btClose must come first. With a margin of 10 and the initial size of 543 x 131, btClose lands at
// x = 543 - 10 - 112 = 421, btCenter at 421 - 8 - 87 = 326 and btLeft at 231, all at y = 131 - 10
// - 36 = 85. Hidden buttons are placed too, and still take up their room.
void TShowMsgDialog::PlaceButtons()
{
    const int gap = 8;
    const int margin = ScaleToFormDpi(10, this);
    int y = height() - margin - btClose->height();
    btClose->move(width() - margin - btClose->width(), y);
    btCenter->move(btClose->x() - gap - btCenter->width(), y);
    btLeft->move(btCenter->x() - gap - btLeft->width(), y);
}

void TShowMsgDialog::resizeEvent(QResizeEvent *e)
{
    TVxForm::resizeEvent(e);
    PlaceButtons();
}

void TShowMsgDialog::SetButton(TKqButton *Button, const char *Caption, int Glyph, TModalResult Result,
                               bool Default)
{
    // Kept so a language change can translate the caption again.
    Button->setProperty("msgid", QByteArray(Caption));
    Button->setText(Tr(Caption));
    Button->SetImageIndex(Glyph);
    Button->SetModalResult(Result);
    Button->setDefault(Default);
    Button->setVisible(true);
}

// Sets the dialog up for one message, runs it and returns the result of the button pressed, or
// mrCancel when the timer or a key ended it. An empty text shows nothing and returns mrNone. The
// steps depend on each other: buttons and icon first, then captions, then the size computed from
// them, and the position last.
TModalResult TShowMsgDialog::Execute(QPoint APos, const QString &AHint, int Delay, TMsgDialogType DlgType,
                                     TMsgDlgBtn DefaultButton, TDefaultMonitor AMonitor)
{
    if (AHint.isEmpty())
        return mrNone;
    FDlgType = DlgType;
    if (QScreen *s = MonitorScreen(AMonitor))
        setScreen(s);

    // Reset the buttons.
    btLeft->setVisible(false);
    btCenter->setVisible(false);
    btClose->setVisible(true);
    btClose->SetCancel(true);
    btClose->setDefault(false);
    btClose->SetModalResult(mrCancel);
    stInfo->setFocus();

    switch (DlgType) {
    case mdtInformation:
    case mdtWarning:
    case mdtError:
        FIconIndex = DlgType == mdtInformation ? icInfo : DlgType == mdtWarning ? icWarning : icError;
        SetButton(btClose, N_("&Close"), glClose, mrCancel, true);
        break;
    // DefaultButton only counts when it names a button of the chosen type. With mbCancel, for
    // example, no button becomes the default in any of the confirming types.
    case mdtConfirm:
        FIconIndex = icQuery;
        SetButton(btCenter, N_("&Yes"), glOk, mrYes, DefaultButton == mbYes);
        SetButton(btClose, N_("&No"), glError, mrNo, DefaultButton == mbNo);
        break;
    case mdtConfirmError:
        FIconIndex = icError;
        SetButton(btCenter, N_("&Yes"), glOk, mrOk, DefaultButton == mbYes);
        SetButton(btClose, N_("Cancel"), glCancel, mrCancel, false);
        break;
    case mdtConfirmRetry:
        FIconIndex = icError;
        SetButton(btCenter, N_("&Retry"), glRetry, mrRetry, DefaultButton == mbRetry);
        SetButton(btClose, N_("Cancel"), glCancel, mrCancel, false);
        break;
    case mdtConfirmCancel:
        FIconIndex = icQuery;
        SetButton(btCenter, N_("&Yes"), glOk, mrYes, DefaultButton == mbYes);
        SetButton(btClose, N_("Cancel"), glCancel, mrCancel, false);
        break;
    case mdtConfirmYesNo:
        FIconIndex = icQuery;
        SetButton(btLeft, N_("&Yes"), glOk, mrYes, DefaultButton == mbYes);
        SetButton(btCenter, N_("&No"), glError, mrNo, DefaultButton == mbNo);
        SetButton(btClose, N_("Cancel"), glCancel, mrCancel, false);
        break;
    // Has neither icon nor buttons, so it depends on the timer, which is therefore on for this
    // type even without a Delay.
    case mdtCustom:
        FIconIndex = -1;
        btClose->setVisible(false);
        break;
    }
    imgIcon->setVisible(DlgType != mdtCustom);
    imgIcon->SetImageIndex(FIconIndex);

    RunTimer = DlgType == mdtCustom || Delay > 0;
    if (RunTimer)
        Timer->setInterval(Delay > 0 ? Delay * 1000 : static_cast<int>(AHint.size()) * 120 + 2000);
    // Must follow the choice of icon and RunTimer, which decide the title, and precede the size
    // computation, which needs the final button widths.
    retranslate();

    // Size the form to the text.
    const int margin = ScaleToFormDpi(10, this);
    int buttonWidth = btCenter->width() + btClose->width()
        + (DlgType == mdtConfirmYesNo ? btLeft->width() : 0);
    // Keeps the form tall enough for the icon beside a short text: 15 + 36 = 51. Without an icon,
    // 2 * 15 = 30 is enough.
    int minHeight = DlgType == mdtCustom ? 2 * stInfo->y() : stInfo->y() + imgIcon->height();
    QSize extent = GetMultiLineTextExtent(AHint, stInfo->font());
    // A text wider than the screen wraps instead of pushing the box off it.
    int maxWidth = FormScreen(this)->availableGeometry().width() - 2 * stInfo->y() - stInfo->x() - 4 * margin;
    if (extent.width() > maxWidth) {
        stInfo->setWordWrap(true);
        extent = QSize(maxWidth, stInfo->fontMetrics()
                                     .boundingRect(QRect(0, 0, maxWidth, 100000), Qt::TextWordWrap, AHint)
                                     .height());
    }
    int textWidth = std::max(extent.width(), buttonWidth);
    int textHeight = std::max(extent.height(), minHeight);
    stInfo->setText(AHint);
    stInfo->resize(textWidth, textHeight);
    setFixedSize(2 * stInfo->y() + stInfo->x() + textWidth, textHeight + 3 * margin + btClose->height());
    // The form is still hidden, and Qt holds back the resize event of a hidden widget until it is
    // shown, so the buttons are placed directly.
    PlaceButtons();

    PlaceForm(this, APos, false);
    int result = exec();
    // Needed when the user answers first; otherwise the timer could still fire and call done on a
    // dialog that has already ended.
    Timer->stop();
    return result;
}

// The timer starts here and not in Execute, so that the display time counts from the moment the
// box appears.
void TShowMsgDialog::showEvent(QShowEvent *e)
{
    TVxForm::showEvent(e);
    if (RunTimer)
        Timer->start();
}

// A self-closing box ends on any key that reaches it, with mrCancel. In other boxes only F11 does
// so, and the remaining keys get their usual handling.
void TShowMsgDialog::keyPressEvent(QKeyEvent *e)
{
    if (RunTimer || e->key() == Qt::Key_F11) {
        done(mrCancel);
        return;
    }
    TVxForm::keyPressEvent(e);
}

// ---- TGuiMessageHandler ------------------------------------------------------------

TModalResult TGuiMessageHandler::ShowMsgDialog(QPoint APos, const QString &Text, int Delay,
                                               TMsgDialogType DlgType, TMsgDlgBtn DefaultButton,
                                               TDefaultMonitor AMonitor)
{
    // The dialog is created inside the call because widgets may only be used on the GUI thread.
    // Each message gets a new form that is destroyed on return.
    return OnGuiThread([&] {
        TShowMsgDialog form(DialogOpener());
        return form.Execute(APos, Text, Delay, DlgType, DefaultButton, AMonitor);
    });
}

int TGuiMessageHandler::ShowTimedMessageDialog(const QString &Caption, const QString &Msg, TMsgDlgType DlgType,
                                               TMsgDlgButtons Buttons, TMsgDlgBtn DefaultButton, QPoint Pos,
                                               int Timeout, TDefaultMonitor Monitor)
{
    return OnGuiThread([&] {
        QMessageBox box(DialogOpener());
        switch (DlgType) {
        case mtWarning:
            box.setIcon(QMessageBox::Warning);
            box.setWindowTitle(Tr("Warning"));
            break;
        case mtError:
            box.setIcon(QMessageBox::Critical);
            box.setWindowTitle(Tr("Error"));
            break;
        case mtInformation:
            box.setIcon(QMessageBox::Information);
            box.setWindowTitle(Tr("Information"));
            break;
        case mtConfirmation:
            box.setIcon(QMessageBox::Question);
            box.setWindowTitle(Tr("Confirm"));
            break;
        case mtCustom:
            box.setIcon(QMessageBox::NoIcon);
            box.setWindowTitle(QApplication::applicationDisplayName());
            break;
        }
        box.setText(Msg);
        QMessageBox::StandardButtons buttons;
        // Walks the enum by value, so mbYes must stay its first button and mbClose its last for
        // the whole set to be covered.
        for (int b = mbYes; b <= mbClose; ++b) {
            if (Buttons.Contains(TMsgDlgBtn(b)))
                buttons |= StandardButtonOf(TMsgDlgBtn(b));
        }
        // An empty set would leave the choice of button to Qt; OK is asked for explicitly.
        box.setStandardButtons(buttons == QMessageBox::NoButton ? QMessageBox::Ok : buttons);
        // The lookup gives null when DefaultButton is not among the buttons shown; the box then
        // keeps the default Qt chooses.
        if (QAbstractButton *def = box.button(StandardButtonOf(DefaultButton)))
            box.setDefaultButton(qobject_cast<QPushButton *>(def));
        // Comes after the switch so that a given caption replaces the title chosen by the message
        // type.
        if (!Caption.isEmpty())
            box.setWindowTitle(Caption);
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
        if (QScreen *s = MonitorScreen(Monitor))
            box.setScreen(s);
        // The size must be settled before placing, since fitting into the work area uses the box's
        // width and height.
        box.adjustSize();
        // Only two negative coordinates ask for automatic placement. A position such as (-5, 100)
        // is taken as real and fitted into the work area.
        if (Pos.x() < 0 && Pos.y() < 0) {
            PlaceForm(&box, QPoint(-1, 0));
        } else {
            int left = Pos.x(), top = Pos.y();
            FitToWorkArea(left, top, box.width(), box.height());
            box.move(left, top);
        }
        // Records that the timer closed the box, as no button was clicked then. The caller gets
        // mrOk in that case, even from a box that offers only Yes and No. A Timeout of 0 or less
        // waits without limit.
        bool timedOut = false;
        QTimer timer;
        if (Timeout > 0) {
            timer.setSingleShot(true);
            QObject::connect(&timer, &QTimer::timeout, &box, [&] {
                timedOut = true;
                box.done(QMessageBox::Ok);
            });
            timer.start(Timeout * 1000);
        }
        int answer = box.exec();
        if (timedOut)
            return mrOk;
        // exec() gives the standard button, or the escape button's when closed.
        return ResultOf(box.clickedButton() ? box.standardButton(box.clickedButton()) : answer);
    });
}

int TGuiMessageHandler::ShowSelectDialog(QPoint APos, const QString &ATitle, const QString &ACaption,
                                         TMsgDlgType DlgType, TFontStyles ACaptionFormat,
                                         const QStringList &AButtons, const QString &AOption, int ButtonWidth,
                                         int PreSelection, const QString &DefaultButton)
{
    return OnGuiThread([&] {
        return ::ShowSelectDialogAt(QApplication::activeWindow(), APos, ATitle, ACaption, DlgType, ACaptionFormat,
                                    AButtons, AOption, ButtonWidth, PreSelection, DefaultButton);
    });
}

bool TGuiMessageHandler::InputTextLine(QPoint APos, const QString &Titel, const QString &Desc1, QString &AText)
{
    return OnGuiThread([&] { return InputTextLineDialog(APos, Titel, Desc1, AText); });
}

void TGuiMessageHandler::ShowTextWindow(const QString &ATitle, const QString &AText, int Delay)
{
    OnGuiThread([&] { ShowTextWindowForm(ATitle, AText, Delay); });
}

// True only for a widget application on a platform with real windows. A plain QCoreApplication, or
// no application object at all, fails the cast; Qt's "offscreen" and "minimal" platforms run
// without showing anything, so a modal box there would wait for an answer nobody can give.
bool HasDisplay()
{
    QString platform = QGuiApplication::platformName();
    return qobject_cast<QApplication *>(QCoreApplication::instance())
        && platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

bool InstallMessageWindows()
{
    // Static, because their addresses are handed out below and must remain valid after this
    // function returns. Calling it again registers the same objects.
    static TGuiMessageHandler handler;
    static TGuiSecretPrompt prompt;
    static TGuiFolderChooser chooser;
    // Returns before registering anything, so without a display the handlers set earlier stay in
    // force.
    if (!HasDisplay())
        return false;
    SetMessageHandler(&handler);
    SetSecretPrompt(&prompt);
    SetFolderChooser(&chooser);
    return true;
}
