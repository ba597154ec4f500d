/*
 * Connects to an FTP server and lets the user pick one of its folders from a tree that is filled
 * as it is opened. Execute connects, enters the start folder and builds the first level before the
 * dialog is shown. After that an expanded node goes into FPending, LoadNext lists the first node
 * there on a worker thread, and the finished handler adds its folders in the GUI thread and starts
 * the next. The worker threads use the same client, FTP, so a listing has to be stopped before the
 * client is disconnected or the dialog closes.
 */
#include "controls/FtpDirDlg.h"

#include "controls/ImageLoader.h"
#include "controls/WinUtils.h"
#include "core/seams/SecretPrompt.h"
#include "core/seams/StatusSink.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/NameBytes.h"
#include "core/text/Translate.h"
#include "net/FtpNames.h"

#include <QApplication>
#include <QEventLoop>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The values are positions in the list of names given to imlGlyphs in the constructor, so both
// must keep the same order.
enum { glOk, glCancel, glUp };

// The node's text is escaped for display and cannot serve as a path; the path to list or return is
// read from this role.
constexpr int PathRole = Qt::UserRole;      // absolute remote path of the node
constexpr int DepthRole = Qt::UserRole + 1; // root 0
constexpr int ActivityInterval = 10;
constexpr int DefaultTimeout = 60000;
constexpr int CancelPollMs = 50;

QString FtpTitle()
{
    return Tr("FTP connection");
}

// A child that makes the node expandable until its folders are known.
void AddPlaceholder(QTreeWidgetItem *Node)
{
    Node->addChild(new QTreeWidgetItem(Node));
}

} // namespace

TFtpDirDialog::TFtpDirDialog(QWidget *Parent) : TVxForm(Parent)
{
    setObjectName(QStringLiteral("FtpDirDialog"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    SetHintKey(true);
    imlGlyphs = new TSVGIconImageList({QStringLiteral("ok"), QStringLiteral("cancel"), QStringLiteral("arrow-up")}, 24,
                                      this);
    LoadGroupSvgIcons(QStringLiteral("dialogs"), {imlGlyphs});

    auto *Layout = new QVBoxLayout(this);
    laBaseDir = new QLabel(this);
    auto *BaseRow = new QHBoxLayout;
    edBaseDir = new QLineEdit(this);
    edBaseDir->setObjectName(QStringLiteral("edBaseDir"));
    edBaseDir->setReadOnly(true);
    laBaseDir->setBuddy(edBaseDir);
    btnDirUp = new TKqButton(this);
    btnDirUp->setObjectName(QStringLiteral("btnDirUp"));
    btnDirUp->SetImages(imlGlyphs);
    btnDirUp->SetImageIndex(glUp);
    btnDirUp->setFixedSize(30, 30);
    connect(btnDirUp, &QPushButton::clicked, this, &TFtpDirDialog::DirUp);
    BaseRow->addWidget(edBaseDir);
    BaseRow->addWidget(btnDirUp);
    Layout->addWidget(laBaseDir);
    Layout->addLayout(BaseRow);

    laSubDirs = new QLabel(this);
    tvSubDirs = new QTreeWidget(this);
    tvSubDirs->setObjectName(QStringLiteral("tvSubDirs"));
    tvSubDirs->setHeaderHidden(true);
    tvSubDirs->setMinimumSize(380, 300);
    laSubDirs->setBuddy(tvSubDirs);
    Layout->addWidget(laSubDirs);
    Layout->addWidget(tvSubDirs, 1);
    connect(tvSubDirs, &QTreeWidget::itemExpanded, this, &TFtpDirDialog::NodeExpanded);
    // Only the closed icon is set here. The open one is set in LoadNext, once it is known whether
    // the folder has any subfolders.
    connect(tvSubDirs, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem *Node) {
        Node->setIcon(0, style()->standardIcon(QStyle::SP_DirClosedIcon));
    });
    connect(tvSubDirs, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *Node) {
        // Node is null when there is no current item, and a placeholder has no path. In both cases
        // the path chosen last stays in edSubDir.
        if (Node && !Node->data(0, PathRole).toString().isEmpty())
            edSubDir->setText(Node->data(0, PathRole).toString());
    });

    laSubDir = new QLabel(this);
    edSubDir = new QLineEdit(this);
    edSubDir->setObjectName(QStringLiteral("edSubDir"));
    edSubDir->setReadOnly(true);
    laSubDir->setBuddy(edSubDir);
    Layout->addWidget(laSubDir);
    Layout->addWidget(edSubDir);

    Layout->addLayout(NewOkCancelRow(this, imlGlyphs, glOk, glCancel, OKBtn, CancelBtn));
    // retranslate writes to the labels, the tree and both buttons, so it has to come after all of
    // them are created.
    retranslate();
}

TFtpDirDialog::~TFtpDirDialog()
{
    // FTP is still null when Execute never ran or the password prompt was cancelled; then there is
    // nothing to disconnect. Otherwise the listing must end first, because its thread works with
    // the same client.
    if (FTP) {
        StopListing();
        RunAndWait([this] { FTP->Disconnect(); });
    }
}

void TFtpDirDialog::StopListing()
{
    if (!FWorker)
        return;
    // The finished handler of LoadNext would release FWorker and start the next queued listing.
    // Here the thread is awaited and deleted directly, so that connection is cut first.
    FWorker->disconnect(this);
    FTP->AbortTransfer();
    // The wait serves events. FBusy is still true meanwhile, so a node expanded now is only
    // queued, and FPending is emptied at the end. The quit is connected before isFinished is
    // asked: a thread that ends between the check and exec still ends the loop, as its signal
    // arrives through the event queue.
    QEventLoop Loop;
    connect(FWorker, &QThread::finished, &Loop, &QEventLoop::quit);
    if (!FWorker->isFinished())
        Loop.exec();
    FWorker->wait();
    delete FWorker;
    FWorker = nullptr;
    FBusy = false;
    FPending.clear();
}

void TFtpDirDialog::retranslate()
{
    setWindowTitle(TrDlg("Select FTP subdirectory"));
    laBaseDir->setText(TrDlg("Root directory on FTP server"));
    btnDirUp->setToolTip(TrDlg("One directory up"));
    laSubDirs->setText(TrDlg("Subdirectories:"));
    tvSubDirs->setToolTip(TrDlg("Subdirectories:"));
    laSubDir->setText(TrDlg("Selected subdirectory:"));
    OKBtn->setText(TrDlg("OK"));
    CancelBtn->setText(TrDlg("Cancel"));
}

// Returns only after Work has ended, which is why callers may let Work capture their local
// variables by reference. Events are served during the wait, so other slots of the dialog can run
// before this returns.
void TFtpDirDialog::RunAndWait(const std::function<void()> &Work, const std::function<bool()> &Cancelled)
{
    std::unique_ptr<QThread> Worker(QThread::create(Work));
    QEventLoop Loop;
    connect(Worker.get(), &QThread::finished, &Loop, &QEventLoop::quit);
    QTimer Poll;
    bool Aborted = false;
    if (Cancelled) {
        // Runs in the thread of the dialog, not in the worker. Aborted makes sure the client is
        // told to abort only once, though the timer goes on firing every 50 ms until Work returns.
        connect(&Poll, &QTimer::timeout, this, [&] {
            if (!Aborted && Cancelled()) {
                Aborted = true;
                FTP->AbortTransfer();
            }
        });
        Poll.start(CancelPollMs);
    }
    Worker->start();
    if (!Worker->isFinished())
        Loop.exec();
    // finished is emitted shortly before the thread has really ended, and destroying a QThread
    // that still runs is fatal, so the thread is joined before Worker goes out of scope.
    Worker->wait();
}

// Runs on a worker thread, so it must not touch widgets: it uses only the client and its
// arguments. Names is emptied first and therefore stays empty on failure, which callers that
// ignore the result show as a folder without subfolders.
bool TFtpDirDialog::ListFolders(const QString &Path, QStringList &Names)
{
    Names.clear();
    QList<TFtpListItem> Items;
    if (!FTP->ListRemoteFolder(Path, Items))
        return false;
    for (const TFtpListItem &Item : std::as_const(Items))
        if (Item.IsDir && IsUsableListedName(Item.Name))
            Names << Item.Name;
    std::sort(Names.begin(), Names.end(),
              [](const QString &a, const QString &b) { return QString::localeAwareCompare(a, b) < 0; });
    return true;
}

void TFtpDirDialog::AddChildren(QTreeWidgetItem *Node, const QStringList &Names)
{
    const QString Path = Node->data(0, PathRole).toString();
    // The depth follows from the parent: the root has 0, its folders get 1, their folders 2.
    const int Depth = Node->data(0, DepthRole).toInt();
    for (const QString &Name : Names) {
        auto *Child = new QTreeWidgetItem(Node);
        // Control characters and foreign bytes are shown escaped; the path
        // keeps the name as the server has it.
        Child->setText(0, ShownText(Name));
        Child->setData(0, PathRole, ChildFtpPath(Path, Name));
        Child->setData(0, DepthRole, Depth + 1);
        Child->setIcon(0, style()->standardIcon(QStyle::SP_DirClosedIcon));
        AddPlaceholder(Child);
    }
}

void TFtpDirDialog::BuildTree(const QStringList &Names)
{
    tvSubDirs->clear();
    auto *Root = new QTreeWidgetItem(tvSubDirs);
    Root->setText(0, ShownText(FRoot));
    Root->setData(0, PathRole, FRoot);
    Root->setData(0, DepthRole, 0);
    AddChildren(Root, Names);
    Root->setIcon(0, style()->standardIcon(Names.isEmpty() ? QStyle::SP_DirClosedIcon : QStyle::SP_DirOpenIcon));
    // The root's folders are known: expanding it must not list them again.
    const QSignalBlocker Quiet(tvSubDirs);
    Root->setExpanded(true);
    tvSubDirs->setCurrentItem(Root);
}

void TFtpDirDialog::NodeExpanded(QTreeWidgetItem *Node)
{
    // The node being listed stays at the head of FPending until it is done, so expanding it again
    // meanwhile adds no second request. Once it is done, collapsing and expanding it lists the
    // folder anew.
    if (!FTP || FPending.contains(Node))
        return;
    // Shown as busy until its folders are there.
    Node->setForeground(0, palette().brush(QPalette::Disabled, QPalette::Text));
    FPending << Node;
    LoadNext();
}

void TFtpDirDialog::LoadNext()
{
    // One listing at a time: while FBusy is set the node just waits, and the finished handler
    // calls this method again. With nodes A and B queued, A is listed, taken out and filled, and
    // only then is B started.
    if (FBusy || FPending.isEmpty())
        return;
    QTreeWidgetItem *Node = FPending.first();
    const QString Path = Node->data(0, PathRole).toString();
    FBusy = true;
    // Shared by the worker, which fills the list, and the handler, which reads it after the thread
    // has finished; it lives until both lambdas are gone.
    auto Names = std::make_shared<QStringList>();
    FWorker = QThread::create([this, Path, Names] { ListFolders(Path, *Names); });
    // With this as the context the handler runs in the GUI thread, where tree items may be
    // changed. FBusy has to be cleared before LoadNext is called at the end, or that call would
    // return at once.
    connect(FWorker, &QThread::finished, this, [this, Names] {
        FWorker->deleteLater();
        FWorker = nullptr;
        FBusy = false;
        if (FPending.isEmpty())
            return;
        QTreeWidgetItem *Done = FPending.takeFirst();
        // A folder that cannot be listed just has no children.
        qDeleteAll(Done->takeChildren());
        AddChildren(Done, *Names);
        Done->setForeground(0, palette().brush(QPalette::Active, QPalette::Text));
        Done->setIcon(0, style()->standardIcon(Names->isEmpty() ? QStyle::SP_DirClosedIcon : QStyle::SP_DirOpenIcon));
        tvSubDirs->sortItems(0, Qt::AscendingOrder);
        tvSubDirs->scrollToItem(Done);
        LoadNext();
    });
    FWorker->start();
}

void TFtpDirDialog::ShowBaseDir()
{
    TFtpParams Shown = FPar;
    edBaseDir->setText(MakeFtpUrl(Shown, FRoot));
}

void TFtpDirDialog::DirUp()
{
    if (FBusy || !FTP)
        return;
    const QString Up = FtpParentDir(FRoot);
    bool Ok = false;
    QStringList Names;
    TStatusSink *Status = GetStatusSink();
    Status->ShowStatus(QPoint(-1, -1), FtpTitle(), TrDlg("Searching for directories"), false, ActivityInterval);
    RunAndWait([&] {
        Ok = FTP->SetRemoteDir(Up);
        if (Ok)
            ListFolders(FTP->CurrentDir(), Names);
    });
    Status->Close();
    // FRoot and the tree are changed only after the server has accepted the parent folder; on
    // failure the dialog goes on showing the old one.
    if (!Ok)
        return;
    FRoot = FTP->CurrentDir().isEmpty() ? Up : FTP->CurrentDir();
    // BuildTree deletes the tree's items, and the queue holds plain pointers to them, so it is
    // emptied first.
    FPending.clear();
    BuildTree(Names);
    ShowBaseDir();
}

void TFtpDirDialog::done(int r)
{
    StopListing();
    TVxForm::done(r);
}

bool TFtpDirDialog::Execute(const TFtpParams &FtpPar, const QString &ALogName, QString &ASubDir)
{
    // Works on a copy: a password typed below goes into FPar and not back into the caller's
    // settings.
    FPar = FtpPar;
    FPar.Port = FtpPortOrDefault(FPar.Port);
    if (FPar.Password.isEmpty()) {
        const QString Prompt = SafeFormat(Tr("Connection to FTP server: %s:%u\r\nfor user: %s\r\nrequires a password!"),
                                          {FPar.Host, unsigned(FPar.Port), FPar.Username});
        if (InputPasswordAnsi(FtpTitle(), Prompt, false, FPar.Password) != mrOk)
            return false;
    }
    FTP = std::make_unique<TExtFtp>();
    // Conn holds the values that differ for this connection only; FPar keeps the user's settings,
    // from which ShowBaseDir makes the address.
    TFtpParams Conn = FPar;
    // The browser shows the names as the server lists them.
    Conn.CaseMode = tcNone;
    Conn.InvalidChars.clear();
    Conn.WriteLog = !ALogName.isEmpty();
    // Zero or a negative value counts as not set: 0 becomes 60000, while 15000 stays 15000. The
    // same holds for the response timeout.
    Conn.ConnTimeout = FPar.ConnTimeout > 0 ? FPar.ConnTimeout : DefaultTimeout;
    Conn.ResponseTimeOut = FPar.ResponseTimeOut > 0 ? FPar.ResponseTimeOut : DefaultTimeout;
    FTP->SetParams(Conn);
    if (Conn.Proxy.Mode != fpcmNone)
        FTP->SetProxy(Conn.Proxy);
    FTP->SetLogname(ALogName);
    FTP->SetPassword(FPar.Password);
    FRoot = IncludeLeadingSlash(FPar.Directory);
    ShowBaseDir();

    TStatusSink *Status = GetStatusSink();
    Status->ShowStatus(QPoint(-1, -1), FtpTitle(), TrDlg("Trying to connect to FTP server") + QStringLiteral(": ") + FPar.Host,
                       true, ActivityInterval);
    bool Ok = false;
    QStringList Names;
    // Ok needs both the connection and the change to FRoot; the folder is not tried when the
    // connection fails. A failed listing does not clear Ok, so the dialog then opens with a root
    // that has no folders.
    RunAndWait(
        [&] {
            // One attempt; the certificate is checked as the run will check it.
            Ok = FTP->DoConnect(1, true) && FTP->SetRemoteDir(FRoot);
            if (Ok)
                ListFolders(FTP->CurrentDir(), Names);
        },
        [Status] { return Status->Stopped(); });
    const bool Cancelled = Status->Stopped();
    Status->Close();
    if (!Ok) {
        // A connection the user stopped ends without a message, since the failure is no news then.
        if (!Cancelled)
            ShowErrorMessage(TrDlg("Connection to FTP server failed"));
        return false;
    }
    // The server may report the folder under another path than the one asked for. Its own path is
    // taken over, so the address is shown again and the child paths are built on it.
    if (!FTP->CurrentDir().isEmpty())
        FRoot = FTP->CurrentDir();
    ShowBaseDir();
    BuildTree(Names);
    // BuildTree selects the root with the tree's signals blocked, so the handler that fills
    // edSubDir does not run and the start value is set here.
    edSubDir->setText(FRoot);
    adjustSize();
    PlaceForm(this, QPoint(-2, -2));
    tvSubDirs->setFocus();
    const bool Result = exec() == mrOk;
    // On Cancel ASubDir keeps the value the caller gave it.
    if (Result)
        ASubDir = edSubDir->text();
    return Result;
}

bool SelectFtpDirectory(const TFtpParams &FtpPar, const QString &ALogName, QString &ASubDir)
{
    // The destructor stops a listing and disconnects, so this happens before the function returns,
    // after OK as well as after Cancel.
    TFtpDirDialog Dialog(GetMainForm());
    return Dialog.Execute(FtpPar, ALogName, ASubDir);
}
