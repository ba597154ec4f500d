// The offer of a newer version: download it or not, with the options of
// the download (delete previous downloads, how to verify it). After an
// automatic start it closes itself after 10 s as "Later".
#pragma once

#include "controls/KqButtons.h"
#include "controls/SvgIcons.h"
#include "controls/VxForm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QTimer>

class TUpdateDialog : public TVxForm
{
    Q_OBJECT
public:
    explicit TUpdateDialog(QWidget *Parent = nullptr);

    // AVersion: the version offered; ShowNeg shows "No" (automatic checks);
    // AutoClose closes the dialog after 10 s as "Later". mrYes (with
    // CleanDownload and CheckHash as chosen), mrNo or mrCancel.
    int Execute(const QString &AVersion, bool ShowNeg, bool AutoClose, int &CheckHash, bool &CleanDownload);

    void retranslate() override;

    QLabel *laHinweis, *Label1;
    QCheckBox *cbdelete;
    QGroupBox *rgHashAlgo;
    QButtonGroup *HashAlgo;
    QRadioButton *rbHash[3];
    TKqButton *btnOk, *btnNo, *btnCancel;
    QTimer *tmAutoClose;
    TSVGIconImageList *imlGlyphs;

private:
    QString FVersion;
};

int ShowUpdateDialog(const QString &AVersion, bool ShowNeg, bool AutoClose, int &CheckHash, bool &CleanDownload);
