// The program's own folder chooser: a folder tree with quick buttons for
// the desktop, documents, computer and network folders, an optional file
// list beside it, the last 15 chosen folders, the free space of the
// volume, and buttons to go up, go home and create a folder; its menu
// creates, deletes (into the trash or for good, never through links) and
// refreshes folders. One instance serves the whole program.
#pragma once

#include "controls/VxForm.h"

#include <QStringList>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QSplitter;
class QToolButton;
class QTreeView;
class TFolderModel;

constexpr int DirHistoryCount = 15;

// The history after OK on Dir: an empty Dir changes nothing; one in the
// list moves to the top (as typed now), a new one goes on top and the
// oldest drops beyond DirHistoryCount entries.
QStringList AddToDirHistory(QStringList History, const QString &Dir);

// The root the tree starts from.
enum TDirRoot { drDesktop, drDocuments, drComputer, drNetwork };

// Where a call opens: Dir, else Home; nothing at all: the desktop without a
// selection; a folder that is not there: the documents folder (the current
// one without it); a folder on a network file system: the network root.
struct TDirStart
{
    TDirRoot Root;
    QString Folder; // "" selects nothing
};
TDirStart DirStartOf(const QString &Dir, const QString &Home, const QString &Documents,
                     const QStringList &NetworkRoots);

class TShellDirDialog : public TVxForm
{
    Q_OBJECT
public:
    explicit TShellDirDialog(QWidget *Parent = nullptr);
    ~TShellDirDialog() override;

    // On OK Dir is the chosen folder with a trailing "/"; true on OK.
    // Hidden: dot folders shown; FileView: the "Show files" switch offered.
    bool Execute(const QString &ATitle, bool Hidden, bool FileView, bool ZipAsFiles, const QString &HomeDir,
                 QString &Dir);
    // As Execute, but several folders may be chosen in the tree (Ctrl or
    // Shift with a click): Dirs are they, or the one the combo names.
    bool ExecuteMulti(const QString &ATitle, bool Hidden, const QString &HomeDir, const QString &Start,
                      QStringList &Dirs);
    // A file name to save under: the files of the folder are shown, Name
    // is proposed; on OK FileName is the chosen folder joined with the
    // name typed (a name that exists is replaced only when confirmed).
    bool ExecuteSave(const QString &ATitle, const QString &Dir, const QString &Name, QString &FileName);
    void LoadFromIni(const QString &IniName, const QString &Section);
    void SaveToIni();
    void ResetPosition();

    // Goes to Path (the tree shows it, the combo names it).
    void GoToFolder(const QString &Path);
    // The folder the combo names now.
    QString SelectedFolder() const;
    void SetRoot(TDirRoot Root);
    TDirRoot Root() const { return FRoot; }
    void FolderUp();
    void CreateFolder();
    void DeleteFolder();
    // The network roots: network file systems of the mount table and the
    // user's gvfs mounts.
    static QStringList NetworkRoots();
    QStringList History() const { return DirList; }

    void retranslate() override;

    QToolButton *spbDesktop, *spbMyFiles, *spbComputer, *spbNetwork;
    QTreeView *ShellTreeView;
    QListView *ShellListView;
    QCheckBox *cbxFiles;
    QPushButton *spbHome, *spbNew, *spbUp, *btbOK, *btbCancel;
    QComboBox *cbxSelectedDir;
    QLineEdit *edFileName; // shown when a name to save under is asked for
    QLabel *laVolHint;
    QWidget *PanelRight;

protected:
    void keyPressEvent(QKeyEvent *Event) override;
    void showEvent(QShowEvent *Event) override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    void ShowPendingFolder();
    void SelectionChanged();
    void ComboEdited(const QString &Text);
    void ShowFileView(bool On);
    void UpdateState(const QString &Folder);
    void RefreshSelected();
    QString RootPath(TDirRoot Root) const;

    TFolderModel *FTreeModel;
    TFolderModel *FListModel;
    QSplitter *Splitter;
    QString FDefaultDir;
    QString FPendingFolder; // to select once the tree has read its parents
    QString FIniName, FIniSection;
    QStringList DirList;
    TDirRoot FRoot = drComputer;
    bool FFileViewOffered = false;
};

// Execute on the program's one instance (made on first use).
bool SelectShellDirectoryEx(const QString &ATitle, bool Hidden, bool FileView, bool ZipAsFiles,
                            const QString &HomeDir, QString &Dir);
bool SelectShellDirectory(const QString &ATitle, bool Hidden, bool FileView, const QString &HomeDir, QString &Dir);
// The file name to save under, chosen with the program's instance; "" on
// Cancel.
QString SelectShellSaveName(const QString &ATitle, const QString &Dir, const QString &Name);
bool SelectShellDirectories(const QString &ATitle, bool Hidden, const QString &HomeDir, const QString &Start,
                            QStringList &Dirs);
// The program's instance (nullptr before first use); the program sets its
// settings through it.
TShellDirDialog *ShellDirDialog();
