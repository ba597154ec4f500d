/*
 * Shows a text in a window that leaves the rest of the program usable. ShowHintWindow creates the
 * single shared window on demand and passes the call to Execute, which sets icon and text, places
 * the window on the screen of the given point and starts the closing timer if there is a delay.
 * Closing deletes the shared window, and the next call creates a new one.
 */
#include "watchdog/ShowHint.h"

#include "core/text/Translate.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int CustomHint = 4;
constexpr int MsPerSecond = 1000;

// A QPointer turns null by itself when the window is deleted on closing, so ShowHintWindow and
// HintWindow never meet a dangling pointer.
QPointer<TfrmShowHint> TheHint;

QStyle::StandardPixmap IconOf(int HintType)
{
    switch (HintType) {
    case 0:
        return QStyle::SP_MessageBoxWarning;
    case 1:
        return QStyle::SP_MessageBoxCritical;
    case 3:
        return QStyle::SP_MessageBoxQuestion;
    default:
        return QStyle::SP_MessageBoxInformation;
    }
}

} // namespace

TfrmShowHint::TfrmShowHint(QWidget *Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("frmShowHint"));
    auto *main = new QVBoxLayout(this);
    // The layout holds the window at its size hint, so it follows the length of the text and
    // cannot be resized by hand.
    main->setSizeConstraint(QLayout::SetFixedSize);
    auto *top = new QHBoxLayout;
    imgIcon = new QLabel(this);
    imgIcon->setAlignment(Qt::AlignTop);
    stInfo = new QLabel(this);
    stInfo->setTextInteractionFlags(Qt::TextSelectableByMouse);
    top->addWidget(imgIcon);
    top->addWidget(stInfo, 1);
    main->addLayout(top);
    auto *row = new QHBoxLayout;
    row->addStretch();
    btClose = new QPushButton(Tr("Close"), this);
    row->addWidget(btClose);
    main->addLayout(row);
    Timer = new QTimer(this);
    Timer->setSingleShot(true);
    connect(Timer, &QTimer::timeout, this, &QDialog::close);
    connect(btClose, &QPushButton::clicked, this, &QDialog::close);
    setWindowTitle(Tr("Show text"));
}

void TfrmShowHint::Execute(QPoint APos, int HintType, const QString &ATitle, const QString &AHint, int Delay)
{
    if (AHint.isEmpty())
        return;
    setWindowTitle(ATitle);
    imgIcon->setVisible(HintType != CustomHint);
    if (HintType != CustomHint)
        imgIcon->setPixmap(style()->standardIcon(IconOf(HintType)).pixmap(32, 32));
    stInfo->setText(AHint);
    btClose->setText(Tr("Close"));
    // The size must fit the new text before the position is worked out, as width() and height()
    // are used for it below.
    adjustSize();
    if (QScreen *screen = QGuiApplication::screenAt(APos)) {
        const QRect area = screen->availableGeometry();
        move(std::clamp(APos.x(), area.left(), std::max(area.left(), area.right() - width())),
             std::clamp(APos.y(), area.top(), std::max(area.top(), area.bottom() - height())));
    }
    // A delay still running from the previous hint would otherwise close the new text too early. A
    // Delay of 5 starts the timer with 5000 ms.
    Timer->stop();
    if (Delay > 0)
        Timer->start(Delay * MsPerSecond);
    show();
    raise();
}

void ShowHintWindow(QPoint APos, int HintType, const QString &ATitle, const QString &AHint, int Delay)
{
    if (!TheHint) {
        TheHint = new TfrmShowHint;
        TheHint->setAttribute(Qt::WA_DeleteOnClose);
    }
    TheHint->Execute(APos, HintType, ATitle, AHint, Delay);
}

TfrmShowHint *HintWindow()
{
    return TheHint.data();
}
