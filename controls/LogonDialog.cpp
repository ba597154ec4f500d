/*
 * Asks for a user name and a password in a modal dialog that can also offer to skip the logon.
 * LoadFromIni, called before Execute, fills the name box from the history; each Execute then sets
 * up texts, buttons and focus anew and hands the input back only on OK. An accepted name joins the
 * history, which is saved when the dialog is destroyed.
 */
#include "controls/LogonDialog.h"

#include "controls/ComboHistory.h"
#include "controls/ImageLoader.h"
#include "controls/WinUtils.h"
#include "core/text/Translate.h"

#include <QAccessible>
#include <QApplication>

namespace {

// Positions in the list of icon names given to imlGlyphs, so both must keep the same order; glSkip
// is 2, the "close" icon.
enum { glOk, glCancel, glSkip };

// One limit for the visible drop-down rows and for loading, extending and saving the history.
constexpr int HistoryCount = 10;

} // namespace

TLogonDialog::TLogonDialog(QWidget *Parent) : TVxForm(Parent)
{
    setObjectName(QStringLiteral("LogonDialog"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    SetHintKey(true);
    imlGlyphs = new TSVGIconImageList({QStringLiteral("ok"), QStringLiteral("cancel"), QStringLiteral("close")}, 24,
                                      this);
    LoadGroupSvgIcons(QStringLiteral("dialogs"), {imlGlyphs});

    laHinweis = new QLabel(this);
    laHinweis->setObjectName(QStringLiteral("laHinweis"));
    laHinweis->setGeometry(6, 6, 316, 41);
    laHinweis->setWordWrap(true);
    // Plain text keeps Qt from reading characters such as "<" in the caller's prompt as markup.
    laHinweis->setTextFormat(Qt::PlainText);
    laHinweis->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    Label1 = new QLabel(this);
    Label1->setGeometry(6, 52, 200, 18);
    cbName = new TComboBox(this);
    cbName->setObjectName(QStringLiteral("cbName"));
    cbName->setGeometry(6, 70, 315, 26);
    cbName->SetDropDownCount(HistoryCount);
    cbName->SetStyle(csSimple);
    Label1->setBuddy(cbName);

    PwdLabel = new QLabel(this);
    PwdLabel->setGeometry(6, 100, 200, 18);
    PwdEdit = new QLineEdit(this);
    PwdEdit->setObjectName(QStringLiteral("PwdEdit"));
    PwdEdit->setGeometry(6, 118, 315, 26);
    PwdEdit->setEchoMode(QLineEdit::Password);
    PwdEdit->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText
                                 | Qt::ImhNoAutoUppercase);
    PwdLabel->setBuddy(PwdEdit);

    // The buttons share one row, 100 wide with gaps of 8, hence the left edges 6, 114 and 222.
    auto makeButton = [this](const char *Name, int Glyph, TModalResult Result, int Left) {
        TKqButton *b = NewDialogButton(this, Name, imlGlyphs, Glyph, Result);
        b->setGeometry(Left, 152, 100, 32);
        return b;
    };
    SkipBtn = makeButton("SkipBtn", glSkip, mrIgnore, 6);
    OKBtn = makeButton("OKBtn", glOk, mrOk, 114);
    OKBtn->setDefault(true);
    CancelBtn = makeButton("CancelBtn", glCancel, mrCancel, 222);
    setFixedSize(327, 191);
    // Screen readers reach the prompt with Tab.
    SetReadOnlyTabStops(this, QAccessible::isActive());
    retranslate();
}

TLogonDialog::~TLogonDialog()
{
    // Both names are empty until LoadFromIni sets them; without them there is no place to save to.
    if (!FIniName.isEmpty() && !FSection.isEmpty())
        SaveComboHistory(FIniName, FSection, true, cbName, HistoryCount, false);
}

void TLogonDialog::retranslate()
{
    setWindowTitle(TrDlg("Connect to"));
    Label1->setText(TrDlg("User name:"));
    cbName->setToolTip(TrDlg("User name"));
    PwdLabel->setText(TrDlg("Password:"));
    OKBtn->setText(TrDlg("Logon"));
    CancelBtn->setText(TrDlg("Cancel"));
    SkipBtn->setText(TrDlg("&Skip"));
}

void TLogonDialog::LoadFromIni(const QString &IniName, const QString &IniSection)
{
    FIniName = IniName;
    FSection = IniSection;
    LoadComboHistory(IniName, IniSection, cbName, HistoryCount, false);
}

TModalResult TLogonDialog::Execute(const QString &Titel, const QString &Hinweis, bool ShowSkip, QString &User,
                                   QString &Pwd)
{
    setWindowTitle(Titel);
    laHinweis->setText(Hinweis);
    cbName->setEditText(User);
    PwdEdit->clear();
    // Set on each call, so that nothing is left over from an earlier Execute with another
    // ShowSkip.
    SkipBtn->setVisible(ShowSkip);
    SkipBtn->SetCancel(ShowSkip);
    PlaceForm(this, QPoint(-2, -2));
    // With a name already filled in, typing can start at the password.
    if (User.isEmpty())
        cbName->setFocus();
    else
        PwdEdit->setFocus();

    const int result = exec();
    const QString pwd = PwdEdit->text();
    // The field is emptied whatever the result, so the text is copied first and the dialog object
    // does not keep it on display for its remaining life.
    PwdEdit->clear();
    if (result == mrOk) {
        // User and Pwd change only on OK; after Cancel or Skip the caller's values stand as they
        // were.
        User = cbName->currentText();
        Pwd = pwd;
        InsertComboHistory(cbName, User);
    }
    return result;
}
