/*
 * Dialog that picks a command to start, either an application with arguments or a file manager,
 * and returns it to the caller together with the account name. The constructor builds the
 * controls, and each start button records its choice in Mode and closes through done(), which can
 * refuse and keep the dialog open. Execute() runs the dialog and turns Mode and the fields into
 * the command. LoadFromIni() fills the fields, history and geometry and remembers the file and
 * section that SaveToIni() later writes to.
 */
#include "starter/AppDlg.h"

#include "controls/ImageLoader.h"
#include "core/seams/MsgDialogs.h"
#include "core/settings/IniFileUtils.h"
#include "core/settings/ListUtils.h"
#include "core/sys/InitProg.h"
#include "core/sys/WinExecute.h"
#include "core/text/ExtSysUtils.h"
#include "starter/StarterRun.h"
#include "core/text/Translate.h"
#include "editor/NewPwdDlg.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QVBoxLayout>

namespace {
// Indexes into imlGlyphs, so their order must match the icon names given to the image list in the
// constructor: glStart is 0 and shows "external".
enum { glStart, glFolder, glClose };
// One limit for loading, extending and saving the history, so the three steps keep the same number
// of entries.
constexpr int AppHistoryCount = 50;
constexpr int MinAppPasswordLength = 8;
} // namespace

// Returns the first word of a command line with its quotes removed. Quotes may open or close
// anywhere and only protect spaces: "/opt/my app/run" -x in that quoted form gives /opt/my
// app/run, while the same path without quotes stops at /opt/my. An unclosed quote takes in the
// rest of the text, and empty text gives an empty result.
QString ApplicationProgram(const QString &Text)
{
    QString word;
    bool quoted = false;
    for (const QChar c : Text.trimmed()) {
        if (c == u'"')
            quoted = !quoted;
        else if (c == u' ' && !quoted)
            break;
        else
            word += c;
    }
    return word;
}

bool EnterPasswordAtDefault(const QString &Title, QString &Pwd)
{
    TNewPwdDialog dlg;
    return dlg.Execute(Title, Pwd, false, false, MinAppPasswordLength);
}

TAppDialog::TAppDialog(QWidget *Parent) : TVxForm(Parent)
{
    InitDialog("AppDialog", QStringLiteral("vx-starter.html#app"));
    imlGlyphs = new TSVGIconImageList(
        {QStringLiteral("external"), QStringLiteral("folder"), QStringLiteral("close")}, 24, this);
    LoadGroupSvgIcons(QStringLiteral("dialogs"), {imlGlyphs});
    auto *layout = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    edAccount = new QLineEdit(this);
    edAccount->setObjectName(QStringLiteral("edAccount"));
    laAccount = new QLabel(this);
    laAccount->setBuddy(edAccount);
    grid->addWidget(laAccount, 0, 0);
    grid->addWidget(edAccount, 0, 1, 1, 3);
    cbApp = new QComboBox(this);
    cbApp->setObjectName(QStringLiteral("cbApp"));
    cbApp->setEditable(true);
    cbApp->setMinimumWidth(320);
    laApp = new QLabel(this);
    laApp->setBuddy(cbApp);
    bbSelApp = NewDialogButton(this, "bbSelApp", imlGlyphs, glFolder, 0);
    bbStartApp = NewDialogButton(this, "bbStartApp", imlGlyphs, glStart, 0);
    grid->addWidget(laApp, 1, 0, 1, 4);
    grid->addWidget(cbApp, 2, 0, 1, 2);
    grid->addWidget(bbSelApp, 2, 2);
    grid->addWidget(bbStartApp, 2, 3);
    edFileMgr = new QLineEdit(this);
    edFileMgr->setObjectName(QStringLiteral("edFileMgr"));
    laFileMgr = new QLabel(this);
    laFileMgr->setBuddy(edFileMgr);
    bbSelFileMgr = NewDialogButton(this, "bbSelFileMgr", imlGlyphs, glFolder, 0);
    bbStartFileMgr = NewDialogButton(this, "bbStartFileMgr", imlGlyphs, glStart, 0);
    grid->addWidget(laFileMgr, 3, 0, 1, 4);
    grid->addWidget(edFileMgr, 4, 0, 1, 2);
    grid->addWidget(bbSelFileMgr, 4, 2);
    grid->addWidget(bbStartFileMgr, 4, 3);
    layout->addLayout(grid);
    CloseBtn = NewDialogButton(this, "CloseBtn", imlGlyphs, glClose, 0);
    layout->addLayout(NewDialogButtonRow({CloseBtn}));
    connect(CloseBtn, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(bbStartApp, &QAbstractButton::clicked, this, [this] {
        // Mode must be set before done(), which reads it to decide which field to check.
        Mode = amApp;
        done(mrOk);
    });
    connect(bbStartFileMgr, &QAbstractButton::clicked, this, [this] {
        Mode = amFileMgr;
        done(mrOk);
    });
    // Start folder for the file dialogs: the folder of the current entry, or the program files
    // folder when the field is empty.
    auto folderOf = [](const QString &Path) {
        return Path.isEmpty() ? GetProgramFilesDir() : QFileInfo(Path).absolutePath();
    };
    connect(bbSelApp, &QAbstractButton::clicked, this, [this, folderOf] {
        const QString f = QFileDialog::getOpenFileName(this, Tr(N_("Select application")),
                                                       folderOf(ApplicationProgram(cbApp->currentText())));
        if (f.isEmpty())
            return;
        QStringList items;
        for (int i = 0; i < cbApp->count(); ++i)
            items.append(cbApp->itemText(i));
        // The history is edited as a string list, so the combo box is emptied and refilled from it
        // afterwards.
        AddHistoryEntry(items, f, AppHistoryCount);
        cbApp->clear();
        cbApp->addItems(items);
        cbApp->setCurrentIndex(0);
    });
    connect(bbSelFileMgr, &QAbstractButton::clicked, this, [this, folderOf] {
        const QString f = QFileDialog::getOpenFileName(this, Tr(N_("Select file manager")), folderOf(edFileMgr->text()));
        if (!f.isEmpty())
            edFileMgr->setText(f);
    });
    // The controls have no texts until this call, and it touches nearly all of them, so it has to
    // follow their creation.
    retranslate();
}

void TAppDialog::retranslate()
{
    setWindowTitle(Tr(N_("Start an application under different user account")));
    laAccount->setText(Tr(N_("User account:")));
    edAccount->setPlaceholderText(Tr(N_("User account")));
    laApp->setText(Tr(N_("Other application")));
    bbSelApp->setToolTip(Tr(N_("Select application")));
    bbStartApp->setText(Tr(N_("Start")));
    bbStartApp->setToolTip(Tr(N_("Run selected application")));
    laFileMgr->setText(Tr(N_("User selected file manager")));
    bbSelFileMgr->setToolTip(Tr(N_("Select file manager")));
    bbStartFileMgr->setText(Tr(N_("Start")));
    bbStartFileMgr->setToolTip(Tr(N_("Run file manager")));
    CloseBtn->setText(Tr(N_("Close")));
}

void TAppDialog::LoadFromIni(const QString &AIniName, const QString &ASection)
{
    FIniName = AIniName;
    FSection = ASection;
    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(AIniName);
    QStringList items;
    LoadHistoryEx(ini, ASection, QStringLiteral("App"), items, AppHistoryCount, false);
    cbApp->clear();
    cbApp->addItems(items);
    // Without a saved Top the window keeps its present position; a missing Left alone falls back
    // to the current x.
    if (ini.ValueExists(ASection, QStringLiteral("Top")))
        move(ini.ReadInteger(ASection, QStringLiteral("Left"), x()), ini.ReadInteger(ASection, QStringLiteral("Top"), y()));
    const int h = ini.ReadInteger(ASection, QStringLiteral("Height"), 0);
    const int w = ini.ReadInteger(ASection, QStringLiteral("Width"), 0);
    // A saved width counts when it is positive, a saved height only when it exceeds the size hint.
    // With a hint of 200, a saved 180 is ignored and 260 is used.
    resize(w > 0 ? w : width(), h > sizeHint().height() ? h : height());
    edFileMgr->setText(ini.ReadString(ASection, QStringLiteral("FileManager"), QString()));
    // Set last, because refilling the combo box changes its current text. With no saved
    // application the field ends up empty even if the history has entries.
    cbApp->setCurrentText(ini.ReadString(ASection, QStringLiteral("Application"), QString()));
}

// Does nothing until LoadFromIni() has supplied a file name. An Exception while writing is shown
// to the user and goes no further.
void TAppDialog::SaveToIni()
{
    if (FIniName.isEmpty())
        return;
    try {
        TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(FIniName, false);
        ini.WriteInteger(FSection, QStringLiteral("Top"), y());
        ini.WriteInteger(FSection, QStringLiteral("Left"), x());
        ini.WriteInteger(FSection, QStringLiteral("Height"), height());
        ini.WriteInteger(FSection, QStringLiteral("Width"), width());
        ini.WriteString(FSection, QStringLiteral("FileManager"), edFileMgr->text());
        ini.WriteString(FSection, QStringLiteral("Application"), cbApp->currentText());
        QStringList items;
        for (int i = 0; i < cbApp->count(); ++i)
            items.append(cbApp->itemText(i));
        SaveHistoryEx(ini, FSection, QStringLiteral("App"), false, items, AppHistoryCount, false);
        ini.UpdateFile();
    } catch (const Exception &e) {
        ShowErrorMessage(e.Message());
    }
}

// Checks the input only for mrOk; other results close the dialog at once. A failed check returns
// without calling the base class, so the dialog stays open with the focus on the field to correct.
void TAppDialog::done(int r)
{
    if (r == mrOk) {
        const QString account = edAccount->text().trimmed();
        if (!IsOwnAccount(account)) {
            // Handing another account this session's display would let it
            // read what the user types.
            ShowErrorMessage(Format(Tr(N_("Programs run without a window under the account \"%s\": "
                                          "start them under your own account.")),
                                    {account}));
            edAccount->setFocus();
            return;
        }
        // The whole text is taken as one path, so arguments are not possible here, and an empty
        // field fails as well.
        if (Mode == amFileMgr && !QFileInfo(edFileMgr->text()).isFile()) {
            ShowErrorMessage(Tr(N_("Please specify a file manager!")));
            edFileMgr->setFocus();
            return;
        }
        // Only the program part is checked, as arguments may follow it. The name is not searched
        // in PATH: "xterm -e top" passes only if a file xterm exists in the current directory.
        if (Mode == amApp && !QFileInfo(ApplicationProgram(cbApp->currentText())).isFile()) {
            ShowErrorMessage(Tr(N_("Please specify an application!")));
            cbApp->setFocus();
            return;
        }
    }
    TVxForm::done(r);
}

// User supplies the initial account and receives the trimmed entry. When the dialog is cancelled,
// all three arguments keep their values.
bool TAppDialog::Execute(QString &User, QString &Pwd, QString &Cmd)
{
    edAccount->setText(User);
    if (exec() != mrOk)
        return false;
    const QString account = edAccount->text().trimmed();
    // The user's own account needs no password; another one is refused
    // before (it would get no display).
    User = account;
    Pwd.clear();
    // The application text is already a command line and is passed on as typed, whereas the file
    // manager is a bare path and is quoted so that it stays one argument.
    Cmd = Mode == amApp ? cbApp->currentText() : DoubleQuoteCommandArg(edFileMgr->text());
    return true;
}
