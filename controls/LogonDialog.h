// The dialog "Connect to" that asks for user name and password of a network
// connection, with an optional "Skip" and an optional user-name history.
#pragma once

#include "controls/ComboBox.h"
#include "controls/KqButtons.h"
#include "controls/SvgIcons.h"
#include "controls/VxForm.h"
#include "core/seams/MsgDialogs.h"

#include <QLabel>
#include <QLineEdit>

class TLogonDialog : public TVxForm
{
    Q_OBJECT
public:
    explicit TLogonDialog(QWidget *Parent = nullptr);
    // Writes the user-name history back when a file and section were given.
    ~TLogonDialog() override;

    // Loads the user-name history of IniSection and keeps file and section
    // for saving it.
    void LoadFromIni(const QString &IniName, const QString &IniSection);
    // User comes in as the preset name. On mrOk User and Pwd are set and
    // User goes on top of the history. ShowSkip shows "Skip" (mrIgnore,
    // also by Escape); without it Escape cancels.
    TModalResult Execute(const QString &Titel, const QString &Hinweis, bool ShowSkip, QString &User,
                         QString &Pwd);

    void retranslate() override;

    QLabel *laHinweis;
    QLabel *Label1;
    TComboBox *cbName;
    QLabel *PwdLabel;
    QLineEdit *PwdEdit;
    TKqButton *OKBtn;
    TKqButton *CancelBtn;
    TKqButton *SkipBtn;
    TSVGIconImageList *imlGlyphs;

private:
    QString FIniName;
    QString FSection;
};
