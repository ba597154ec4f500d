// Starting a file manager or another program under the account of the
// current group, and the password question it asks.
#pragma once

#include "controls/KqButtons.h"
#include "controls/SvgIcons.h"
#include "controls/VxForm.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

enum TAppMode : int { amFileMgr, amApp };

class TAppDialog : public TVxForm
{
    Q_OBJECT
public:
    explicit TAppDialog(QWidget *Parent = nullptr);

    // History, place and paths from ASection of AIniName.
    void LoadFromIni(const QString &AIniName, const QString &ASection);
    // Writes them back (the section is not erased first).
    void SaveToIni();
    // User in and out (Pwd is emptied); Cmd: the command line to start.
    // Only the user's own account is accepted: another one would get no
    // display. True to start.
    bool Execute(QString &User, QString &Pwd, QString &Cmd);

    void retranslate() override;
    void done(int r) override;

    TAppMode Mode = amApp;

    QLabel *laAccount;
    QLineEdit *edAccount;
    QLabel *laApp;
    QComboBox *cbApp;
    TKqButton *bbSelApp;
    TKqButton *bbStartApp;
    QLabel *laFileMgr;
    QLineEdit *edFileMgr;
    TKqButton *bbSelFileMgr;
    TKqButton *bbStartFileMgr;
    TKqButton *CloseBtn;
    TSVGIconImageList *imlGlyphs;

private:
    QString FIniName;
    QString FSection;
};

// The first word of an application text (up to the first blank outside
// double quotes, quotes removed).
QString ApplicationProgram(const QString &Text);

// The password question at the default place, without repeat field.
bool EnterPasswordAtDefault(const QString &Title, QString &Pwd);
