// The confirmation list of restore and cleanup runs: the folders found as a
// tree, the files of the chosen folder as a list (or, to delete whole
// folders, a flat list of folders), each with its mark. The user marks,
// searches, sorts, looks at a backed-up file with a viewer or compares it
// with the current one, and answers Yes or No; the run acts on the entries
// that stay marked. What marking means is TConfirmTree's.
#pragma once

#include "controls/KqButtons.h"
#include "controls/SvgIcons.h"
#include "controls/VxForm.h"
#include "maintenance/ConfirmTree.h"
#include "maintenance/MaintenanceRun.h"
#include "maintenance/ViewCopies.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QSplitter>
#include <QTreeView>

#include <memory>

class TConfirmDirModel;
class TConfirmFileModel;

class TConfirmFiles : public TVxForm
{
    Q_OBJECT
public:
    explicit TConfirmFiles(QWidget *Parent = nullptr);
    ~TConfirmFiles() override;

    // Only the first time and with a name: remembers the settings file and
    // reads the external programs of [Utilities].
    void Init(const QString &AIniName);
    // Writes them back (at program end).
    void SaveToIni();
    // Shows List for confirmation; true on Yes. Anzahl 0 shows "nothing
    // found" and returns false at once.
    bool Execute(TConfirmMode CMode, TContextMode ContextMode, const QString &Taskname, const QString &Source,
                 const QString &sDest, const QString &sAlter, const QString &sTypen, const QString &sFilter,
                 const QByteArray &ACryptPwd, int AKeyMode, bool ShowEmpty, int Anzahl, TFileTransferList &AFileList);

    void retranslate() override;
    void done(int r) override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;

    QString ViewProg, CompProg, CompOpt;

    QLabel *laDir;
    QLabel *laBase;
    QLabel *laDest;
    QLabel *laNotes;
    QWidget *pnLeft;
    QLabel *laSearch;
    QLineEdit *edSearch;
    QRadioButton *rbFile;
    QRadioButton *rbDir;
    TKqButton *btnFind;
    TKqButton *btnFindNext;
    TKqButton *btnSelectAll;
    TKqButton *btnDeselectAll;
    TKqButton *btnExpand;
    TKqButton *btnCollapse;
    QSplitter *Splitter;
    QTreeView *tvDirs;
    QTreeView *lvFiles;
    QLabel *laSelected;
    QLabel *laTotal;
    QLabel *laQuestion;
    TKqButton *btnYes;
    TKqButton *btnNo;
    QMenu *pmFiles;
    QAction *pmiShow;
    QAction *pmiCompare;
    QAction *pmiPrograms;
    TSVGIconImageList *imlGlyphs;

    // For the tests and the pictures: the tree, the folder shown, the copies made.
    TConfirmTree *Tree() const { return FTree.get(); }
    TConfirmNode *CurrentNode() const { return FNode; }
    // Shows Node's files (the root: none).
    void ShowNode(TConfirmNode *Node);
    // The file of row Row for a viewer (a temporary copy where needed); ""
    // when it could not be made (the user was told why).
    QString ViewFile(int Row);
    void ShowFile(int Row);
    void CompareFile(int Row);
    const QStringList &TempFiles() const;

private:
    void Find(bool Next);
    void SelectAll(bool Selected);
    void ToggleRow(int Row);
    void NodeToggled(TConfirmNode *Node);
    void UpdateCounts();
    void UpdateMenu();
    void SortBy(int Column);
    void ContextMenu(QPoint Pos);
    void ChoosePrograms();
    void SelectNode(TConfirmNode *Node);

    QString FIniName;
    TConfirmMode FMode = cmRestore;
    TContextMode FContext = cmNone;
    bool FCleanMode = false;
    bool FDirMode = false;
    QByteArray FCryptPwd;
    int FKeyMode = 0;
    std::unique_ptr<TConfirmTree> FTree;
    std::unique_ptr<TViewCopies> FCopies;
    TConfirmDirModel *FDirModel;
    TConfirmFileModel *FFileModel;
    TConfirmNode *FNode = nullptr;
    int FFindIndex = -1;
    TConfirmNode *FFindNode = nullptr;
    int FColumn = ccName;
    bool FReverse = false;
};

// Creates the dialog at its first call (kept until the program ends),
// initialises it with the program settings file and runs Execute.
bool ConfirmFileList(TConfirmMode CMode, TContextMode ContextMode, const QString &Taskname, const QString &Source,
                     const QString &sDest, const QString &sAlter, const QString &sTypen, const QString &sFilter,
                     const QByteArray &ACryptPwd, int AKeyMode, bool ShowEmpty, int Anzahl,
                     TFileTransferList &AFileList);
// The runs' confirmation seam in windows.
bool ConfirmFileRequest(const TConfirmRequest &Request, TFileTransferList &List);
// The dialog, when it was made.
TConfirmFiles *ConfirmFilesDialog();
// Writes the external programs of the dialog, when it was made (program end).
void SaveConfirmFilesSettings();
