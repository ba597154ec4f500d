// The preferences dialog: its pages and texts. Reading the record into the
// pages, writing it back and the handlers are in PrefsDialogValues.cpp.
#include "app/PrefsDialog.h"

#include "controls/ImageLoader.h"
#include "controls/ScreenFit.h"
#include "controls/StyleUtils.h"
#include "controls/WinUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/text/Translate.h"

#include <QAccessible>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// Positions in the icon list the constructor builds, in the same order: glOk is 0 for "ok", glTask
// 10 for "doc-open". A new icon has to go into both at the same place.
enum { glOk, glCancel, glAdd, glRemove, glEdit, glDefault, glColor, glFont, glKey, glFolder, glTask };

// Hands back the pointer it was given with its own type, so a control can be created, named and
// stored in one expression.
template <typename T> T *Named(T *Control, const char *Name)
{
    Control->setObjectName(QString::fromLatin1(Name));
    return Control;
}

// A number edit with its up-down pair beside it (outside the layout).
TRangeEdit *NewRange(QWidget *Parent, const char *Name, int Min, int Max, int Step = 1, bool RangeCheck = false)
{
    auto *Edit = Named(new TRangeEdit(Parent), Name);
    // The limits go in before the value, and the edit starts at its lower limit until the settings
    // are read into the pages.
    Edit->SetMinValue(Min);
    Edit->SetMaxValue(Max);
    Edit->SetValue(Min);
    Edit->SetRangeCheck(RangeCheck);
    Edit->setFixedWidth(70);
    // No pointer to the pair is kept: Parent owns it and SetAssociate ties it to the edit. Since
    // no layout knows of it, whoever places the edit must leave room to its right.
    auto *UpDown = new TNumUpDown(Parent);
    UpDown->SetAssociate(Edit);
    UpDown->SetIncrement(Step);
    return Edit;
}

// Label, edit with its up-down pair and a unit label in a row.
QHBoxLayout *RangeRow(QLabel *Label, TRangeEdit *Edit, QLabel *Unit)
{
    auto *Row = new QHBoxLayout;
    // Label and Unit may be null; a group whose title already names the value passes no label. The
    // buddy makes the label's shortcut letter move the focus into the edit.
    if (Label) {
        Label->setBuddy(Edit);
        Row->addWidget(Label);
    }
    Row->addWidget(Edit);
    // The room for the up-down pair, which would otherwise lie over the unit label.
    Row->addSpacing(20);
    if (Unit)
        Row->addWidget(Unit);
    Row->addStretch(1);
    return Row;
}

TKqButton *NewButton(QWidget *Parent, const char *Name, TSVGIconImageList *Images, int Glyph)
{
    // With mrNone the button does not end the dialog; what it does is connected by the page that
    // creates it.
    TKqButton *B = NewDialogButton(Parent, Name, Images, Glyph, mrNone);
    B->setMinimumHeight(30);
    return B;
}

TKqButton *NewSmallButton(QWidget *Parent, const char *Name, TSVGIconImageList *Images, int Glyph)
{
    // Shows its icon alone, at a fixed size, so it fits beside a line edit; a tooltip can carry
    // its meaning.
    TKqButton *B = NewDialogButton(Parent, Name, Images, Glyph, mrNone);
    B->setFixedSize(32, 28);
    return B;
}

} // namespace

TPrefsDialog::TPrefsDialog(QWidget *Parent) : TVxForm(Parent)
{
    InitDialog("PrefsDialog", QStringLiteral("vx-prefs.html"));
    // Built before the pages, because their buttons take icons from this list by the gl numbers.
    imlGlyphs = new TSVGIconImageList({QStringLiteral("ok"), QStringLiteral("cancel"), QStringLiteral("add"),
                                       QStringLiteral("remove"), QStringLiteral("edit"), QStringLiteral("reset"),
                                       QStringLiteral("settings"), QStringLiteral("font"), QStringLiteral("encrypt"),
                                       QStringLiteral("folder"), QStringLiteral("doc-open")},
                                      24, this);
    LoadGroupSvgIcons(QStringLiteral("dialogs"), {imlGlyphs});

    // At a large scale its pages scroll rather than squeeze their controls.
    auto *Main = new QVBoxLayout(ScrollingPage(this));
    auto *Body = new QHBoxLayout;
    lbSettings = Named(new QListWidget(this), "lbSettings");
    // The rows are made empty and get their texts in retranslate, which addresses them by number
    // and so needs PageCount of them to exist.
    for (int i = 0; i < PageCount; ++i)
        lbSettings->addItem(QString());
    lbSettings->setFixedWidth(150);
    // The row is -1 when the list has no current item. Row changes made by the keyboard shortcut
    // in keyPressEvent arrive here too, so there is a single way to a page.
    connect(lbSettings, &QListWidget::currentRowChanged, this, [this](int Row) {
        if (Row >= 0 && Row != OldPageIndex)
            ShowPage(Row);
    });
    Body->addWidget(lbSettings);
    auto *Right = new QVBoxLayout;
    paTitle = Named(new QLabel(this), "paTitle");
    paTitle->setFrameShape(QFrame::StyledPanel);
    paTitle->setMargin(4);
    QFont TitleFont = paTitle->font();
    TitleFont.setBold(true);
    // A 10 point dialog font gives a 12 point title.
    TitleFont.setPointSizeF(TitleFont.pointSizeF() * 1.2);
    paTitle->setFont(TitleFont);
    Right->addWidget(paTitle);
    pcSettings = Named(new QStackedWidget(this), "pcSettings");
    // The order of these calls sets the page numbers. It has to agree with the list rows and with
    // Items and Titles in retranslate: a page put in between without its texts there would shift
    // the headings of those after it.
    pcSettings->addWidget(BuildViewPage());
    pcSettings->addWidget(BuildStartPage());
    pcSettings->addWidget(BuildShutdownPage());
    pcSettings->addWidget(BuildCopyPage());
    pcSettings->addWidget(BuildSecCopyPage());
    pcSettings->addWidget(BuildLogPage());
    pcSettings->addWidget(BuildPrinterPage());
    pcSettings->addWidget(BuildDirsPage());
    pcSettings->addWidget(BuildOtherPage());
    Right->addWidget(pcSettings, 1);
    Body->addLayout(Right, 1);
    Main->addLayout(Body, 1);

    auto *Bottom = new QHBoxLayout;
    laProg = Named(new QLabel(this), "laProg");
    Bottom->addWidget(laProg);
    Bottom->addStretch(1);
    // Fills OKBtn and CancelBtn, which retranslate writes to, so it has to come before that call.
    AddOkCancelButtons(Bottom, this, imlGlyphs, glOk, glCancel, OKBtn, CancelBtn);
    Main->addLayout(Bottom);
    // Called once the pages and their read-only edits exist. The flag is true while an assistive
    // program such as a screen reader is in use.
    SetReadOnlyTabStops(this, QAccessible::isActive());
    // Has to be last: it writes to the controls of every page and would meet unset pointers
    // earlier.
    retranslate();
}

QWidget *TPrefsDialog::BuildViewPage()
{
    // Made without a parent; the stacked widget takes it over when the constructor adds it. The
    // other page builders do the same.
    auto *P = new QWidget;
    auto *L = new QVBoxLayout(P);
    gbProgress = Named(new QGroupBox(P), "gbProgress");
    auto *Pr = new QHBoxLayout(gbProgress);
    // Radio buttons with the same parent exclude each other, so the group box alone makes this
    // pair a choice.
    rbFileCount = Named(new QRadioButton(gbProgress), "rbFileCount");
    rbFileSize = Named(new QRadioButton(gbProgress), "rbFileSize");
    Pr->addWidget(rbFileCount);
    Pr->addWidget(rbFileSize);
    Pr->addStretch(1);
    L->addWidget(gbProgress);

    gbStatus = Named(new QGroupBox(P), "gbStatus");
    auto *St = new QVBoxLayout(gbStatus);
    cbStatusOnTop = Named(new QCheckBox(gbStatus), "cbStatusOnTop");
    St->addWidget(cbStatusOnTop);
    laWait = new QLabel(gbStatus);
    // From 1 to 20 seconds.
    reWait = NewRange(gbStatus, "reWait", 1, 20);
    laWaitUnit = new QLabel(gbStatus);
    St->addLayout(RangeRow(laWait, reWait, laWaitUnit));
    L->addWidget(gbStatus);

    auto *Opts = new QHBoxLayout;
    auto *Checks = new QVBoxLayout;
    cbSound = Named(new QCheckBox(P), "cbSound");
    cbNotifications = Named(new QCheckBox(P), "cbNotifications");
    cbShowTips = Named(new QCheckBox(P), "cbShowTips");
    cbDarkMode = Named(new QCheckBox(P), "cbDarkMode");
    for (QCheckBox *C : {cbSound, cbNotifications, cbShowTips, cbDarkMode})
        Checks->addWidget(C);
    Opts->addLayout(Checks, 1);
    rgStyle = Named(new QGroupBox(P), "rgStyle");
    auto *Sg = new QHBoxLayout(rgStyle);
    auto *SgButtons = new QVBoxLayout;
    // Used for its ids: button 0 is rbStyle[0] and button 1 is rbStyle[1], so the checked id can
    // serve as the index.
    StyleGroup = new QButtonGroup(this);
    for (int i = 0; i < 2; ++i) {
        rbStyle[i] = Named(new QRadioButton(rgStyle), i == 0 ? "rbStyleDefault" : "rbStylePlain");
        StyleGroup->addButton(rbStyle[i], i);
        SgButtons->addWidget(rbStyle[i]);
    }
    // idClicked comes from the user's clicks and not from setChecked, so code that selects a
    // button itself has to bring the sample up to date on its own.
    connect(StyleGroup, &QButtonGroup::idClicked, this, [this] { rgStyleClick(); });
    Sg->addLayout(SgButtons);
    imgSample = Named(new QLabel(rgStyle), "imgSample");
    // The fixed size keeps the group from changing its layout with the picture shown.
    imgSample->setFixedSize(40, 40);
    Sg->addWidget(imgSample);
    Opts->addWidget(rgStyle);
    L->addLayout(Opts);

    gbComment = Named(new QGroupBox(P), "gbComment");
    auto *Cm = new QHBoxLayout(gbComment);
    pbCommentColor = Named(new QWidget(gbComment), "pbCommentColor");
    pbCommentColor->setMinimumSize(180, 26);
    // The widget has no painting of its own for the sample line; eventFilter draws it. Without
    // this call the field would stay blank.
    pbCommentColor->installEventFilter(this);
    Cm->addWidget(pbCommentColor, 1);
    bbBgCol = NewButton(gbComment, "bbBgCol", imlGlyphs, glColor);
    bbFgCol = NewButton(gbComment, "bbFgCol", imlGlyphs, glColor);
    // One handler serves both buttons: true stands for the background, false for the font colour.
    connect(bbBgCol, &QAbstractButton::clicked, this, [this] { SelectCommentColor(true); });
    connect(bbFgCol, &QAbstractButton::clicked, this, [this] { SelectCommentColor(false); });
    Cm->addWidget(bbBgCol);
    Cm->addWidget(bbFgCol);
    L->addWidget(gbComment);
    L->addStretch(1);
    return P;
}

QWidget *TPrefsDialog::BuildStartPage()
{
    auto *P = new QWidget;
    auto *L = new QVBoxLayout(P);
    cbSplash = Named(new QCheckBox(P), "cbSplash");
    L->addWidget(cbSplash);
    gbAuto = Named(new QGroupBox(P), "gbAuto");
    auto *A = new QVBoxLayout(gbAuto);
    laStartup = new QLabel(gbAuto);
    // From 5 seconds to one hour.
    reStartup = NewRange(gbAuto, "reStartup", 5, 3600);
    laStartupUnit = new QLabel(gbAuto);
    A->addLayout(RangeRow(laStartup, reStartup, laStartupUnit));
    cbNotify = Named(new QCheckBox(gbAuto), "cbNotify");
    A->addWidget(cbNotify);
    L->addWidget(gbAuto);
    gbNormal = Named(new QGroupBox(P), "gbNormal");
    auto *N = new QVBoxLayout(gbNormal);
    cbScan = Named(new QCheckBox(gbNormal), "cbScan");
    N->addWidget(cbScan);
    L->addWidget(gbNormal);

    gbUpdates = Named(new QGroupBox(P), "gbUpdates");
    auto *U = new QGridLayout(gbUpdates);
    cbUpdate = Named(new QCheckBox(gbUpdates), "cbUpdate");
    cbProxy = Named(new QCheckBox(gbUpdates), "cbProxy");
    // Spans the four columns that row 2 needs for server label, server, port label and port.
    U->addWidget(cbUpdate, 0, 0, 1, 4);
    U->addWidget(cbProxy, 1, 0, 1, 4);
    laProxy = new QLabel(gbUpdates);
    edProxy = Named(new QLineEdit(gbUpdates), "edProxy");
    laProxy->setBuddy(edProxy);
    laPort = new QLabel(gbUpdates);
    // Takes the whole range of TCP port numbers. The last argument turns the edit's range check
    // on, as for the log size and the age of logs.
    rePort = NewRange(gbUpdates, "rePort", 0, 65535, 1, true);
    laPort->setBuddy(rePort);
    U->addWidget(laProxy, 2, 0);
    U->addWidget(edProxy, 2, 1);
    U->addWidget(laPort, 2, 2);
    // A grid cell holds one item, so the edit and the room for its up-down pair are put together
    // in a row of their own.
    auto *PortBox = new QHBoxLayout;
    PortBox->addWidget(rePort);
    PortBox->addSpacing(20);
    U->addLayout(PortBox, 2, 3);
    laUser = new QLabel(gbUpdates);
    edUser = Named(new QLineEdit(gbUpdates), "edUser");
    laUser->setBuddy(edUser);
    U->addWidget(laUser, 3, 0);
    U->addWidget(edUser, 3, 1);
    laProxyPwd = new QLabel(gbUpdates);
    edProxyPwd = Named(new QLineEdit(gbUpdates), "edProxyPwd");
    // The field cannot be typed into; a password is given through the button beside it.
    edProxyPwd->setReadOnly(true);
    laProxyPwd->setBuddy(edProxyPwd);
    bbPassword = NewSmallButton(gbUpdates, "bbPassword", imlGlyphs, glKey);
    connect(bbPassword, &QAbstractButton::clicked, this, [this] { bbPasswordClick(); });
    U->addWidget(laProxyPwd, 4, 0);
    U->addWidget(edProxyPwd, 4, 1);
    U->addWidget(bbPassword, 4, 2);
    cbForceUpdate = Named(new QCheckBox(gbUpdates), "cbForceUpdate");
    // The box is in no layout, so if it were visible it would lie in the top left corner of the
    // group, over other controls.
    cbForceUpdate->setVisible(false);
    // Spare width goes to the column of the edits, while labels and buttons keep their size.
    U->setColumnStretch(1, 1);
    L->addWidget(gbUpdates);
    laEventLog = Named(new QLabel(P), "laEventLog");
    L->addWidget(laEventLog);
    L->addStretch(1);
    return P;
}

QWidget *TPrefsDialog::BuildShutdownPage()
{
    auto *P = new QWidget;
    auto *L = new QVBoxLayout(P);
    gbDownMode = Named(new QGroupBox(P), "gbDownMode");
    auto *D = new QVBoxLayout(gbDownMode);
    rbPowerOff = Named(new QRadioButton(gbDownMode), "rbPowerOff");
    rbRestart = Named(new QRadioButton(gbDownMode), "rbRestart");
    rbHybrid = Named(new QRadioButton(gbDownMode), "rbHybrid");
    // Puts the three buttons into the layout in the order they are read; being children of
    // gbDownMode, they already exclude each other.
    for (QRadioButton *R : {rbPowerOff, rbRestart, rbHybrid})
        D->addWidget(R);
    L->addWidget(gbDownMode);
    gbSecurity = Named(new QGroupBox(P), "gbSecurity");
    auto *S = new QVBoxLayout(gbSecurity);
    cbLock = Named(new QCheckBox(gbSecurity), "cbLock");
    // clicked is raised by the user and not by setChecked, so filling in the stored setting does
    // not run the handler.
    connect(cbLock, &QCheckBox::clicked, this, [this] { cbLockClick(); });
    S->addWidget(cbLock);
    L->addWidget(gbSecurity);
    gbDownDelay = Named(new QGroupBox(P), "gbDownDelay");
    auto *Dl = new QVBoxLayout(gbDownDelay);
    // Zero is allowed here, unlike in the other time fields; the upper end is ten minutes.
    reDownDelay = NewRange(gbDownDelay, "reDownDelay", 0, 600);
    laDownDelayUnit = new QLabel(gbDownDelay);
    Dl->addLayout(RangeRow(nullptr, reDownDelay, laDownDelayUnit));
    L->addWidget(gbDownDelay);
    L->addStretch(1);
    return P;
}

QWidget *TPrefsDialog::BuildCopyPage()
{
    auto *P = new QWidget;
    auto *L = new QVBoxLayout(P);
    laNoComp = Named(new QLabel(P), "laNoComp");
    L->addWidget(laNoComp);
    auto *Types = new QHBoxLayout;
    lbNoCompList = Named(new QListWidget(P), "lbNoCompList");
    // With sorting on, the list puts a new entry where its text belongs. A row number is therefore
    // no lasting handle: it may change whenever an entry is added or renamed.
    lbNoCompList->setSortingEnabled(true);
    // Several entries can be selected at once, so handlers working on the selection have to expect
    // more than one.
    lbNoCompList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Entries run down and then continue in a new column to the right. Every cell is 60 by 20
    // pixels, so a list 140 pixels high holds at most seven in a column. Adjust lays them out
    // again when the dialog changes its size.
    lbNoCompList->setFlow(QListView::TopToBottom);
    lbNoCompList->setWrapping(true);
    lbNoCompList->setResizeMode(QListView::Adjust);
    lbNoCompList->setGridSize(QSize(60, 20));
    lbNoCompList->setMinimumHeight(140);
    // The label stands above the list, and its shortcut letter leads into the list.
    laNoComp->setBuddy(lbNoCompList);
    Types->addWidget(lbNoCompList, 1);
    auto *Buttons = new QVBoxLayout;
    bbInsert = NewButton(P, "bbInsert", imlGlyphs, glAdd);
    bbDelete = NewButton(P, "bbDelete", imlGlyphs, glRemove);
    bbEdit = NewButton(P, "bbEdit", imlGlyphs, glEdit);
    bbDefault = NewButton(P, "bbDefault", imlGlyphs, glDefault);
    connect(bbInsert, &QAbstractButton::clicked, this, [this] { bbInsertClick(); });
    connect(bbDelete, &QAbstractButton::clicked, this, [this] { bbDeleteClick(); });
    connect(bbEdit, &QAbstractButton::clicked, this, [this] { bbEditClick(); });
    connect(bbDefault, &QAbstractButton::clicked, this, [this] { bbDefaultClick(); });
    for (TKqButton *B : {bbInsert, bbDelete, bbEdit, bbDefault})
        Buttons->addWidget(B);
    Buttons->addStretch(1);
    Types->addLayout(Buttons);
    L->addLayout(Types, 1);

    auto *Lower = new QHBoxLayout;
    gbBuffers = Named(new QGroupBox(P), "gbBuffers");
    auto *B = new QVBoxLayout(gbBuffers);
    laBufSize = new QLabel(gbBuffers);
    // In KiB, from 64 to 16384 (16 MiB) in steps of 64: two steps up from the lowest value give
    // 192. The FTP buffer below has the same limits.
    reBufSize = NewRange(gbBuffers, "reBufSize", 64, 16384, 64);
    laBufUnit = new QLabel(gbBuffers);
    B->addLayout(RangeRow(laBufSize, reBufSize, laBufUnit));
    laFtpBufSize = new QLabel(gbBuffers);
    reFtpBufSize = NewRange(gbBuffers, "reFtpBufSize", 64, 16384, 64);
    laFtpBufUnit = new QLabel(gbBuffers);
    B->addLayout(RangeRow(laFtpBufSize, reFtpBufSize, laFtpBufUnit));
    Lower->addWidget(gbBuffers);
    gbCompMode = Named(new QGroupBox(P), "gbCompMode");
    auto *C = new QVBoxLayout(gbCompMode);
    // What is chosen here is the default for new tasks, as the group title tells the user.
    rbNoComp = Named(new QRadioButton(gbCompMode), "rbNoComp");
    rbZipComp = Named(new QRadioButton(gbCompMode), "rbZipComp");
    rbGzComp = Named(new QRadioButton(gbCompMode), "rbGzComp");
    for (QRadioButton *R : {rbNoComp, rbZipComp, rbGzComp})
        C->addWidget(R);
    Lower->addWidget(gbCompMode);
    L->addLayout(Lower);
    return P;
}

QWidget *TPrefsDialog::BuildSecCopyPage()
{
    auto *P = new QWidget;
    auto *L = new QVBoxLayout(P);
    // Builds one group with a prefix and a suffix line. The label and edit parameters are
    // references to the dialog's member pointers, which have no value yet: the lambda creates the
    // controls and stores them there for retranslate and the code that reads the page.
    auto Group = [P](const char *Name, QLabel *&PrefixLabel, QLineEdit *&Prefix, const char *PrefixName,
                     QLabel *&SuffixLabel, QLineEdit *&Suffix, const char *SuffixName) {
        auto *G = Named(new QGroupBox(P), Name);
        auto *F = new QGridLayout(G);
        PrefixLabel = new QLabel(G);
        Prefix = Named(new QLineEdit(G), PrefixName);
        PrefixLabel->setBuddy(Prefix);
        SuffixLabel = new QLabel(G);
        Suffix = Named(new QLineEdit(G), SuffixName);
        SuffixLabel->setBuddy(Suffix);
        F->addWidget(PrefixLabel, 0, 0);
        F->addWidget(Prefix, 0, 1);
        F->addWidget(SuffixLabel, 1, 0);
        F->addWidget(Suffix, 1, 1);
        F->setColumnStretch(1, 1);
        return G;
    };
    // The two groups differ only in their members and object names, so a change of layout made in
    // the lambda reaches both.
    gbBak = Group("gbBak", laBakPrefix, edBakPrefix, "edBakPrefix", laBakSuffix, edBakSuffix, "edBakSuffix");
    gbSync = Group("gbSync", laSyncPrefix, edSyncPrefix, "edSyncPrefix", laSyncSuffix, edSyncSuffix, "edSyncSuffix");
    L->addWidget(gbBak);
    L->addWidget(gbSync);
    L->addStretch(1);
    return P;
}

QWidget *TPrefsDialog::BuildLogPage()
{
    auto *P = new QWidget;
    auto *L = new QGridLayout(P);
    gbLogMode = Named(new QGroupBox(P), "gbLogMode");
    auto *M = new QVBoxLayout(gbLogMode);
    cbLogMode = Named(new QComboBox(gbLogMode), "cbLogMode");
    // Four empty entries whose index is the log level: 0 off, 1 short, 2 long, 3 verbose.
    // retranslate fills in the texts by index.
    for (int i = 0; i < 4; ++i)
        cbLogMode->addItem(QString());
    // activated is raised by a choice of the user, even of the same entry, but not by
    // setCurrentIndex. Code that sets the level has to adapt the dependent controls itself.
    connect(cbLogMode, &QComboBox::activated, this, [this] { cbLogModeChange(); });
    M->addWidget(cbLogMode);
    cbWarning = Named(new QCheckBox(gbLogMode), "cbWarning");
    cbPrint = Named(new QCheckBox(gbLogMode), "cbPrint");
    M->addWidget(cbWarning);
    M->addWidget(cbPrint);
    // A widget of its own makes the two log file buttons a separate choice and lets the three
    // controls be switched together; without margins they stay in line with the boxes above.
    paLogFile = Named(new QWidget(gbLogMode), "paLogFile");
    auto *F = new QVBoxLayout(paLogFile);
    F->setContentsMargins(0, 0, 0, 0);
    rbDefLog = Named(new QRadioButton(paLogFile), "rbDefLog");
    rbTaskLog = Named(new QRadioButton(paLogFile), "rbTaskLog");
    cbDelLog = Named(new QCheckBox(paLogFile), "cbDelLog");
    // The default log cannot be combined with deleting earlier entries. The tick is taken out as
    // well, because disabling alone would leave it set.
    connect(rbDefLog, &QRadioButton::clicked, this, [this] {
        cbDelLog->setEnabled(false);
        cbDelLog->setChecked(false);
    });
    // Makes the option available again but does not bring back a tick removed by the other button.
    connect(rbTaskLog, &QRadioButton::clicked, this, [this] { cbDelLog->setEnabled(true); });
    F->addWidget(rbDefLog);
    F->addWidget(rbTaskLog);
    F->addWidget(cbDelLog);
    M->addWidget(paLogFile);
    L->addWidget(gbLogMode, 0, 0);

    gbEnableLog = Named(new QGroupBox(P), "gbEnableLog");
    auto *E = new QVBoxLayout(gbEnableLog);
    cbVerify = Named(new QCheckBox(gbEnableLog), "cbVerify");
    cbRestore = Named(new QCheckBox(gbEnableLog), "cbRestore");
    cbCleanup = Named(new QCheckBox(gbEnableLog), "cbCleanup");
    for (QCheckBox *C : {cbVerify, cbRestore, cbCleanup})
        E->addWidget(C);
    E->addStretch(1);
    L->addWidget(gbEnableLog, 0, 1);

    gbLogSize = Named(new QGroupBox(P), "gbLogSize");
    auto *S = new QVBoxLayout(gbLogSize);
    // From 50 to 10000 in steps of 100, with the range check on, since values between the steps
    // can be typed.
    reSize = NewRange(gbLogSize, "reSize", 50, 10000, 100, true);
    laSizeUnit = Named(new QLabel(gbLogSize), "laSizeUnit");
    // A label has no clicked signal, so eventFilter watches it for the release of a mouse button.
    laSizeUnit->installEventFilter(this);
    S->addLayout(RangeRow(nullptr, reSize, laSizeUnit));
    L->addWidget(gbLogSize, 1, 0);
    gbUnits = Named(new QGroupBox(P), "gbUnits");
    auto *U = new QVBoxLayout(gbUnits);
    rbBinary = Named(new QRadioButton(gbUnits), "rbBinary");
    rbDecimal = Named(new QRadioButton(gbUnits), "rbDecimal");
    // Both buttons run the same handler, which a click on laSizeUnit runs as well; it therefore
    // cannot tell from the call which of them was used.
    connect(rbBinary, &QRadioButton::clicked, this, [this] { rbDecimalClick(); });
    connect(rbDecimal, &QRadioButton::clicked, this, [this] { rbDecimalClick(); });
    U->addWidget(rbBinary);
    U->addWidget(rbDecimal);
    L->addWidget(gbUnits, 1, 1);

    auto *Mail = new QHBoxLayout;
    laMailPrefix = new QLabel(P);
    edMailPrefix = Named(new QLineEdit(P), "edMailPrefix");
    laMailPrefix->setBuddy(edMailPrefix);
    Mail->addWidget(laMailPrefix);
    Mail->addWidget(edMailPrefix, 1);
    // Takes both columns, as the groups above stand side by side.
    L->addLayout(Mail, 2, 0, 1, 2);

    gbLogDel = Named(new QGroupBox(P), "gbLogDel");
    auto *D = new QHBoxLayout(gbLogDel);
    reCount = NewRange(gbLogDel, "reCount", 1, 999, 1, true);
    D->addWidget(reCount);
    D->addSpacing(20);
    cbTimeUnit = Named(new QComboBox(gbLogDel), "cbTimeUnit");
    // The index is the unit: 0 days, 1 weeks, 2 months, 3 years, in the order of Units in
    // retranslate.
    for (int i = 0; i < 4; ++i)
        cbTimeUnit->addItem(QString());
    connect(cbTimeUnit, &QComboBox::activated, this, [this] { cbTimeUnitChange(); });
    D->addWidget(cbTimeUnit);
    // These two share gbLogDel as parent and so exclude each other: deleting on demand or at each
    // start.
    rbLogDelUser = Named(new QRadioButton(gbLogDel), "rbLogDelUser");
    rbLogDelAuto = Named(new QRadioButton(gbLogDel), "rbLogDelAuto");
    D->addWidget(rbLogDelUser);
    D->addWidget(rbLogDelAuto);
    D->addStretch(1);
    L->addWidget(gbLogDel, 3, 0, 1, 2);
    // Row 4 is empty and takes the spare height, so the groups above keep their natural size.
    L->setRowStretch(4, 1);
    return P;
}

QWidget *TPrefsDialog::BuildPrinterPage()
{
    auto *P = new QWidget;
    auto *L = new QVBoxLayout(P);
    // Without printers the page says so itself, each time it is shown.
    laNoPrinter = Named(new QLabel(P), "laNoPrinter");
    laNoPrinter->setWordWrap(true);
    // Starts hidden, so the note does not show up before the printers have been looked for.
    laNoPrinter->hide();
    L->addWidget(laNoPrinter);
    auto *Pr = new QHBoxLayout;
    laPrinter = new QLabel(P);
    cxPrinter = Named(new QComboBox(P), "cxPrinter");
    laPrinter->setBuddy(cxPrinter);
    Pr->addWidget(laPrinter);
    Pr->addWidget(cxPrinter, 1);
    L->addLayout(Pr);
    auto *Mid = new QHBoxLayout;
    gbOrientation = Named(new QGroupBox(P), "gbOrientation");
    auto *O = new QVBoxLayout(gbOrientation);
    rbPortrait = Named(new QRadioButton(gbOrientation), "rbPortrait");
    rbLandscape = Named(new QRadioButton(gbOrientation), "rbLandscape");
    O->addWidget(rbPortrait);
    O->addWidget(rbLandscape);
    O->addStretch(1);
    Mid->addWidget(gbOrientation);
    gbMargins = Named(new QGroupBox(P), "gbMargins");
    auto *G = new QGridLayout(gbMargins);
    // The arrays hold the addresses of the member pointers, so the loop can create each control
    // and store it in its member. The three arrays must keep the same order.
    QLabel **Labels[] = {&laLeft, &laTop, &laRight, &laBottom};
    TFloatEdit **Edits[] = {&edLeft, &edTop, &edRight, &edBottom};
    const char *Names[] = {"edLeft", "edTop", "edRight", "edBottom"};
    for (int i = 0; i < 4; ++i) {
        *Labels[i] = new QLabel(gbMargins);
        *Edits[i] = Named(new TFloatEdit(gbMargins), Names[i]);
        (*Edits[i])->SetDigits(6);
        (*Edits[i])->SetDecimal(2);
        (*Edits[i])->setFixedWidth(80);
        (*Labels[i])->setBuddy(*Edits[i]);
        // Each margin takes three cells: label, edit, unit. Index 1 (top) gives row 0 and columns
        // 3 to 5, index 2 (right) gives row 1 and columns 0 to 2, so the margins fill two rows of
        // two.
        G->addWidget(*Labels[i], i / 2, (i % 2) * 3);
        G->addWidget(*Edits[i], i / 2, (i % 2) * 3 + 1);
        // The unit reads the same in every language, so it is set here once and no pointer is
        // kept.
        G->addWidget(new QLabel(QStringLiteral("cm"), gbMargins), i / 2, (i % 2) * 3 + 2);
    }
    Mid->addWidget(gbMargins, 1);
    L->addLayout(Mid);
    gbFont = Named(new QGroupBox(P), "gbFont");
    auto *F = new QHBoxLayout(gbFont);
    edFont = Named(new QLineEdit(gbFont), "edFont");
    // Only shows the font; it is chosen through the button.
    edFont->setReadOnly(true);
    bbFont = NewButton(gbFont, "bbFont", imlGlyphs, glFont);
    connect(bbFont, &QAbstractButton::clicked, this, [this] { bbFontClick(); });
    F->addWidget(edFont, 1);
    F->addWidget(bbFont);
    L->addWidget(gbFont);
    L->addStretch(1);
    return P;
}

void TPrefsDialog::BuildDirRow(TDirRowIndex Index, QWidget *Parent, const char *Name)
{
    // Fills the row's entry in Dirs except for Title, which BuildDirsPage sets afterwards.
    TDirRow &R = Dirs[Index];
    // The stem makes the object names of the row: "TaskDir" gives gbTaskDir, rbDefTaskDir,
    // rbSelTaskDir, edTaskDir, bbTaskDir and laTaskDirHint.
    const QString Stem = QString::fromLatin1(Name);
    R.Box = new QGroupBox(Parent);
    R.Box->setObjectName(QStringLiteral("gb") + Stem);
    auto *G = new QGridLayout(R.Box);
    R.Def = new QRadioButton(R.Box);
    R.Def->setObjectName(QStringLiteral("rbDef") + Stem);
    R.Sel = new QRadioButton(R.Box);
    R.Sel->setObjectName(QStringLiteral("rbSel") + Stem);
    R.Edit = new QLineEdit(R.Box);
    R.Edit->setObjectName(QStringLiteral("ed") + Stem);
    // Created with an empty name because the composed one is a QString and the helper takes a
    // plain character string; the next line sets it.
    R.Browse = NewSmallButton(R.Box, "", imlGlyphs, glFolder);
    R.Browse->setObjectName(QStringLiteral("bb") + Stem);
    R.Hint = new QLabel(R.Box);
    R.Hint->setObjectName(QStringLiteral("la") + Stem + QStringLiteral("Hint"));
    R.Hint->setWordWrap(true);
    G->addWidget(R.Def, 0, 0);
    G->addWidget(R.Sel, 0, 1);
    // The edit spans columns 0 to 2 with the button in column 3. Column 2 is empty in the row
    // above and takes the spare width, which keeps the two radio buttons together on the left.
    G->addWidget(R.Edit, 1, 0, 1, 3);
    G->addWidget(R.Browse, 1, 3);
    G->addWidget(R.Hint, 2, 0, 1, 4);
    G->setColumnStretch(2, 1);
    // Index is captured by value, since the parameter is gone when a click arrives. It tells the
    // shared handlers which of the rows was meant.
    connect(R.Def, &QRadioButton::clicked, this, [this, Index] { DefDirClick(Index); });
    connect(R.Sel, &QRadioButton::clicked, this, [this, Index] { SelDirClick(Index); });
    connect(R.Browse, &QAbstractButton::clicked, this, [this, Index] { BrowseDirClick(Index); });
}

QWidget *TPrefsDialog::BuildDirsPage()
{
    auto *P = new QWidget;
    auto *L = new QVBoxLayout(P);
    const char *Names[] = {"TaskDir", "LogDir", "IniDir", "TempDir"};
    // N_ only marks the texts for translation; Tr is applied when they are shown, so a change of
    // language still reaches them. The literals outlive this local array.
    const char *Titles[] = {N_("Select folder for backup tasks"), N_("Select log directory"),
                            N_("Select folder for ini and log files"), N_("Select folder for temporary files")};
    for (int i = 0; i < DirRowCount; ++i) {
        // The loop number becomes the TDirRowIndex, so Names and Titles here and Heads and Mn in
        // retranslate all have to follow the order of that enumeration.
        BuildDirRow(TDirRowIndex(i), P, Names[i]);
        Dirs[i].Title = Titles[i];
        L->addWidget(Dirs[i].Box);
    }
    L->addStretch(1);
    return P;
}

QWidget *TPrefsDialog::BuildOtherPage()
{
    auto *P = new QWidget;
    auto *L = new QGridLayout(P);
    gbMinPwd = Named(new QGroupBox(P), "gbMinPwd");
    auto *Mp = new QVBoxLayout(gbMinPwd);
    // The shortest password length that can be demanded is 5, the longest 64 characters.
    reMinPwd = NewRange(gbMinPwd, "reMinPwd", 5, 64);
    laMinPwdUnit = new QLabel(gbMinPwd);
    Mp->addLayout(RangeRow(nullptr, reMinPwd, laMinPwdUnit));
    L->addWidget(gbMinPwd, 0, 0);
    gbMaxWait = Named(new QGroupBox(P), "gbMaxWait");
    auto *Mw = new QVBoxLayout(gbMaxWait);
    // In seconds, up to one minute.
    reMaxWait = NewRange(gbMaxWait, "reMaxWait", 1, 60);
    laMaxWaitUnit = new QLabel(gbMaxWait);
    Mw->addLayout(RangeRow(nullptr, reMaxWait, laMaxWaitUnit));
    L->addWidget(gbMaxWait, 0, 1);
    gbUi = Named(new QGroupBox(P), "gbUi");
    auto *Ui = new QVBoxLayout(gbUi);
    cbWizard = Named(new QCheckBox(gbUi), "cbWizard");
    Ui->addWidget(cbWizard);
    L->addWidget(gbUi, 1, 0);
    gbOtherLogs = Named(new QGroupBox(P), "gbOtherLogs");
    auto *Ol = new QVBoxLayout(gbOtherLogs);
    cbSmtpLog = Named(new QCheckBox(gbOtherLogs), "cbSmtpLog");
    cbVssLog = Named(new QCheckBox(gbOtherLogs), "cbVssLog");
    Ol->addWidget(cbSmtpLog);
    Ol->addWidget(cbVssLog);
    L->addWidget(gbOtherLogs, 1, 1);
    gbDefaultTask = Named(new QGroupBox(P), "gbDefaultTask");
    auto *Dt = new QGridLayout(gbDefaultTask);
    edDefaultTask = Named(new QLineEdit(gbDefaultTask), "edDefaultTask");
    bbDefaultTask = NewSmallButton(gbDefaultTask, "bbDefaultTask", imlGlyphs, glTask);
    connect(bbDefaultTask, &QAbstractButton::clicked, this, [this] { bbDefaultTaskClick(); });
    cbContextMenu = Named(new QCheckBox(gbDefaultTask), "cbContextMenu");
    // Raised by the user's click only, so showing the stored state does not run the handler.
    connect(cbContextMenu, &QCheckBox::clicked, this, [this] { cbContextMenuClick(); });
    Dt->addWidget(edDefaultTask, 0, 0);
    Dt->addWidget(bbDefaultTask, 0, 1);
    Dt->addWidget(cbContextMenu, 1, 0, 1, 2);
    L->addWidget(gbDefaultTask, 2, 0, 1, 2);
    gbDriveId = Named(new QGroupBox(P), "gbDriveId");
    auto *Di = new QVBoxLayout(gbDriveId);
    edDriveId = Named(new QLineEdit(gbDriveId), "edDriveId");
    laDriveIdNote = new QLabel(gbDriveId);
    Di->addWidget(edDriveId);
    Di->addWidget(laDriveIdNote);
    L->addWidget(gbDriveId, 3, 0, 1, 2);
    // As on the log page, an empty last row takes the spare height.
    L->setRowStretch(4, 1);
    return P;
}

// Sets the texts of all pages from the current state of the controls, so it can run again at any
// time without changing a selection or a value. Texts that depend on a choice are picked again
// here.
void TPrefsDialog::retranslate()
{
    setWindowTitle(Tr("Program preferences"));
    const char *const Items[] = {N_("View"),    N_("Program start"), N_("Shutdown"),
                                 N_("Copy"),    N_("Security copies"), N_("Log"),
                                 N_("Printer"), N_("Directories"),    N_("Other")};
    // Relies on Items and Titles having PageCount entries and on as many rows and pages having
    // been made; too few would be read past their end.
    for (int i = 0; i < PageCount; ++i)
        lbSettings->item(i)->setText(Tr(Items[i]));
    const char *const Titles[] = {N_("View settings"),
                                  N_("Settings for program start"),
                                  N_("Settings for backups on shutdown"),
                                  N_("Copy settings"),
                                  N_("Settings for security copies"),
                                  N_("Log settings"),
                                  N_("Printer settings"),
                                  N_("Directories"),
                                  N_("Other settings")};
    // A page inside the stack shows no title bar, so its window title serves as the place to keep
    // its heading.
    for (int i = 0; i < PageCount; ++i)
        pcSettings->widget(i)->setWindowTitle(Tr(Titles[i]));
    // Comes after the loop, so that the heading in view is taken from the title just renewed.
    if (pcSettings->currentWidget())
        paTitle->setText(pcSettings->currentWidget()->windowTitle());
    OKBtn->setText(Tr("OK"));
    CancelBtn->setText(Tr("Cancel"));

    // View
    gbProgress->setTitle(Tr("Total progress"));
    rbFileCount->setText(Tr("from file &count"));
    rbFileSize->setText(Tr("from file si&ze"));
    gbStatus->setTitle(Tr("Status window"));
    cbStatusOnTop->setText(Tr("Show &always on top"));
    laWait->setText(Tr("Close on automatic backups after:"));
    laWaitUnit->setText(Tr("seconds"));
    cbSound->setText(Tr("Play &sound"));
    cbNotifications->setText(Tr("Show desktop &notifications"));
    cbShowTips->setText(Tr("Show &tooltips"));
    cbDarkMode->setText(Tr("Allow dar&k mode"));
    rgStyle->setTitle(Tr("Icons:"));
    rbStyle[0]->setText(Tr("default"));
    rbStyle[1]->setText(Tr("plain"));
    gbComment->setTitle(Tr("Colors for comments in backup task list"));
    bbBgCol->setText(Tr("&Background color"));
    bbFgCol->setText(Tr("&Font color"));

    // Program start
    cbSplash->setText(Tr("Without &splash screen"));
    gbAuto->setTitle(Tr("Automatic backups"));
    laStartup->setText(Tr("&Delay after start:"));
    laStartupUnit->setText(Tr("seconds"));
    cbNotify->setText(Tr("Notification of &failed backup on last logoff"));
    gbNormal->setTitle(Tr("Normal start"));
    cbScan->setText(Tr("Always s&can directories on opening the task editor"));
    gbUpdates->setTitle(Tr("Automatic program updates"));
    cbUpdate->setText(Tr("Check for &updates"));
    cbProxy->setText(Tr("Use &proxy for updates"));
    laProxy->setText(Tr("Server &name:"));
    laPort->setText(Tr("P&ort:"));
    laUser->setText(Tr("User na&me:"));
    laProxyPwd->setText(Tr("Pass&word:"));
    bbPassword->setToolTip(Tr("Specify password"));
    laEventLog->setText(Tr("Event logging enabled"));
    cbForceUpdate->setText(Tr("Install update without confirmation"));

    // Shutdown
    gbDownMode->setTitle(Tr("Default action after backup"));
    rbPowerOff->setText(Tr("&Power off"));
    rbRestart->setText(Tr("&Restart"));
    rbHybrid->setText(Tr("Allow &hybrid sleep"));
    gbSecurity->setTitle(Tr("Security"));
    cbLock->setText(Tr("&Lock computer during backups on logoff/shutdown"));
    gbDownDelay->setTitle(Tr("Delay after backup on logoff/shutdown"));
    laDownDelayUnit->setText(Tr("seconds"));

    // Copy
    laNoComp->setText(Tr("File &types not to be compressed"));
    bbInsert->setText(Tr("&Add"));
    bbDelete->setText(Tr("Re&move"));
    bbEdit->setText(Tr("C&hange"));
    bbDefault->setText(Tr("&Default"));
    gbBuffers->setTitle(Tr("Size of copy buffers:"));
    laBufSize->setText(Tr("&Local:"));
    laFtpBufSize->setText(Tr("&FTP transfer:"));
    // Unit signs are not translated.
    laBufUnit->setText(QStringLiteral("KiB"));
    laFtpBufUnit->setText(QStringLiteral("KiB"));
    gbCompMode->setTitle(Tr("Default setting for new tasks"));
    rbNoComp->setText(Tr("&No compression"));
    rbZipComp->setText(Tr("Compress as &zip"));
    rbGzComp->setText(Tr("Compress as &gz"));

    // Security copies
    gbBak->setTitle(Tr("Security copies during backups"));
    gbSync->setTitle(Tr("Security copies during synchronization"));
    laBakPrefix->setText(Tr("Default &directory prefix:"));
    laBakSuffix->setText(Tr("Default &filename suffix:"));
    laSyncPrefix->setText(Tr("Default d&irectory prefix:"));
    laSyncSuffix->setText(Tr("Default fi&lename suffix:"));

    // Log
    gbLogMode->setTitle(Tr("Mode"));
    const char *const Levels[] = {N_("Off"), N_("Short"), N_("Long"), N_("Verbose")};
    for (int i = 0; i < 4; ++i)
        cbLogMode->setItemText(i, Tr(Levels[i]));
    // The box changes its meaning with the log level: at index 1 (short) it is about warnings, at
    // the others about skipped files. On the first run the index is 0, as the combo box selects
    // the first entry it gets.
    cbWarning->setText(cbLogMode->currentIndex() == 1 ? Tr("Show warnings and detailed error messages")
                                                      : Tr("Show skipped files in log"));
    cbPrint->setText(Tr("&Print automatically after backup"));
    rbDefLog->setText(Tr("De&fault log file"));
    rbTaskLog->setText(Tr("&Task specific log file"));
    cbDelLog->setText(Tr("Delete previous log entries"));
    gbEnableLog->setTitle(Tr("Enable logging"));
    cbVerify->setText(Tr("During &verification"));
    cbRestore->setText(Tr("During &restore"));
    cbCleanup->setText(Tr("During &cleanup"));
    gbLogSize->setTitle(Tr("Maximum file size"));
    gbUnits->setTitle(Tr("Unit prefixes for file sizes"));
    rbBinary->setText(Tr("&Binary (KiB, MiB)"));
    rbDecimal->setText(Tr("D&ecimal (kB, MB)"));
    laMailPrefix->setText(Tr("Prefix for &mail attachments"));
    gbLogDel->setTitle(Tr("Delete log files older than"));
    const char *const Units[] = {N_("day(s)"), N_("week(s)"), N_("month(s)"), N_("year(s)")};
    for (int i = 0; i < 4; ++i)
        cbTimeUnit->setItemText(i, Tr(Units[i]));
    // Changing the texts of the entries raises no activated signal, so the handler is called
    // directly.
    cbTimeUnitChange();
    rbLogDelUser->setText(Tr("On &demand"));
    rbLogDelAuto->setText(Tr("&Automatically on startup"));

    // Printer
    laPrinter->setText(Tr("&Printer:"));
    laNoPrinter->setText(Tr("No printers available on this system!"));
    gbOrientation->setTitle(Tr("Orientation"));
    rbPortrait->setText(Tr("P&ortrait"));
    rbLandscape->setText(Tr("&Landscape"));
    gbMargins->setTitle(Tr("Margins"));
    laLeft->setText(Tr("L&eft:"));
    laTop->setText(Tr("&Top:"));
    laRight->setText(Tr("&Right:"));
    laBottom->setText(Tr("&Bottom:"));
    gbFont->setTitle(Tr("Font"));
    bbFont->setText(Tr("Select &font"));

    // Directories
    const char *const Heads[] = {N_("Task directory"), N_("Directory for log files"), N_("Ini directory"),
                                 N_("Temporary directory")};
    // The four rows stand on one page, so each pair needs letters of its own: D and S, F and E, U
    // and L, A and T. Equal letters would make a shortcut ambiguous.
    const char *const Mn[][2] = {{N_("&Default"), N_("&Selected")},
                                 {N_("De&fault"), N_("S&elected")},
                                 {N_("Defa&ult"), N_("Se&lected")},
                                 {N_("Def&ault"), N_("Selec&ted")}};
    for (int i = 0; i < DirRowCount; ++i) {
        Dirs[i].Box->setTitle(Tr(Heads[i]));
        Dirs[i].Def->setText(Tr(Mn[i][0]));
        Dirs[i].Sel->setText(Tr(Mn[i][1]));
        Dirs[i].Browse->setToolTip(Tr(Dirs[i].Title));
    }

    // Other
    gbMinPwd->setTitle(Tr("Mininum password length for encryption"));
    laMinPwdUnit->setText(Tr("Number of characters"));
    gbMaxWait->setTitle(Tr("Maximum retry time to repeat failed file operations"));
    laMaxWaitUnit->setText(QStringLiteral("s"));
    gbUi->setTitle(Tr("User interface"));
    cbWizard->setText(Tr("Use &wizard for new tasks"));
    gbOtherLogs->setTitle(Tr("Other logs"));
    cbSmtpLog->setText(Tr("Create &SMTP log"));
    cbVssLog->setText(Tr("Create &VSS log"));
    gbDefaultTask->setTitle(Tr("Default backup task"));
    // Shows only while the field is empty and is not part of its text.
    edDefaultTask->setPlaceholderText(Tr("Not specified"));
    bbDefaultTask->setToolTip(Tr("Select default backup task"));
    cbContextMenu->setText(Tr("&Insert entry in folder context menu"));
    gbDriveId->setTitle(Tr("Drive identifier"));
    laDriveIdNote->setText(Tr("Use ? as placeholder for drive letter"));
}

void TPrefsDialog::keyPressEvent(QKeyEvent *e)
{
    // Ctrl+Tab and Ctrl+Shift+Tab step through the pages.
    if ((e->modifiers() & Qt::ControlModifier) && (e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab)) {
        // Shift with Tab usually arrives as Key_Backtab, but may also come as Key_Tab with the
        // Shift modifier; both mean one page back.
        const int Step = e->key() == Qt::Key_Backtab || (e->modifiers() & Qt::ShiftModifier) ? -1 : 1;
        // Adding PageCount keeps the sum from going negative: with nine pages, back from row 0
        // gives (0 - 1 + 9) % 9 = 8, and forward from row 8 gives 18 % 9 = 0. The change of row
        // then shows the page.
        lbSettings->setCurrentRow((lbSettings->currentRow() + Step + PageCount) % PageCount);
        return;
    }
    TVxForm::keyPressEvent(e);
}

bool TPrefsDialog::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Watched == pbCommentColor && Event->type() == QEvent::Paint) {
        // A widget may only be painted on while it handles a paint event, so the sample is drawn
        // here. The colours are read anew each time; after a change the widget just needs a
        // repaint.
        QPainter Painter(pbCommentColor);
        Painter.fillRect(pbCommentColor->rect(), ColorToQColor(TColor(FComBgCol)));
        QFont Bold = pbCommentColor->font();
        Bold.setBold(true);
        Painter.setFont(Bold);
        Painter.setPen(ColorToQColor(TColor(FComFgCol)));
        // Moves the text 4 pixels in from the left edge and keeps it a pixel off the other sides.
        Painter.drawText(pbCommentColor->rect().adjusted(4, 1, -1, -1), Qt::AlignVCenter | Qt::AlignLeft,
                         QStringLiteral("==> ") + Tr("Comment line"));
        // True ends the handling, so the widget does not paint itself over the sample.
        return true;
    }
    // Any mouse button counts, and the release is what triggers it, as with a normal click.
    if (Watched == laSizeUnit && Event->type() == QEvent::MouseButtonRelease) {
        rbDecimalClick();
        return true;
    }
    // Everything else goes on to the base class, which may be watching objects of its own.
    return TVxForm::eventFilter(Watched, Event);
}
