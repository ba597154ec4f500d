// The dialog "Select FTP subdirectory": connects with the settings being
// edited and lets the user pick a folder on the server from a tree. The
// connection and every listing run on a thread of their own, so the window
// stays responsive and a connect can be cancelled.
#pragma once

#include "controls/KqButtons.h"
#include "controls/SvgIcons.h"
#include "controls/VxForm.h"
#include "core/settings/FtpParams.h"
#include "net/FtpUtils.h"

#include <QLabel>
#include <QLineEdit>
#include <QThread>
#include <QTreeWidget>

#include <functional>
#include <memory>

class TFtpDirDialog : public TVxForm
{
    Q_OBJECT
public:
    explicit TFtpDirDialog(QWidget *Parent = nullptr);
    ~TFtpDirDialog() override;

    // Connects as FtpPar says (its certificate check included), enters
    // FtpPar.Directory (made when missing) and shows its folders. A missing
    // password is asked first. True when the user confirmed a folder, which
    // is then in ASubDir. ALogName: the protocol log, none when empty.
    bool Execute(const TFtpParams &FtpPar, const QString &ALogName, QString &ASubDir);

    void retranslate() override;
    // A listing still running is ended first.
    void done(int r) override;
    // "One directory up".
    void DirUp();
    // No listing is running.
    bool Idle() const { return !FBusy; }

    QLabel *laSubDirs;
    QTreeWidget *tvSubDirs;
    QLabel *laBaseDir;
    QLineEdit *edBaseDir;
    TKqButton *btnDirUp;
    QLabel *laSubDir;
    QLineEdit *edSubDir;
    TKqButton *OKBtn;
    TKqButton *CancelBtn;
    TSVGIconImageList *imlGlyphs;

private:
    // Runs Work on a thread of its own and serves the events until it ends;
    // Cancelled is asked meanwhile and aborts the client when true.
    void RunAndWait(const std::function<void()> &Work, const std::function<bool()> &Cancelled = {});
    // The folders in Path, sorted; false when it cannot be listed.
    bool ListFolders(const QString &Path, QStringList &Names);
    void BuildTree(const QStringList &Names);
    void AddChildren(QTreeWidgetItem *Node, const QStringList &Names);
    void NodeExpanded(QTreeWidgetItem *Node);
    void LoadNext();
    void ShowBaseDir();
    // Ends a listing still running (the client is then free).
    void StopListing();

    std::unique_ptr<TExtFtp> FTP;
    TFtpParams FPar;
    QString FRoot;
    QList<QTreeWidgetItem *> FPending;
    QThread *FWorker = nullptr;
    bool FBusy = false;
};

// Creates the dialog, runs Execute, frees it.
bool SelectFtpDirectory(const TFtpParams &FtpPar, const QString &ALogName, QString &ASubDir);
