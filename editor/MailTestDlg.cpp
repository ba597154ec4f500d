/*
 * Reports the outcome of a test mail in a modal window and lets the user read or delete the SMTP
 * log that goes with it. ShowMailTestResult creates the dialog on demand and hands each result to
 * Execute, which stores the log path, fills the window and blocks until it is closed. Both log
 * buttons work on that stored path, and they are enabled according to whether the file exists on
 * disk.
 */
#include "editor/MailTestDlg.h"

#include "controls/ImageLoader.h"
#include "controls/ShowMemo.h"
#include "controls/WinUtils.h"
#include "core/fs/FileUtils.h"
#include "core/settings/BuConsts.h"
#include "core/text/ExtSysUtils.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// These values are positions in imlGlyphs and, for the next enum, in imlIcons, so their order must
// match the name lists in the constructor.
enum { glOk, glShow, glDelete };
enum { icWarning, icError, icInfo };

// QPointer turns null by itself when the dialog is deleted along with its parent, so
// ShowMailTestResult can test it and FreeDialog can delete it without meeting a dangling pointer.
QPointer<TMailTestDialog> TheDialog;

void FreeDialog()
{
    delete TheDialog.data();
}

} // namespace

TMailTestDialog::TMailTestDialog(QWidget *Parent) : TVxForm(Parent)
{
    InitDialog("MailTestDialog", QStringLiteral("vx-options.html#mail"));
    imlGlyphs = new TSVGIconImageList({QStringLiteral("ok"), QStringLiteral("doc-view"), QStringLiteral("doc-delete")}, 24,
                                      this);
    imlIcons = new TSVGIconImageList({QStringLiteral("warning"), QStringLiteral("error"), QStringLiteral("info-blue")},
                                     32, this);
    LoadGroupSvgIcons(QStringLiteral("dialogs"), {imlGlyphs, imlIcons});

    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    imgIcon = new TSVGIconImage(this);
    imgIcon->setObjectName(QStringLiteral("imgIcon"));
    imgIcon->setFixedSize(36, 36);
    imgIcon->SetImageList(imlIcons);
    top->addWidget(imgIcon, 0, Qt::AlignTop);
    stInfo = new QLabel(this);
    stInfo->setObjectName(QStringLiteral("stInfo"));
    stInfo->setTextFormat(Qt::PlainText);
    stInfo->setTextInteractionFlags(Qt::TextSelectableByMouse);
    stInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    top->addWidget(stInfo, 1);
    layout->addLayout(top, 1);

    auto *bottom = new QHBoxLayout;
    gbLog = new QGroupBox(this);
    gbLog->setObjectName(QStringLiteral("gbLog"));
    auto *logRow = new QHBoxLayout(gbLog);
    btbShowLog = NewDialogButton(gbLog, "btbShowLog", imlGlyphs, glShow, mrNone);
    btbDelLog = NewDialogButton(gbLog, "btbDelLog", imlGlyphs, glDelete, mrNone);
    connect(btbShowLog, &QAbstractButton::clicked, this, [this] { ShowLogClick(); });
    connect(btbDelLog, &QAbstractButton::clicked, this, [this] { DeleteLogClick(); });
    logRow->addWidget(btbShowLog);
    logRow->addWidget(btbDelLog);
    bottom->addWidget(gbLog);
    bottom->addStretch(1);
    OKBtn = NewDialogButton(this, "OKBtn", imlGlyphs, glOk, mrOk);
    OKBtn->setDefault(true);
    bottom->addWidget(OKBtn, 0, Qt::AlignBottom);
    layout->addLayout(bottom);
    SetReadOnlyTabStops(this, QAccessible::isActive());
    // Runs last because it writes to controls that must all exist by now.
    retranslate();
}

void TMailTestDialog::retranslate()
{
    setWindowTitle(TrDlg("Mail delivery status"));
    gbLog->setTitle(TrDlg("SMTP communication log"));
    btbShowLog->setText(TrDlg("Show"));
    btbShowLog->setToolTip(TrDlg("Show the SMTP communication log"));
    btbDelLog->setText(TrDlg("Delete"));
    btbDelLog->setToolTip(TrDlg("Delete the SMTP communication log"));
    OKBtn->setText(TrDlg("OK"));
}

void TMailTestDialog::ShowLogClick()
{
    TPrinterSettings settings;
    InitPrinterSettings(settings);
    ShowTextFile(windowTitle(), FLogFile, QPoint(-1, -1), stModal,
                 ShowButton(sbSearch) | ShowButton(sbFont) | ShowButton(sbPrint), settings, true, 0);
}

void TMailTestDialog::DeleteLogClick()
{
    if (!QFileInfo::exists(FLogFile))
        return;
    if (AskConfirmationAt(GetScreenBottomLeft(btbDelLog), SafeFormat(TrDlg("Delete log file \"%s\"?"), {FLogFile}),
                          mbYes, dmActiveForm))
        QFile::remove(FLogFile);
    // Asks the disk again instead of assuming success: after a "no" or a failed removal the file
    // is still there and both buttons stay enabled.
    btbShowLog->setEnabled(QFileInfo::exists(FLogFile));
    btbDelLog->setEnabled(btbShowLog->isEnabled());
}

bool TMailTestDialog::Execute(const QString &ACaption, const QString &ALogFile, TMsgDialogType DlgType)
{
    FLogFile = ALogFile;
    imgIcon->setVisible(DlgType != mdtCustom);
    // Types other than information and warning get the error icon. For mdtCustom the index does
    // not matter, since the image is hidden.
    imgIcon->SetImageIndex(DlgType == mdtInformation ? icInfo : DlgType == mdtWarning ? icWarning : icError);
    stInfo->setText(ACaption);
    const bool logThere = !ALogFile.isEmpty() && QFileInfo::exists(ALogFile);
    btbShowLog->setEnabled(logThere);
    btbDelLog->setEnabled(logThere);
    // The window is reused, so its size is worked out again for the new text before PlaceForm
    // positions it.
    adjustSize();
    resize(sizeHint());
    PlaceForm(this, QPoint(-1, -1));
    OKBtn->setFocus();
    exec();
    return true;
}

void ShowMailTestResult(const QString &ACaption, const QString &ALogFile, TMsgDialogType DlgType)
{
    if (!TheDialog) {
        TheDialog = new TMailTestDialog(GetMainForm());
        // Registered only together with a new dialog, so showing further results in the same
        // window adds no more routines.
        qAddPostRoutine(FreeDialog);
    }
    TheDialog->Execute(ACaption, ALogFile, DlgType);
}
