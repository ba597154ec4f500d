/*
 * Shows a text and returns to the caller only when the window is gone again. With a delay of 0 the
 * dialog runs modally; otherwise it is shown non-modal while a local event loop waits for a timer
 * or for the window to be closed. ShowTextWindowForm builds the form on the stack, so it lives
 * just for the one call.
 */
#include "controls/ShowTextForm.h"

#include "controls/WinUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/text/Translate.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

TfrmShow::TfrmShow(QWidget *Parent) : TVxForm(Parent)
{
    setObjectName(QStringLiteral("frmShow"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto *layout = new QVBoxLayout(this);
    memShow = new QPlainTextEdit(this);
    memShow->setObjectName(QStringLiteral("memShow"));
    memShow->setReadOnly(true);
    // Long lines scroll instead of wrapping, so text laid out in columns keeps its alignment in
    // the fixed-width font.
    memShow->setLineWrapMode(QPlainTextEdit::NoWrap);
    memShow->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    memShow->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(memShow, 1);
    panButtons = new QWidget(this);
    auto *buttons = new QHBoxLayout(panButtons);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch(1);
    btnOK = new QPushButton(panButtons);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    connect(btnOK, &QAbstractButton::clicked, this, [this] { done(mrOk); });
    buttons->addWidget(btnOK);
    layout->addWidget(panButtons);
    resize(496, 283);
    retranslate();
}

void TfrmShow::retranslate()
{
    setWindowTitle(TrDlg("Show text"));
    // Takes the caption from a temporary standard button box, so that it matches the OK of Qt's
    // own dialogs.
    btnOK->setText(QDialogButtonBox(QDialogButtonBox::Ok).button(QDialogButtonBox::Ok)->text());
}

void TfrmShow::Execute(const QString &ATitle, const QString &AText, int Delay)
{
    if (AText.isEmpty())
        return;
    setWindowTitle(ATitle);
    memShow->setPlainText(AText);
    PlaceForm(this, QPoint(-1, 0));
    if (Delay == 0) {
        panButtons->setVisible(true);
        btnOK->setFocus();
        exec();
        return;
    }
    panButtons->setVisible(false);
    // Stays Delay seconds unless closed before; the caller waits meanwhile.
    QEventLoop wait;
    QTimer timer;
    timer.setSingleShot(true);
    // Qt's default coarse timer may be off by 5 percent, half a second for a Delay of 10.
    timer.setTimerType(Qt::PreciseTimer);
    connect(&timer, &QTimer::timeout, &wait, &QEventLoop::quit);
    // Without this the caller would go on waiting for the rest of the delay after the user has
    // closed the window.
    connect(this, &QDialog::finished, &wait, &QEventLoop::quit);
    show();
    timer.start(Delay * 1000);
    wait.exec();
    // Needed after a timeout, which ends the loop but leaves the window open.
    hide();
}

void ShowTextWindowForm(const QString &ATitle, const QString &AText, int Delay)
{
    TfrmShow form(QApplication::activeWindow());
    form.Execute(ATitle, AText, Delay);
}
