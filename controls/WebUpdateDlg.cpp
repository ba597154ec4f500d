/*
 * Runs one download in a worker thread while its window stays responsive. Execute points FHttp at
 * a local TExtHttp, starts the worker and waits in a local event loop until the thread has
 * finished. Progress crosses the threads through two atomics, which a timer reads to move the bar.
 * The Cancel button and the close box only ask FHttp to cancel; Execute alone ends the transfer,
 * and it clears FHttp before closing the window.
 */
#include "controls/WebUpdateDlg.h"

#include "controls/ImageLoader.h"
#include "controls/WinUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/text/Translate.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QGridLayout>
#include <QThread>
#include <QTimer>

namespace {

// An index into the name list given to imlGlyphs; the two orders have to match.
enum { glCancel };
constexpr int BarMax = 100;
constexpr int RefreshMs = 100;

} // namespace

TDownload::TDownload(QWidget *Parent) : TVxForm(Parent)
{
    InitDialog("Download", QString());
    imlGlyphs = new TSVGIconImageList({QStringLiteral("cancel")}, 24, this);
    LoadGroupSvgIcons(QStringLiteral("dialogs"), {imlGlyphs});
    auto *L = new QGridLayout(this);
    laURL = new QLabel(this);
    edURL = new QLineEdit(this);
    edURL->setObjectName(QStringLiteral("edURL"));
    edURL->setReadOnly(true);
    laURL->setBuddy(edURL);
    laFilename = new QLabel(this);
    edFilename = new QLineEdit(this);
    edFilename->setObjectName(QStringLiteral("edFilename"));
    edFilename->setReadOnly(true);
    laFilename->setBuddy(edFilename);
    pbDownload = new TNewProgressBar(this);
    pbDownload->setObjectName(QStringLiteral("pbDownload"));
    pbDownload->SetMin(0);
    pbDownload->SetMax(BarMax);
    pbDownload->setMinimumHeight(20);
    // With mrNone a click does not end the dialog, so the window stays until the worker has
    // stopped.
    btnCancel = NewDialogButton(this, "btnCancel", imlGlyphs, glCancel, mrNone);
    connect(btnCancel, &QAbstractButton::clicked, this, [this] {
        if (FHttp)
            FHttp->Cancel();
    });
    L->addWidget(laURL, 0, 0);
    L->addWidget(edURL, 1, 0, 1, 2);
    L->addWidget(laFilename, 2, 0);
    L->addWidget(edFilename, 3, 0, 1, 2);
    L->addWidget(pbDownload, 4, 0);
    L->addWidget(btnCancel, 4, 1);
    L->setColumnStretch(0, 1);
    setMinimumWidth(480);
    // Comes last because it writes to the labels and the button created above.
    retranslate();
}

void TDownload::retranslate()
{
    setWindowTitle(Tr("Download file"));
    laURL->setText(Tr("Download from URL:"));
    laFilename->setText(Tr("Save as:"));
    btnCancel->setText(Tr("Cancel"));
}

void TDownload::closeEvent(QCloseEvent *e)
{
    // Closing during the transfer cancels it; the window goes with its end.
    if (FHttp) {
        FHttp->Cancel();
        e->ignore();
        return;
    }
    TVxForm::closeEvent(e);
}

bool TDownload::Execute(const QString &ATitle, const QString &AURL, const QString &AFilename,
                        const THttpProxyParams &AProxyPar, const TTlsTrust &Trust, int CheckHash, QString &ErrorMsg)
{
    setWindowTitle(ATitle);
    edURL->setText(AURL);
    edFilename->setText(AFilename);
    ErrorMsg.clear();
    pbDownload->SetPosition(0);
    TExtHttp Http(Trust, AProxyPar);
    // Points to a local object, so it must be null again before Execute returns.
    FHttp = &Http;
    show();
    raise();
    activateWindow();

    bool Ok = false;
    QString Error;
    // The lambda refers to locals of Execute, which therefore must not return before
    // Worker->wait(). Ok and Error are read only after that wait.
    QThread *Worker = QThread::create([&] {
        // Widgets may be touched only in the GUI thread, so the progress callback just stores
        // numbers.
        Ok = DownloadVerified(Http, AURL, AFilename, CheckHash, Error, [this](qint64 Done, qint64 Total) {
            FDone = Done;
            FTotal = Total;
        });
    });
    QEventLoop Loop;
    // The signal comes from the worker thread and is queued, so a worker that finishes before
    // Loop.exec() still ends the loop.
    connect(Worker, &QThread::finished, &Loop, &QEventLoop::quit);
    QTimer Refresh;
    connect(&Refresh, &QTimer::timeout, this, [this] {
        const qint64 Total = FTotal;
        // The bar stands still while the total is 0. Half of the total is added for rounding: 2 of
        // 3 bytes give (200 + 1) / 3 = 67.
        if (Total > 0)
            pbDownload->SetPosition(int((FDone * BarMax + Total / 2) / Total));
    });
    Refresh.start(RefreshMs);
    Worker->start();
    Loop.exec();
    // finished is emitted shortly before the thread really ends, and a running QThread must not be
    // deleted.
    Worker->wait();
    delete Worker;
    Refresh.stop();
    if (Ok)
        pbDownload->SetPosition(BarMax);
    // Has to precede close(), since closeEvent refuses to close while FHttp is set.
    FHttp = nullptr;
    ErrorMsg = Error;
    close();
    return Ok;
}

bool DownloadFile(const QString &ATitle, const QString &AURL, const QString &AFilename,
                  const THttpProxyParams &AProxyPar, const TTlsTrust &Trust, int CheckHash, QString &ErrorMsg)
{
    TDownload Window;
    return Window.Execute(ATitle, AURL, AFilename, AProxyPar, Trust, CheckHash, ErrorMsg);
}
