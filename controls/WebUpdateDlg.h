// The window "Download file": where an installer comes from and goes to,
// with a bar, while the verified download (net/WebUpdate.h) runs in a
// worker thread; Cancel aborts the transfer.
#pragma once

#include "controls/KqButtons.h"
#include "controls/Prgrss.h"
#include "controls/SvgIcons.h"
#include "controls/VxForm.h"
#include "net/WebUpdate.h"

#include <QLabel>
#include <QLineEdit>

#include <atomic>

class TDownload : public TVxForm
{
    Q_OBJECT
public:
    explicit TDownload(QWidget *Parent = nullptr);

    // Shows the window titled ATitle, downloads AURL into AFilename with the
    // hash check CheckHash (0 none, 1 MD5, else SHA-256) and closes it.
    // True when the file is complete and verified; else ErrorMsg says why
    // and nothing is left under AFilename's name.
    bool Execute(const QString &ATitle, const QString &AURL, const QString &AFilename,
                 const THttpProxyParams &AProxyPar, const TTlsTrust &Trust, int CheckHash, QString &ErrorMsg);

    void retranslate() override;

    QLabel *laURL, *laFilename;
    QLineEdit *edURL, *edFilename;
    TNewProgressBar *pbDownload;
    TKqButton *btnCancel;
    TSVGIconImageList *imlGlyphs;

protected:
    void closeEvent(QCloseEvent *e) override;

private:
    std::atomic<qint64> FDone{0}, FTotal{0};
    TExtHttp *FHttp = nullptr;
};

// Creates the window, runs Execute and frees it.
bool DownloadFile(const QString &ATitle, const QString &AURL, const QString &AFilename,
                  const THttpProxyParams &AProxyPar, const TTlsTrust &Trust, int CheckHash, QString &ErrorMsg);
