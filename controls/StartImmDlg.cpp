/*
 * Asks one question in a modal dialog whose four stacked buttons each carry their own result.
 * Execute works in a fixed order: the task name goes into the title, the captions are set, the
 * window takes the size they need, and only then is it placed, because the position is computed
 * from the size. StartImmPosition is plain arithmetic that needs no window.
 */
#include "controls/StartImmDlg.h"

#include "controls/ImageLoader.h"
#include "controls/WinUtils.h"
#include "core/seams/MsgDialogs.h"

#include <QHBoxLayout>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// Indexes into the image lists, in the order of the names given to them in the constructor.
// glCancel starts again at 0 because it belongs to a list of its own.
enum { glStart, glPause };
enum { glCancel };

} // namespace

// With the default distances, Pos (1900, 1050) and a size of 200 x 180 give (1680, 850). For
// Pos.x() = 100 the sum is -120, so a work area starting at 0 yields 10 instead.
QPoint StartImmPosition(QPoint Pos, QSize Size, const QRect &WorkArea, int Margin, int Inside)
{
    return {std::max(Pos.x() - Margin - Size.width(), WorkArea.left() + Inside),
            std::max(Pos.y() - Margin - Size.height(), WorkArea.top() + Inside)};
}

TStartImmDialog::TStartImmDialog(QWidget *Parent) : TVxForm(Parent)
{
    InitDialog("StartImmDialog", QString());
    imlGlyphs = new TSVGIconImageList({QStringLiteral("start"), QStringLiteral("pause")}, 24, this);
    LoadGroupSvgIcons(QStringLiteral("status"), {imlGlyphs});
    auto *Cancel = new TSVGIconImageList({QStringLiteral("cancel")}, 24, this);
    LoadGroupSvgIcons(QStringLiteral("dialogs"), {Cancel});

    bbBackup = NewDialogButton(this, "bbBackup", imlGlyphs, glStart, mrOk);
    bbBackup->setDefault(true);
    bbStandby = NewDialogButton(this, "bbStandby", imlGlyphs, glPause, StartImmStandby);
    bbHibernate = NewDialogButton(this, "bbHibernate", imlGlyphs, glPause, StartImmHibernate);
    bbCancel = NewDialogButton(this, "bbCancel", Cancel, glCancel, mrCancel);
    auto *Layout = new QVBoxLayout(this);
    for (TKqButton *Button : {bbBackup, bbStandby, bbHibernate, bbCancel})
        Layout->addWidget(Button);
    retranslate();
}

void TStartImmDialog::retranslate()
{
    setWindowTitle(TrDlg("Backup task: ") + FTaskName);
    bbBackup->setText(TrDlg("Perform backup"));
    // The text to translate contains CR LF and must be passed on unchanged; only the result is
    // reduced to LF for the button.
    bbStandby->setText(TrDlg("Perform backup,\r\nthen standby").replace(QLatin1String("\r\n"), QLatin1String("\n")));
    bbHibernate->setText(
        TrDlg("Perform backup,\r\nthen hibernate").replace(QLatin1String("\r\n"), QLatin1String("\n")));
    bbCancel->setText(TrDlg("Cancel"));
}

void TStartImmDialog::Place(QPoint Pos)
{
    // Without a screen the window stays where it is.
    if (QScreen *Screen = FormScreen(this))
        move(StartImmPosition(Pos, frameGeometry().size(), Screen->availableGeometry(), ScaleToFormDpi(20, this),
                              ScaleToFormDpi(10, this)));
}

int TStartImmDialog::Execute(QPoint Pos, const QString &TaskName)
{
    FTaskName = TaskName;
    retranslate();
    adjustSize();
    Place(Pos);
    return exec();
}

int AskStartImmediate(QPoint Pos, const QString &TaskName)
{
    TStartImmDialog Dialog(GetMainForm());
    return Dialog.Execute(Pos, TaskName);
}
