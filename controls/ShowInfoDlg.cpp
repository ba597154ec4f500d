/*
 * Builds and shows the modal information window and works out where on the screen it goes.
 * ShowInfoDialog creates a dialog for one call and hands everything to Execute, which fills the
 * widgets made in the constructor, sizes and places the window and returns the result of exec. The
 * files are fetched only when a button asks for them, through the callback that Execute keeps in
 * FGetFileList.
 */
#include "controls/ShowInfoDlg.h"

#include "controls/ImageLoader.h"
#include "controls/WinUtils.h"
#include "core/seams/MsgDialogs.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPalette>
#include <QScreen>
#include <QToolTip>
#include <QVBoxLayout>

namespace {

// Indices into imlGlyphs and, below, imlStatus; their order must match that of the icon names
// given in the constructor.
enum { glClose, glOpen, glList };
enum { glStart };

// The designed client width of the window.
constexpr int InfoDefaultWidth = 320;

} // namespace

// The corner is clamped so that the window fits Screen. On a screen 1920 pixels wide starting at
// 0, a window 320 wide asked for at x = 1800 moves to 1600; QRect::right() is 1919 there, hence
// the + 1. The outer std::max wins for a window larger than Screen, which keeps its top-left
// corner in view.
QPoint InfoWindowPosition(QPoint Pos, bool BottomRight, QSize Size, const QRect &Screen)
{
    // Both must be negative: a single negative coordinate counts as a position and goes on to the
    // clamping.
    if (Pos.x() < 0 && Pos.y() < 0)
        return Screen.center() - QPoint(Size.width() / 2, Size.height() / 2);
    QPoint TopLeft = BottomRight ? Pos - QPoint(Size.width(), Size.height()) : Pos;
    TopLeft.setX(std::max(Screen.left(), std::min(TopLeft.x(), Screen.right() + 1 - Size.width())));
    TopLeft.setY(std::max(Screen.top(), std::min(TopLeft.y(), Screen.bottom() + 1 - Size.height())));
    return TopLeft;
}

TShowInfoDialog::TShowInfoDialog(QWidget *Parent) : TVxForm(Parent), DefaultWidth(InfoDefaultWidth)
{
    InitDialog("ShowInfoDialog", QString());
    imlGlyphs = new TSVGIconImageList({QStringLiteral("close"), QStringLiteral("folder"), QStringLiteral("doc-view")},
                                      24, this);
    LoadGroupSvgIcons(QStringLiteral("dialogs"), {imlGlyphs});
    imlStatus = new TSVGIconImageList({QStringLiteral("start")}, 24, this);
    LoadGroupSvgIcons(QStringLiteral("status"), {imlStatus});
    auto *Icon = new TSVGIconImageList({QStringLiteral("info-blue")}, 48, this);
    LoadGroupSvgIcons(QStringLiteral("dialogs"), {Icon});

    auto *Layout = new QVBoxLayout(this);
    auto *Top = new QHBoxLayout;
    imgInfo = new QLabel(this);
    imgInfo->setObjectName(QStringLiteral("imgInfo"));
    imgInfo->setPixmap(Icon->Icon(0).pixmap(48, 48));
    imgInfo->setAlignment(Qt::AlignTop);
    Top->addWidget(imgInfo);
    auto *Texts = new QVBoxLayout;
    laInfo = new QLabel(this);
    laInfo->setObjectName(QStringLiteral("laInfo"));
    laInfo->setTextFormat(Qt::PlainText);
    laInfo->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Texts->addWidget(laInfo);
    laStatus = new QLabel(this);
    laStatus->setObjectName(QStringLiteral("laStatus"));
    laStatus->setTextFormat(Qt::PlainText);
    laFiles = new QLabel(this);
    laFiles->setObjectName(QStringLiteral("laFiles"));
    laFiles->setTextFormat(Qt::PlainText);
    Texts->addWidget(laStatus);
    Texts->addWidget(laFiles);
    Texts->addStretch();
    Top->addLayout(Texts, 1);
    Layout->addLayout(Top, 1);

    btShowList = NewDialogButton(this, "btShowList", imlGlyphs, glList, 0);
    btStart = NewDialogButton(this, "btStart", imlStatus, glStart, InfoResultStart);
    btOpen = NewDialogButton(this, "btOpen", imlGlyphs, glOpen, InfoResultOpen);
    btClose = NewDialogButton(this, "btClose", imlGlyphs, glClose, mrCancel);
    btClose->setDefault(true);
    auto *Row = new QHBoxLayout;
    Row->addWidget(btShowList);
    Row->addWidget(btStart);
    Row->addStretch();
    Row->addWidget(btOpen);
    Row->addWidget(btClose);
    Layout->addLayout(Row);
    // btStart lets the list be filled too, as it closes the window.
    connect(btShowList, &QAbstractButton::clicked, this, &TShowInfoDialog::ShowFileList);
    connect(btStart, &QAbstractButton::clicked, this, &TShowInfoDialog::ShowFileList);

    FileListDlg = new TListSelectDialog(this);
    FileListDlg->SetBakColor(QToolTip::palette().color(QPalette::ToolTipBase));
    FileListDlg->SetSorted(false);
    // Comes last, as it sets texts on the buttons created above.
    retranslate();
}

// The caption of btOpen is not set here, since it comes from the caller of Execute.
void TShowInfoDialog::retranslate()
{
    btClose->setText(TrDlg("Close"));
    btShowList->setToolTip(TrDlg("Show files"));
    btStart->setToolTip(TrDlg("Start immediate backup"));
}

// Execute hides both labels and then blocks in exec, so this has to be called while the window is
// open; an earlier call would be undone.
void TShowInfoDialog::ShowStatus(const QString &TimeStatus, const QString &FileStatus)
{
    laStatus->setText(TimeStatus);
    laFiles->setText(FileStatus);
    laStatus->show();
    laFiles->show();
}

// Asks the callback anew on each click, starting from an empty list.
void TShowInfoDialog::ShowFileList()
{
    if (!FGetFileList)
        return;
    QStringList Files;
    FGetFileList(Files);
    FileListDlg->Assign(Files, -1);
    FileListDlg->ShowList(GetScreenTopRightOffset(btShowList, ScalePoint(5, -15, this)), 0);
}

int TShowInfoDialog::Execute(const QString &Titel, const QString &InfoText, const QString &ButtonText, QPoint Pos,
                             bool BottomRight, bool ShowOpenButton, bool ShowStat, const TGetFileList &GetFileList)
{
    setWindowTitle(Titel);
    laInfo->setText(InfoText);
    FGetFileList = GetFileList;
    laStatus->hide();
    laFiles->hide();
    // A fifth more than the font's height: 15 pixels give 18, so three lines of text get 54 plus
    // the scaled 10.
    const int LineHeight = fontMetrics().height() * 6 / 5;
    laInfo->setMinimumHeight(ScaleToFormDpi(10, this) + CountLines(InfoText) * LineHeight);
    btOpen->setText(ButtonText);
    btOpen->setVisible(ShowOpenButton);
    btShowList->setVisible(bool(GetFileList));
    btStart->setVisible(bool(GetFileList));
    // Runs the layout with the final texts and visible buttons; laInfo->x() below is valid only
    // after that.
    adjustSize();
    // The longest line may widen the window: at a scale of 1, a line of 400 pixels in a label at x
    // = 70 needs 490, more than the designed 320.
    const int Width = std::max(ScaleToFormDpi(DefaultWidth, this),
                               GetMaxLineWidth(InfoText, fontMetrics()) + laInfo->x() + ScaleToFormDpi(20, this));
    int Height = sizeHint().height();
    // Room for the status lines, which stay hidden until ShowStatus.
    if (ShowStat)
        Height += 2 * LineHeight + ScaleToFormDpi(10, this);
    resize(Width, Height);
    if (QScreen *Screen = FormScreen(this))
        move(InfoWindowPosition(Pos, BottomRight, frameGeometry().size(), Screen->availableGeometry()));
    return exec();
}

int ShowInfoDialog(const QString &Titel, const QString &InfoText, const QString &ButtonText, QPoint Pos,
                   bool BottomRight, bool ShowOpenButton, bool ShowStat, const TGetFileList &GetFileList)
{
    TShowInfoDialog Dialog(GetMainForm());
    return Dialog.Execute(Titel, InfoText, ButtonText, Pos, BottomRight, ShowOpenButton, ShowStat, GetFileList);
}
