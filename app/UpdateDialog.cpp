/*
 * Builds the offer dialog once in the constructor and fills it for each question in Execute, which
 * runs it modally and returns one of three answers. The constructor creates the widgets without
 * texts; retranslate supplies them all, and runs again in Execute once the version is known. The
 * options come in by reference and are written back only after Yes. ShowUpdateDialog wraps this
 * for a single question.
 */
#include "app/UpdateDialog.h"

#include "controls/ImageLoader.h"
#include "controls/WinUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/Translate.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Positions in the icon list built by the constructor; both must keep the same order.
enum { glOk, glNo, glLater, glInfo };
constexpr int AutoCloseMs = 10000;

} // namespace

TUpdateDialog::TUpdateDialog(QWidget *Parent) : TVxForm(Parent)
{
    InitDialog("UpdateDialog", QString());
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    imlGlyphs = new TSVGIconImageList({QStringLiteral("ok"), QStringLiteral("cancel"), QStringLiteral("history"),
                                       QStringLiteral("info-blue")},
                                      24, this);
    LoadGroupSvgIcons(QStringLiteral("dialogs"), {imlGlyphs});
    auto *L = new QVBoxLayout(this);
    // Ties the window to the layout's size, so it adapts when the No button is hidden or a text
    // changes length.
    L->setSizeConstraint(QLayout::SetFixedSize);
    auto *Head = new QHBoxLayout;
    auto *Icon = new QLabel(this);
    Icon->setPixmap(imlGlyphs->Icon(glInfo).pixmap(48, 48));
    Head->addWidget(Icon, 0, Qt::AlignTop);
    auto *Texts = new QVBoxLayout;
    laHinweis = new QLabel(this);
    laHinweis->setObjectName(QStringLiteral("laHinweis"));
    QFont Bold = laHinweis->font();
    Bold.setBold(true);
    laHinweis->setFont(Bold);
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Texts->addWidget(laHinweis);
    Texts->addWidget(Label1);
    Head->addLayout(Texts, 1);
    L->addLayout(Head);
    cbdelete = new QCheckBox(this);
    cbdelete->setObjectName(QStringLiteral("cbdelete"));
    L->addWidget(cbdelete);
    rgHashAlgo = new QGroupBox(this);
    rgHashAlgo->setObjectName(QStringLiteral("rgHashAlgo"));
    auto *H = new QHBoxLayout(rgHashAlgo);
    HashAlgo = new QButtonGroup(this);
    // The button ids 0, 1 and 2 are the CheckHash values themselves. DownloadUpdate relies on 2
    // being SHA256.
    for (int i = 0; i < 3; ++i) {
        rbHash[i] = new QRadioButton(rgHashAlgo);
        HashAlgo->addButton(rbHash[i], i);
        H->addWidget(rbHash[i]);
    }
    L->addWidget(rgHashAlgo);
    btnOk = NewDialogButton(this, "btnOk", imlGlyphs, glOk, mrYes);
    btnNo = NewDialogButton(this, "btnNo", imlGlyphs, glNo, mrNo);
    btnCancel = NewDialogButton(this, "btnCancel", imlGlyphs, glLater, mrCancel);
    btnOk->setDefault(true);
    L->addLayout(NewDialogButtonRow({btnOk, btnNo, btnCancel}));
    tmAutoClose = new QTimer(this);
    tmAutoClose->setSingleShot(true);
    tmAutoClose->setInterval(AutoCloseMs);
    connect(tmAutoClose, &QTimer::timeout, this, [this] { done(mrCancel); });
    // Comes last because it touches widgets created throughout the constructor.
    retranslate();
}

void TUpdateDialog::retranslate()
{
    setWindowTitle(Tr("Voskara update"));
    // The text is looked up with CR LF, the same key as in the update check, and only then reduced
    // to plain line feeds for the label.
    laHinweis->setText(SafeFormat(Tr("There is an update available to\r\nVoskara Version %s"), {FVersion})
                           .replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    Label1->setText(Tr("Download update from Internet?"));
    cbdelete->setText(Tr("&Delete previous downloads"));
    rgHashAlgo->setTitle(Tr("Verify download"));
    rbHash[0]->setText(Tr("N&o"));
    rbHash[1]->setText(Tr("Using &MD5"));
    rbHash[2]->setText(Tr("Using &SHA256"));
    btnOk->setText(Tr("Yes"));
    btnNo->setText(Tr("No"));
    btnCancel->setText(Tr("Later"));
}

int TUpdateDialog::Execute(const QString &AVersion, bool ShowNeg, bool AutoClose, int &CheckHash,
                           bool &CleanDownload)
{
    FVersion = AVersion;
    retranslate();
    btnNo->setVisible(ShowNeg);
    cbdelete->setChecked(CleanDownload);
    // A stored value outside the range would index past the array: 5 selects SHA256, -1 selects no
    // check.
    rbHash[std::clamp(CheckHash, 0, 2)]->setChecked(true);
    if (AutoClose)
        tmAutoClose->start();
    PlaceForm(this, QPoint(-1, -1));
    const int Result = exec();
    // After an early answer the timer would otherwise still fire and call done on a dialog already
    // closed.
    tmAutoClose->stop();
    if (Result == mrYes) {
        CleanDownload = cbdelete->isChecked();
        // checkedId is -1 when no button is selected, which becomes 0, no check.
        CheckHash = std::max(0, HashAlgo->checkedId());
    }
    // Other results, such as that of closing the window, count as Later.
    return Result == mrYes || Result == mrNo ? Result : mrCancel;
}

int ShowUpdateDialog(const QString &AVersion, bool ShowNeg, bool AutoClose, int &CheckHash, bool &CleanDownload)
{
    TUpdateDialog Dialog;
    return Dialog.Execute(AVersion, ShowNeg, AutoClose, CheckHash, CleanDownload);
}
