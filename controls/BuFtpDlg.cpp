/*
 * Edits one set of FTP connection settings on three stacked pages: general, advanced and
 * certificate. EditFtpSettings loads the input histories with Init and then runs Execute, which
 * keeps a copy of the caller's settings in FPar, shows it with Fill and, on OK, reads the controls
 * back over that copy with Store. The caller's settings change only on OK. Password and proxy have
 * no editable controls here; FPassword and FProxy hold them between Fill and Store. Password input
 * and placeholder choice can be replaced for the whole program by two installed functions.
 */
#include "controls/BuFtpDlg.h"

#include "controls/ComboHistory.h"
#include "controls/FtpDirDlg.h"
#include "controls/FtpProxyDlg.h"
#include "controls/ImageLoader.h"
#include "controls/VxFormUtils.h"
#include "controls/WinUtils.h"
#include "core/seams/SecretPrompt.h"
#include "core/settings/BuConsts.h"
#include "core/settings/VxUtils.h"
#include "core/sys/InitProg.h"
#include "core/text/Translate.h"
#include "net/FtpNames.h"
#include "net/TlsTrust.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// From glOk = 0 on, the values are positions in the name list given to imlGlyphs, so both must
// keep the same order: glPlaceholder is 6, the seventh name, "add". glNone lies outside the list,
// for buttons without an image.
enum { glNone = -1, glOk, glCancel, glHelp, glBrowse, glEdit, glPaste, glPlaceholder };

// Serves three purposes: the rows of an open list, and the limits passed when a history is loaded
// and when it is saved.
constexpr int HistoryCount = 15;
constexpr int SecondsMs = 1000;
constexpr int MinutesPerHour = 60;
constexpr int MaxTimeoutSeconds = 600;
constexpr int MaxAttempts = 10;
constexpr int MaxHourOffset = 12;
const QChar PasswordDot(0x25CF);
const QString FtpHelpTopic = QStringLiteral("vx-task.html#ftp");
const QString FtpLogName = QStringLiteral("VxFtp.log");

// A static inside a function is made on first use, so the entry function can be installed at any
// time, even before other files' static objects are ready. It is empty until SetFtpPasswordEntry
// is called.
TFtpPasswordEntry &PasswordEntry()
{
    static TFtpPasswordEntry Entry;
    return Entry;
}

TFtpPlaceholderChooser &PlaceholderChooser()
{
    static TFtpPlaceholderChooser Chooser;
    return Chooser;
}

// False means cancelled. An installed entry function replaces the built-in password input
// completely.
bool EnterFtpPassword(QPoint APos, const QString &Title, QByteArray &Pwd)
{
    if (PasswordEntry())
        return PasswordEntry()(APos, Title, Pwd);
    return InputPasswordAnsiAt(APos, Title, TrDlg("Password:"), false, Pwd) == mrOk;
}

TRangeEdit *NewRangeEdit(QWidget *Parent, const char *Name, int Min, int Max)
{
    auto *Edit = new TRangeEdit(Parent);
    Edit->setObjectName(QString::fromLatin1(Name));
    Edit->SetMinValue(Min);
    Edit->SetMaxValue(Max);
    Edit->setMaximumWidth(80);
    return Edit;
}

// Reads the number held within the limits of its field: a value of 900 in a time-out field counts
// as 600.
int RangeValue(TRangeEdit *Edit)
{
    return int(std::clamp(Edit->Value(), Edit->MinValue(), Edit->MaxValue()));
}

} // namespace

// An empty Entry brings the built-in password input back.
void SetFtpPasswordEntry(TFtpPasswordEntry Entry)
{
    PasswordEntry() = std::move(Entry);
}

// Without a chooser Execute hides the placeholder button, and PlaceholderClick does nothing.
void SetFtpPlaceholderChooser(TFtpPlaceholderChooser Chooser)
{
    PlaceholderChooser() = std::move(Chooser);
}

TFtpDialog::TFtpDialog(QWidget *Parent) : TVxForm(Parent)
{
    setObjectName(QStringLiteral("FtpDialog"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    SetHintKey(true);
    imlGlyphs = new TSVGIconImageList({QStringLiteral("ok"), QStringLiteral("cancel"), QStringLiteral("query-green"),
                                       QStringLiteral("doc-open"), QStringLiteral("edit"), QStringLiteral("paste"),
                                       QStringLiteral("add")},
                                      24, this);
    LoadGroupSvgIcons(QStringLiteral("dialogs"), {imlGlyphs});
    // Buttons that do not end the dialog.
    auto newButton = [this](QWidget *Parent, const char *Name, int Glyph) {
        return NewDialogButton(Parent, Name, imlGlyphs, Glyph, mrNone);
    };
    auto iconButton = [this](QWidget *Parent, const char *Name, int Glyph) {
        auto *b = new TKqButton(Parent);
        b->setObjectName(QString::fromLatin1(Name));
        b->SetImages(imlGlyphs);
        b->SetImageIndex(Glyph);
        // In a Qt dialog an auto-default button takes over the Enter key when it gets the focus.
        // Switched off, Enter stays with OK.
        b->setAutoDefault(false);
        b->setFixedSize(30, 30);
        return b;
    };
    auto newCheck = [](QWidget *Parent, const char *Name) {
        auto *c = new QCheckBox(Parent);
        c->setObjectName(QString::fromLatin1(Name));
        return c;
    };
    auto newCombo = [this](QWidget *Parent, const char *Name) {
        auto *c = new TComboBox(Parent);
        c->setObjectName(QString::fromLatin1(Name));
        c->setEditable(true);
        c->SetDropDownCount(HistoryCount);
        c->SetStyle(csSimple);
        AddHistoryMenu(c);
        return c;
    };

    auto *Layout = new QVBoxLayout(this);
    pgPages = new QStackedWidget(this);
    pgPages->setObjectName(QStringLiteral("pgPages"));
    Layout->addWidget(pgPages, 1);

    // ---- general page
    auto *General = new QWidget(pgPages);
    auto *G = new QGridLayout(General);
    laServer = new QLabel(General);
    cbServer = newCombo(General, "cbServer");
    laPort = new QLabel(General);
    // 0 can be entered; Fill and Store both pass the port through FtpPortOrDefault.
    edPort = NewRangeEdit(General, "edPort", 0, FtpMaxPort);
    laServer->setBuddy(cbServer);
    laPort->setBuddy(edPort);
    G->addWidget(laServer, 0, 0, 1, 2);
    G->addWidget(laPort, 0, 2);
    G->addWidget(cbServer, 1, 0, 1, 2);
    G->addWidget(edPort, 1, 2);
    laUser = new QLabel(General);
    cbUser = newCombo(General, "cbUser");
    laUser->setBuddy(cbUser);
    laPassword = new QLabel(General);
    edPassword = new QLineEdit(General);
    edPassword->setObjectName(QStringLiteral("edPassword"));
    // The field shows only dots, so typing into it would mean nothing. The password itself is in
    // FPassword and changes through btnPassword.
    edPassword->setReadOnly(true);
    laPassword->setBuddy(edPassword);
    btnPassword = iconButton(General, "btnPassword", glEdit);
    connect(btnPassword, &QPushButton::clicked, this, &TFtpDialog::PasswordClick);
    G->addWidget(laUser, 2, 0);
    G->addWidget(laPassword, 2, 1, 1, 2);
    G->addWidget(cbUser, 3, 0);
    auto *PwdRow = new QHBoxLayout;
    PwdRow->addWidget(edPassword);
    PwdRow->addWidget(btnPassword);
    G->addLayout(PwdRow, 3, 1, 1, 2);
    laDir = new QLabel(General);
    cbDir = newCombo(General, "cbDir");
    laDir->setBuddy(cbDir);
    btnBrowse = iconButton(General, "btnBrowse", glBrowse);
    connect(btnBrowse, &QPushButton::clicked, this, &TFtpDialog::BrowseClick);
    btnPlaceholder = iconButton(General, "btnPlaceholder", glPlaceholder);
    connect(btnPlaceholder, &QPushButton::clicked, this, &TFtpDialog::PlaceholderClick);
    auto *DirRow = new QHBoxLayout;
    DirRow->addWidget(cbDir, 1);
    DirRow->addWidget(btnPlaceholder);
    DirRow->addWidget(btnBrowse);
    G->addWidget(laDir, 4, 0, 1, 3);
    G->addLayout(DirRow, 5, 0, 1, 3);
    laSecure = new QLabel(General);
    cbSecure = new QComboBox(General);
    cbSecure->setObjectName(QStringLiteral("cbSecure"));
    laSecure->setBuddy(cbSecure);
    // activated comes only from a choice by the user. Fill and retranslate also set the index, and
    // with currentIndexChanged they would change the port as well.
    connect(cbSecure, &QComboBox::activated, this, &TFtpDialog::SecureModeChosen);
    btnCertPage = newButton(General, "btnCertPage", glNone);
    connect(btnCertPage, &QPushButton::clicked, this, [this] { ShowPage(FtpPageCertificate); });
    G->addWidget(laSecure, 6, 0, 1, 3);
    auto *SecRow = new QHBoxLayout;
    SecRow->addWidget(cbSecure, 1);
    SecRow->addWidget(btnCertPage);
    G->addLayout(SecRow, 7, 0, 1, 3);
    G->setRowStretch(8, 1);
    btnAdvanced = newButton(General, "btnAdvanced", glNone);
    connect(btnAdvanced, &QPushButton::clicked, this, [this] { ShowPage(FtpPageAdvanced); });
    G->addWidget(btnAdvanced, 9, 0, Qt::AlignLeft);
    G->setColumnStretch(0, 3);
    G->setColumnStretch(1, 2);
    pgPages->addWidget(General);

    // ---- advanced page
    auto *Advanced = new QWidget(pgPages);
    auto *A = new QVBoxLayout(Advanced);
    pcOptions = new QTabWidget(Advanced);
    pcOptions->setObjectName(QStringLiteral("pcOptions"));
    auto *Conn = new QWidget(pcOptions);
    auto *C = new QGridLayout(Conn);
    cbPassive = newCheck(Conn, "cbPassive");
    cbUtf8 = newCheck(Conn, "cbUtf8");
    cbIPv6 = newCheck(Conn, "cbIPv6");
    cbOpts = newCheck(Conn, "cbOpts");
    cbExts = newCheck(Conn, "cbExts");
    cbHost = newCheck(Conn, "cbHost");
    // A stored tick is kept, but nothing can send HOST: it would have to
    // come before the login, which the FTP library sends by itself.
    cbHost->setEnabled(false);
    cbWriteLog = newCheck(Conn, "cbWriteLog");
    cbKeepAlive = newCheck(Conn, "cbKeepAlive");
    int Row = 0;
    for (QCheckBox *c : {cbPassive, cbUtf8, cbIPv6, cbOpts, cbExts, cbHost, cbWriteLog, cbKeepAlive})
        C->addWidget(c, Row++, 0, 1, 2);
    // Takes the members by reference and fills them in. Row is shared with the loop above: the 8
    // check boxes use rows 0 to 7, the three numbers rows 8 to 10, and the stretch goes to row 11.
    auto addNumber = [&](QLabel *&Label, TRangeEdit *&Edit, const char *Name, int Min, int Max) {
        Label = new QLabel(Conn);
        Edit = NewRangeEdit(Conn, Name, Min, Max);
        Label->setBuddy(Edit);
        C->addWidget(Label, Row, 0);
        C->addWidget(Edit, Row++, 1);
    };
    addNumber(laConnTimeout, edConnTimeout, "edConnTimeout", 1, MaxTimeoutSeconds);
    addNumber(laAttempts, edAttempts, "edAttempts", 1, MaxAttempts);
    addNumber(laRespTimeout, edRespTimeout, "edRespTimeout", 1, MaxTimeoutSeconds);
    C->setRowStretch(Row, 1);
    C->setColumnStretch(0, 1);
    pcOptions->addTab(Conn, QString());

    auto *Names = new QWidget(pcOptions);
    auto *N = new QGridLayout(Names);
    cbTimeOffset = newCheck(Names, "cbTimeOffset");
    // clicked is not sent by setChecked, so Fill can tick the box without its stored offset being
    // replaced by the one of this computer.
    connect(cbTimeOffset, &QCheckBox::clicked, this, &TFtpDialog::TimeOffsetClick);
    edHours = NewRangeEdit(Names, "edHours", -MaxHourOffset, MaxHourOffset);
    udHours = new TNumUpDown(Names);
    auto *HourRow = new QHBoxLayout;
    HourRow->addWidget(cbTimeOffset);
    HourRow->addWidget(edHours);
    HourRow->addWidget(udHours);
    HourRow->addStretch();
    N->addLayout(HourRow, 0, 0, 1, 3);
    laChangeTo = new QLabel(Names);
    cbLower = newCheck(Names, "cbLower");
    cbUpper = newCheck(Names, "cbUpper");
    // The two boxes switch each other off but may both be clear, which radio buttons would not
    // allow. setChecked sends no clicked signal, so the handlers do not call each other.
    connect(cbLower, &QCheckBox::clicked, this, [this](bool On) {
        if (On)
            cbUpper->setChecked(false);
    });
    connect(cbUpper, &QCheckBox::clicked, this, [this](bool On) {
        if (On)
            cbLower->setChecked(false);
    });
    N->addWidget(laChangeTo, 1, 0);
    N->addWidget(cbLower, 1, 1);
    N->addWidget(cbUpper, 1, 2);
    laInvalid = new QLabel(Names);
    edInvalid = new QLineEdit(Names);
    edInvalid->setObjectName(QStringLiteral("edInvalid"));
    laInvalid->setBuddy(edInvalid);
    N->addWidget(laInvalid, 2, 0);
    N->addWidget(edInvalid, 2, 1, 1, 2);
    cbQuotes = newCheck(Names, "cbQuotes");
    N->addWidget(cbQuotes, 3, 0, 1, 3);
    N->setRowStretch(4, 1);
    pcOptions->addTab(Names, QString());

    auto *ProxyTab = new QWidget(pcOptions);
    auto *P = new QGridLayout(ProxyTab);
    cbProxy = newCheck(ProxyTab, "cbProxy");
    // clicked again, not toggled: UpdateProxy sets this box itself and must not open the proxy
    // settings by doing so.
    connect(cbProxy, &QCheckBox::clicked, this, &TFtpDialog::ProxyBoxClick);
    edProxyInfo = new QLineEdit(ProxyTab);
    edProxyInfo->setObjectName(QStringLiteral("edProxyInfo"));
    edProxyInfo->setReadOnly(true);
    btnProxy = newButton(ProxyTab, "btnProxy", glEdit);
    connect(btnProxy, &QPushButton::clicked, this, &TFtpDialog::ProxySettingsClick);
    P->addWidget(cbProxy, 0, 0, 1, 2);
    P->addWidget(edProxyInfo, 1, 0);
    P->addWidget(btnProxy, 1, 1);
    P->setRowStretch(2, 1);
    pcOptions->addTab(ProxyTab, QString());
    A->addWidget(pcOptions, 1);
    btnGeneral = newButton(Advanced, "btnGeneral", glNone);
    connect(btnGeneral, &QPushButton::clicked, this, [this] { ShowPage(FtpPageGeneral); });
    A->addWidget(btnGeneral, 0, Qt::AlignLeft);
    pgPages->addWidget(Advanced);

    // ---- certificate page
    auto *Cert = new QWidget(pgPages);
    auto *V = new QVBoxLayout(Cert);
    gbCert = new QGroupBox(Cert);
    gbCert->setObjectName(QStringLiteral("gbCert"));
    gbCert->setCheckable(true);
    auto *CG = new QGridLayout(gbCert);
    rbInteractive = new QRadioButton(gbCert);
    rbInteractive->setObjectName(QStringLiteral("rbInteractive"));
    rbFingerprint = new QRadioButton(gbCert);
    rbFingerprint->setObjectName(QStringLiteral("rbFingerprint"));
    laFingerprint = new QLabel(gbCert);
    edFingerprint = new QLineEdit(gbCert);
    edFingerprint->setObjectName(QStringLiteral("edFingerprint"));
    laFingerprint->setBuddy(edFingerprint);
    btnPasteFp = iconButton(gbCert, "btnPasteFp", glPaste);
    connect(btnPasteFp, &QPushButton::clicked, this, &TFtpDialog::PasteFingerprintClick);
    CG->addWidget(rbInteractive, 0, 0, 1, 2);
    CG->addWidget(rbFingerprint, 1, 0, 1, 2);
    CG->addWidget(laFingerprint, 2, 0, 1, 2);
    CG->addWidget(edFingerprint, 3, 0);
    CG->addWidget(btnPasteFp, 3, 1);
    V->addWidget(gbCert);
    // toggled is sent for changes by the program too, so the fingerprint controls also follow when
    // Fill sets the buttons.
    for (QAbstractButton *b : {static_cast<QAbstractButton *>(rbInteractive), static_cast<QAbstractButton *>(rbFingerprint)})
        connect(b, &QAbstractButton::toggled, this, &TFtpDialog::UpdateCertControls);
    // The tick of the group counts as well, because the fingerprint controls need both the group
    // and rbFingerprint.
    connect(gbCert, &QGroupBox::toggled, this, &TFtpDialog::UpdateCertControls);
    laCertHint = new QLabel(Cert);
    laCertHint->setWordWrap(true);
    V->addWidget(laCertHint);
    V->addStretch();
    btnGeneral2 = newButton(Cert, "btnGeneral2", glNone);
    connect(btnGeneral2, &QPushButton::clicked, this, [this] { ShowPage(FtpPageGeneral); });
    V->addWidget(btnGeneral2, 0, Qt::AlignLeft);
    pgPages->addWidget(Cert);

    // ---- buttons
    auto *Buttons = new QHBoxLayout;
    HelpBtn = newButton(this, "HelpBtn", glHelp);
    connect(HelpBtn, &QPushButton::clicked, this, [] { ShowHelp(FtpHelpTopic); });
    Buttons->addWidget(HelpBtn);
    Buttons->addStretch();
    OKBtn = NewDialogButton(this, "OKBtn", imlGlyphs, glOk, mrOk);
    OKBtn->setDefault(true);
    CancelBtn = NewDialogButton(this, "CancelBtn", imlGlyphs, glCancel, mrCancel);
    for (TKqButton *b : {HelpBtn, OKBtn, CancelBtn, btnCertPage, btnAdvanced, btnProxy, btnGeneral, btnGeneral2})
        b->setMinimumSize(100, 32);
    Buttons->addWidget(OKBtn);
    Buttons->addWidget(CancelBtn);
    Layout->addLayout(Buttons);
    // Must come after all controls and tabs exist: it sets the tab texts by index 0 to 2 and fills
    // the list of cbSecure.
    retranslate();
    udHours->SetAssociate(edHours);
}

void TFtpDialog::retranslate()
{
    setWindowTitle(TrDlg("FTP connection settings"));
    laServer->setText(TrDlg("&FTP server:"));
    cbServer->setToolTip(TrDlg("Name or address of the FTP server"));
    laPort->setText(TrDlg("&Port:"));
    laUser->setText(TrDlg("&User name:"));
    cbUser->setToolTip(TrDlg("User name on the FTP server"));
    laPassword->setText(TrDlg("Password:"));
    btnPassword->setToolTip(TrDlg("Specify password"));
    laDir->setText(TrDlg("&Directory on the server:"));
    cbDir->setToolTip(TrDlg("Directory on the FTP server"));
    btnBrowse->setToolTip(TrDlg("Select remote directory"));
    btnPlaceholder->setToolTip(TrDlg("Insert placeholder"));
    laSecure->setText(TrDlg("&Secure connection (TLS):"));
    // The list is emptied and filled again, so the choice is kept across it. On the first call the
    // list is empty, the index is -1, and max makes it 0. The order of the items is fixed, because
    // Store writes the index as the secure mode.
    const int Secure = cbSecure->currentIndex();
    cbSecure->clear();
    // Each item text is preceded by a blank, as designed.
    for (const char *Item : {NDlg_("None"), NDlg_("If available (explicit)"), NDlg_("Require (explicit)"),
                             NDlg_("Always (implicit)")})
        cbSecure->addItem(QLatin1Char(' ') + TrDlg(Item));
    cbSecure->setCurrentIndex(std::max(0, Secure));
    btnCertPage->setText(TrDlg("Server &certificate verification"));
    btnAdvanced->setText(TrDlg("&Advanced settings"));
    pcOptions->setTabText(0, TrDlg("Connection"));
    pcOptions->setTabText(1, TrDlg("Names and times"));
    pcOptions->setTabText(2, TrDlg("Proxy"));
    cbPassive->setText(TrDlg("Passive mode"));
    cbUtf8->setText(TrDlg("Always use UTF-8 for file names"));
    cbIPv6->setText(TrDlg("Use IPv6"));
    cbOpts->setText(TrDlg("Switch the server to UTF-8 (OPTS UTF8 ON)"));
    cbExts->setText(TrDlg("Use extended commands (EPSV, EPRT)"));
    cbHost->setText(TrDlg("Send HOST command"));
    cbHost->setToolTip(TrDlg("Not available in this version: HOST must come before the login, which the FTP library "
                             "sends by itself"));
    cbWriteLog->setText(TrDlg("Write communication log to file"));
    cbKeepAlive->setText(TrDlg("Keep connection alive"));
    laConnTimeout->setText(TrDlg("Connection time-out (s):"));
    laAttempts->setText(TrDlg("Connection attempts:"));
    laRespTimeout->setText(TrDlg("Response time-out (s):"));
    cbTimeOffset->setText(TrDlg("Time offset of the server (hours):"));
    laChangeTo->setText(TrDlg("Change to"));
    cbLower->setText(TrDlg("lower case"));
    cbUpper->setText(TrDlg("UPPER CASE"));
    laInvalid->setText(TrDlg("Invalid characters:"));
    edInvalid->setToolTip(TrDlg("Characters the server does not allow in file names"));
    cbQuotes->setText(TrDlg("Names with blanks in quotes"));
    cbProxy->setText(TrDlg("Use Proxy-Server"));
    btnProxy->setText(TrDlg("Proxy settings"));
    btnGeneral->setText(TrDlg("&General settings"));
    btnGeneral2->setText(TrDlg("&General settings"));
    gbCert->setTitle(TrDlg("Verify server certificate"));
    rbInteractive->setText(TrDlg("Interactively by user"));
    rbFingerprint->setText(TrDlg("Automatic comparison of fingerprints"));
    laFingerprint->setText(TrDlg("MD5 fingerprint:"));
    btnPasteFp->setToolTip(TrDlg("Insert MD5 fingerprint of server certificate"));
    laCertHint->setText(
        TrDlg("The certificate of the server is always checked against the trusted certificates of the system. "
              "\"Interactively by user\" asks whether to trust a certificate that fails this check; "
              "\"Automatic comparison of fingerprints\" accepts only the certificate with the given MD5 fingerprint."));
    HelpBtn->setText(TrDlg("Help"));
    OKBtn->setText(TrDlg("OK"));
    CancelBtn->setText(TrDlg("Cancel"));
}

void TFtpDialog::AddHistoryMenu(TComboBox *Box)
{
    AddHistoryEditMenu(Box, this, [Box] { EditComboHistoryEntries(Box); });
}

void TFtpDialog::Init(const QString &AIniName)
{
    // The histories are loaded once per dialog; a later call would drop entries added since.
    if (FInitDone)
        return;
    // The two parts are joined without a separator, so ProgramDir has to end with one.
    const QString Fallback = ProgramDir.isEmpty() ? QString() : ProgramDir + QStringLiteral("Voskarex.ini");
    // Leaves FInitDone unset, so a later call that has a file name still loads.
    if (AIniName.isEmpty() && Fallback.isEmpty())
        return;
    FInitDone = true;
    // Read from the file beside the program until the user's own exists;
    // written only to the user's own.
    FIniName = AIniName;
    // FIniName keeps the user's name even when the histories come from the fallback. With an empty
    // AIniName they are still read from the fallback, but SaveHistories then writes nothing.
    const QString Source = QFileInfo::exists(AIniName) ? AIniName : Fallback;
    // Without a file the boxes start empty, while FIniName is already set for SaveHistories.
    if (Source.isEmpty() || !QFileInfo::exists(Source))
        return;
    LoadComboHistory(Source, QStringLiteral("FtpServer"), cbServer, HistoryCount, false);
    LoadComboHistory(Source, QStringLiteral("Usernames"), cbUser, HistoryCount, false);
    LoadComboHistory(Source, QStringLiteral("FtpDirs"), cbDir, HistoryCount, false);
}

// Runs after OK only. done has already refused an empty server or user name, so just the
// directory, which may be empty, is tested before it is added.
void TFtpDialog::SaveHistories()
{
    InsertComboHistory(cbServer, cbServer->currentText().trimmed());
    InsertComboHistory(cbUser, cbUser->currentText().trimmed());
    if (!cbDir->currentText().trimmed().isEmpty())
        InsertComboHistory(cbDir, cbDir->currentText().trimmed());
    // The entries above are in the boxes by now, so without a file they still last as long as the
    // dialog object.
    if (FIniName.isEmpty())
        return;
    SaveComboHistory(FIniName, QStringLiteral("FtpServer"), true, cbServer, HistoryCount, false);
    SaveComboHistory(FIniName, QStringLiteral("Usernames"), true, cbUser, HistoryCount, false);
    SaveComboHistory(FIniName, QStringLiteral("FtpDirs"), true, cbDir, HistoryCount, false);
}

void TFtpDialog::ShowPage(int Page)
{
    // The page constants are used as positions in the stack, so the constructor has to add the
    // pages in the order of these constants.
    pgPages->setCurrentIndex(std::clamp(Page, FtpPageGeneral, FtpPageCertificate));
    if (Page == FtpPageGeneral)
        cbServer->setFocus();
    else if (Page == FtpPageAdvanced)
        pcOptions->setFocus();
    else
        gbCert->setFocus();
}

void TFtpDialog::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_F1) {
        ShowHelp(FtpHelpTopic);
        return;
    }
    TVxForm::keyPressEvent(e);
}

void TFtpDialog::SecureModeChosen(int Index)
{
    // FSecureIndex still holds the previous mode here, and FtpPortForSecureMode needs old and new
    // mode together with the present port; that is why it is updated afterwards. Choosing the same
    // mode again leaves a port entered by hand alone.
    if (Index != FSecureIndex)
        edPort->SetValue(FtpPortForSecureMode(FSecureIndex, Index, RangeValue(edPort)));
    FSecureIndex = Index;
    // Without TLS there is no server certificate to check, so its page cannot be opened.
    btnCertPage->setEnabled(Index > FtpSecureNone);
}

void TFtpDialog::PasswordClick()
{
    QByteArray Pwd;
    // Cancelling keeps the password entered before.
    if (!EnterFtpPassword(GetScreenBottomLeft(btnPassword), windowTitle(), Pwd))
        return;
    FPassword = Pwd;
    // One dot for each byte of the password: 8 bytes give 8 dots.
    edPassword->setText(QString(FPassword.size(), PasswordDot));
}

void TFtpDialog::BrowseClick()
{
    if (cbServer->currentText().trimmed().isEmpty() || cbUser->currentText().trimmed().isEmpty()) {
        ShowErrorMessage(TrDlg("Please specify FTP server and username"));
        return;
    }
    // Browsed as the run will connect: the settings as edited now.
    TFtpParams Par = FPar;
    // Store writes over a copy of FPar, so the copy has the values no control shows, while FPar
    // stays as it was opened for the final Store on OK.
    Store(Par);
    // The log name is empty when no log is wanted.
    const QString Log = cbWriteLog->isChecked() ? GetLogDir() + FtpLogName : QString();
    QString Dir;
    if (SelectFtpDirectory(Par, Log, Dir))
        cbDir->setEditText(Dir);
}

void TFtpDialog::PlaceholderClick()
{
    if (!PlaceholderChooser())
        return;
    const QString Text = PlaceholderChooser()(GetScreenBottomRight(btnPlaceholder));
    // The placeholder is added at the end of the directory, wherever the cursor stands. An empty
    // text means nothing was chosen.
    if (!Text.isEmpty())
        cbDir->setEditText(cbDir->currentText() + Text);
}

void TFtpDialog::TimeOffsetClick()
{
    edHours->setEnabled(cbTimeOffset->isChecked());
    udHours->setEnabled(cbTimeOffset->isChecked());
    // Ticking the box proposes the UTC offset of this computer in whole hours, in place of the
    // number shown. The division cuts towards zero: 330 minutes give 5, -210 give -3. Clearing the
    // box leaves the number.
    if (cbTimeOffset->isChecked())
        edHours->SetValue(GetLocalUtcOffsetMinutes() / MinutesPerHour);
}

// Brings the proxy controls in line with FProxy, whose mode decides about the tick. For a server
// "px" with port 8080 the field shows "px:8080"; without a server or with the proxy off it is
// empty.
void TFtpDialog::UpdateProxy()
{
    const bool On = FProxy.Mode != fpcmNone;
    cbProxy->setChecked(On);
    edProxyInfo->setText(On && !FProxy.Server.isEmpty() ? FProxy.Server + QLatin1Char(':') + QString::number(FProxy.Port)
                                                         : QString());
    edProxyInfo->setEnabled(On);
    btnProxy->setEnabled(On);
}

void TFtpDialog::ProxyBoxClick()
{
    // Ticking the box opens the proxy settings at once. If the mode is still fpcmNone afterwards,
    // UpdateProxy takes the tick away again. While the dialog is not visible no second dialog is
    // opened.
    if (cbProxy->isChecked() && isVisible()) {
        EditFtpProxy(FProxy, false);
        UpdateProxy();
        return;
    }
    // Only the mode is reset. Server and port stay in FProxy and are offered again when the box is
    // ticked later.
    if (!cbProxy->isChecked())
        FProxy.Mode = fpcmNone;
    UpdateProxy();
}

void TFtpDialog::ProxySettingsClick()
{
    EditFtpProxy(FProxy, false);
    UpdateProxy();
}

void TFtpDialog::PasteFingerprintClick()
{
    edFingerprint->clear();
    // Store uses the same NormalizeFingerprint, so the field already shows the pasted text in the
    // form that will be stored.
    edFingerprint->setText(NormalizeFingerprint(QApplication::clipboard()->text()));
}

void TFtpDialog::UpdateCertControls()
{
    // The fingerprint can be edited only when the group is ticked and comparison by fingerprint is
    // chosen.
    const bool Pin = gbCert->isChecked() && rbFingerprint->isChecked();
    laFingerprint->setEnabled(Pin);
    edFingerprint->setEnabled(Pin);
    btnPasteFp->setEnabled(Pin);
}

void TFtpDialog::Fill(const TFtpParams &Par)
{
    // An empty server or user name is replaced by the first entry of its history, so Init has to
    // run before. The directory is set without this, because an empty one is a valid setting that
    // must stay visible as such.
    auto setBox = [](TComboBox *Box, const QString &Text) {
        Box->setEditText(Text.isEmpty() && Box->count() > 0 ? Box->itemText(0) : Text);
    };
    setBox(cbServer, Par.Host);
    setBox(cbUser, Par.Username);
    cbDir->setEditText(Par.Directory);
    edPort->SetValue(FtpPortOrDefault(Par.Port));
    FPassword = Par.Password;
    edPassword->setText(QString(FPassword.size(), PasswordDot));
    // A stored mode outside the list becomes the nearest valid one. FSecureIndex is set along with
    // the box because SecureModeChosen compares the next choice with it.
    FSecureIndex = std::clamp(Par.SecureMode, FtpSecureNone, FtpSecureImplicit);
    cbSecure->setCurrentIndex(FSecureIndex);
    btnCertPage->setEnabled(FSecureIndex > FtpSecureNone);
    cbPassive->setChecked(Par.Passive);
    cbUtf8->setChecked(Par.ForceUtf8);
    cbIPv6->setChecked(Par.UseIPv6);
    cbOpts->setChecked(Par.UseOpts);
    cbExts->setChecked(Par.UseExts);
    cbHost->setChecked(Par.UseHost);
    cbWriteLog->setChecked(Par.WriteLog);
    cbTimeOffset->setChecked(Par.UseTimeOffset);
    // The field holds whole hours, so 330 minutes appear as 5. Store relies on this same division
    // to find out whether the user changed the number; the two must stay alike. The time-outs
    // below work the same way with seconds.
    edHours->SetValue(Par.TimeOffset / MinutesPerHour);
    edHours->setEnabled(Par.UseTimeOffset);
    udHours->setEnabled(Par.UseTimeOffset);
    edConnTimeout->SetValue(Par.ConnTimeout / SecondsMs);
    edAttempts->SetValue(Par.ConnAttempts);
    edRespTimeout->SetValue(Par.ResponseTimeOut / SecondsMs);
    // The setting is a number, and the box shows only whether it is above 0.
    cbKeepAlive->setChecked(Par.KeepAlive > 0);
    cbLower->setChecked(Par.CaseMode == tcLower);
    cbUpper->setChecked(Par.CaseMode == tcUpper);
    edInvalid->setText(Par.InvalidChars);
    cbQuotes->setChecked(Par.Quotes);
    FProxy = Par.Proxy;
    UpdateProxy();
    gbCert->setChecked(Par.CertVerify != FtpCertNoCheck);
    rbInteractive->setChecked(Par.CertVerify == FtpCertAskUser);
    // Also marked for FtpCertNoCheck, so that one of the two choices is set when the user ticks
    // the group later.
    rbFingerprint->setChecked(Par.CertVerify != FtpCertAskUser);
    edFingerprint->setText(Par.Fingerprint);
    // Called directly because toggled is sent only for a real change; a button already in the
    // wanted state would leave the fingerprint controls as they were.
    UpdateCertControls();
}

// Par must come in with the settings the dialog was filled from: several values below are compared
// with it and replaced only when the control shows something else. BrowseClick and Execute both
// pass such a copy.
void TFtpDialog::Store(TFtpParams &Par) const
{
    Par.Host = cbServer->currentText().trimmed();
    Par.Port = FtpPortOrDefault(RangeValue(edPort));
    Par.Username = cbUser->currentText().trimmed();
    Par.Password = FPassword;
    Par.Directory = MakeFtpPath(cbDir->currentText().trimmed());
    Par.SecureMode = cbSecure->currentIndex();
    Par.Passive = cbPassive->isChecked();
    Par.ForceUtf8 = cbUtf8->isChecked();
    Par.UseIPv6 = cbIPv6->isChecked();
    Par.UseOpts = cbOpts->isChecked();
    Par.UseExts = cbExts->isChecked();
    Par.UseHost = cbHost->isChecked();
    Par.WriteLog = cbWriteLog->isChecked();
    Par.UseTimeOffset = cbTimeOffset->isChecked();
    // Minutes the hours do not show stay as they were.
    const int Hours = RangeValue(edHours);
    // A stored offset of 330 minutes is shown as 5; left at 5 it stays 330, and changed to 6 it
    // becomes 360. Writing the hours every time would turn 330 into 300.
    if (Hours != Par.TimeOffset / MinutesPerHour)
        Par.TimeOffset = Hours * MinutesPerHour;
    const int ConnSeconds = RangeValue(edConnTimeout);
    // 1500 ms are shown as 1 second and stay 1500 while the field says 1. Values outside the
    // limits do change: 500 ms give 0 by division, RangeValue returns at least 1, and 1000 ms are
    // stored.
    if (ConnSeconds != Par.ConnTimeout / SecondsMs)
        Par.ConnTimeout = ConnSeconds * SecondsMs;
    Par.ConnAttempts = RangeValue(edAttempts);
    const int RespSeconds = RangeValue(edRespTimeout);
    if (RespSeconds != Par.ResponseTimeOut / SecondsMs)
        Par.ResponseTimeOut = RespSeconds * SecondsMs;
    // A stored number such as 30 survives as long as the tick is not changed; only a change writes
    // 1 or 0.
    if (cbKeepAlive->isChecked() != (Par.KeepAlive > 0))
        Par.KeepAlive = cbKeepAlive->isChecked() ? 1 : 0;
    // Outside a backup the two case boxes are hidden, so the function also gets FBackup and the
    // old mode to decide from.
    Par.CaseMode = FtpCaseModeOnOk(FBackup, cbLower->isChecked(), cbUpper->isChecked(), Par.CaseMode);
    Par.InvalidChars = edInvalid->text();
    Par.Quotes = cbQuotes->isChecked();
    Par.Proxy = FProxy;
    // Turns off the mode alone; server and port are stored all the same.
    if (!cbProxy->isChecked())
        Par.Proxy.Mode = fpcmNone;
    // The tick of the group comes first: without it the radio buttons do not matter, although one
    // of them is still marked.
    Par.CertVerify = !gbCert->isChecked() ? FtpCertNoCheck
        : rbInteractive->isChecked()      ? FtpCertAskUser
                                          : FtpCertFingerprint;
    // Stored in every mode, so a fingerprint is not lost while another way of checking is chosen.
    Par.Fingerprint = NormalizeFingerprint(edFingerprint->text());
}

// OK and Cancel both end here, and the checks apply to OK alone. Returning without calling the
// base class keeps the dialog open with all inputs.
void TFtpDialog::done(int r)
{
    if (r == mrOk) {
        if (cbServer->currentText().trimmed().isEmpty()) {
            ShowErrorMessage(TrDlg("Please specify an FTP server!"));
            // OK can be pressed on any page, so the general page has to come up before its field
            // can take the focus.
            ShowPage(FtpPageGeneral);
            cbServer->setFocus();
            return;
        }
        if (cbUser->currentText().trimmed().isEmpty()) {
            ShowErrorMessage(TrDlg("Please specify a user name!"));
            ShowPage(FtpPageGeneral);
            cbUser->setFocus();
            return;
        }
    }
    TVxForm::done(r);
}

// On OK the edited settings are copied to AFtpPar and true is returned; otherwise AFtpPar is not
// touched.
bool TFtpDialog::Execute(TFtpParams &AFtpPar, bool Backup, int APage)
{
    // The working copy also carries the values the controls cannot show in full, which Store needs
    // later.
    FPar = AFtpPar;
    FBackup = Backup;
    // The way back to the general page is open only when the dialog started there. Opened directly
    // on the advanced or certificate page, it stays on that page.
    btnGeneral->setEnabled(APage == FtpPageGeneral);
    btnGeneral2->setEnabled(APage == FtpPageGeneral);
    // Placeholders and the change of case are offered for backups only, and placeholders only when
    // a chooser is installed.
    btnPlaceholder->setVisible(Backup && PlaceholderChooser());
    laChangeTo->setVisible(Backup);
    cbLower->setVisible(Backup);
    cbUpper->setVisible(Backup);
    pcOptions->setCurrentIndex(0);
    Fill(AFtpPar);
    // Comes after the controls are hidden and filled, so the size fits what is really shown, and
    // before the window is placed by that size.
    adjustSize();
    PlaceForm(this, QPoint(-2, -2));
    ShowPage(APage);
    const bool Ok = exec() == mrOk;
    if (Ok) {
        // FPar still has the values the dialog was filled from, which is what Store compares with.
        // BrowseClick leaves it alone for this reason.
        Store(FPar);
        SaveHistories();
        AFtpPar = FPar;
    }
    FPassword.fill(0);
    FPassword.clear();
    return Ok;
}

bool EditFtpSettings(TFtpParams &AFtpPar, bool Backup, int APage)
{
    TFtpDialog Dialog(GetMainForm());
    // Has to come before Execute, because Fill takes the first history entry for an empty server
    // or user name. The dialog is made anew for each call, so the histories are read from the file
    // again every time.
    Dialog.Init(IniName);
    return Dialog.Execute(AFtpPar, Backup, APage);
}
