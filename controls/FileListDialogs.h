// Dialogs about what a backup task covers: the preview of every file and
// folder the selection would back up, a browsable list below one folder,
// the choice of single files as a file filter, and the confirmations asked
// when a source folder leaves a task or a task deletes its sources.
#pragma once

#include "controls/VxForm.h"
#include "core/seams/MsgDialogs.h"

#include <QList>
#include <QPoint>
#include <QStringList>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QRadioButton;
class QFileSystemModel;
class QTreeView;
class QTreeWidget;
class TTextFilter;

// One line of a preview list: "*name" a folder (Files: the files selected
// in it), "#name" an excluded entry, else "name|time|size" a file.
struct TPreviewEntry
{
    QString Line;
    unsigned Files = 0;
};

enum TPreviewOption { poExclude = 1, poNotEmpty = 2, poNoDirSel = 4, poShowCrTm = 8 };
using TPreviewOptions = unsigned;

// The folder filter of the preview.
enum TDirView { dvAll, dvSelected, dvNotEmpty };

// Whether Entry is shown under View.
bool PreviewRowVisible(const TPreviewEntry &Entry, TDirView View);
// Name, time and size column of Entry (Exclude: the task's filter lists
// what is left out, so excluded entries read "not excluded").
QStringList PreviewColumns(const TPreviewEntry &Entry, bool Exclude);
// The row of Visible (indexes into List) from From on whose line matches
// Text ("*text*" unless it holds "*" or "?"), case ignored; -1 when none.
int FindPreviewRow(const QList<TPreviewEntry> &List, const QList<int> &Visible, int From, const QString &Text);

class TShowFilePreview : public TVxForm
{
    Q_OBJECT
public:
    explicit TShowFilePreview(QWidget *Parent = nullptr);
    ~TShowFilePreview() override;

    // Reads [Preview] of AIniName once; written back when the form goes.
    void Init(const QString &AIniName);
    // Shown: when Modal is false it is left open (tests).
    void Execute(const QString &ATitle, const QString &Base, const QString &Hint, TPreviewOptions AOptions,
                 const QList<TPreviewEntry> &AFL, bool Modal = true);
    // The list as the folder filter shows it now.
    void BuildRows();
    // Find (from the first row) or Find next (after the last hit).
    void Search(bool Next);

    void retranslate() override;

    QLabel *lblBase, *lblHinweis1;
    QTreeWidget *lvwFiles;
    QWidget *rgDirs;
    QRadioButton *rbAll, *rbSelected, *rbNotEmpty;
    QLineEdit *edSearch;
    QPushButton *btSearch, *btSearchNext, *OKBtn;

private:
    TDirView View() const;
    void SaveWindow();

    QString FIniName;
    QList<TPreviewEntry> FileList;
    QList<int> FileIndex;
    int FindIndex = 0;
    bool ShowCrTm = false;
    bool Exclude = false;
};

// The confirmation when a source folder leaves a task: mrCancel for No or
// Esc, mrYes when "delete the backed-up files" is ticked, mrNo when it was
// cleared again, mrOk when it was never touched. Only mrYes deletes.
class TConfirmDelDirDialog : public TVxForm
{
    Q_OBJECT
public:
    explicit TConfirmDelDirDialog(QWidget *Parent = nullptr);
    int Execute(QPoint APos, const QString &SDir, const QString &DDir);
    void retranslate() override;

    QLabel *laCaption, *laSDir, *laMsg, *laDDir;
    QCheckBox *cbConfirm;
    QPushButton *OKBtn, *CancelBtn;

protected:
    void resizeEvent(QResizeEvent *Event) override;

private:
    void ShowNames();
    QString FSDir, FDDir;
    bool FTouched = false;
};

// The confirmation when a task deletes its sources; DelDirs bit 0: empty
// subfolders too, bit 1: empty root folders too.
class TConfirmDeleteDialog : public TVxForm
{
    Q_OBJECT
public:
    explicit TConfirmDeleteDialog(QWidget *Parent = nullptr);
    bool Execute(const QString &Titel, int &DelDirs);
    void retranslate() override;

    QLabel *laHint, *laConf;
    QCheckBox *cbDeleteDirs, *cbDelRootDir;
    QPushButton *OKBtn, *CancelBtn;
};

// Everything below one folder, browsable by double clicks; "One directory
// up" never leaves the start folder.
class TShowFilesDialog : public TVxForm
{
    Q_OBJECT
public:
    explicit TShowFilesDialog(QWidget *Parent = nullptr);
    // Modal false leaves it open (tests).
    void Show(const QString &ATitle, const QString &Dir, bool Modal = true);
    // Opens Path when it lies below the start folder.
    void OpenFolder(const QString &Path);
    QString CurrentFolder() const { return FCurrent; }
    void retranslate() override;

    QLabel *pnTop;
    QTreeView *lvFiles;
    QPushButton *btnDirUp, *OKBtn;

private:
    QFileSystemModel *FModel;
    QString RootName;
    QString FCurrent;
};

// Picks single files of a folder as a file filter: only these files, or
// all except these. True on OK.
class TSelectFilesDialog : public TVxForm
{
    Q_OBJECT
public:
    explicit TSelectFilesDialog(QWidget *Parent = nullptr);
    bool Execute(QPoint APos, const QString &Dir, TTextFilter &AFilter);
    void retranslate() override;

    QLineEdit *lePath;
    QListWidget *FileListBox, *lbFiles;
    QPushButton *btnAdd, *btnRemove, *OKBtn, *CancelBtn;
    QCheckBox *cbInvert;

private:
    void AddSelected();
    void RemoveSelected();
};

void ShowSelectionPreview(const QString &ATitle, const QString &Base, const QString &Hint, TPreviewOptions AOptions,
                          const QList<TPreviewEntry> &AFL);
void ShowDirectoryFiles(const QString &ATitle, const QString &Dir);
int ConfirmDeleteDirectory(QPoint APos, const QString &SDir, const QString &DDir);
bool ConfirmDeleteSource(const QString &Titel, int &DelDirs);
bool SelectBackupFilesAt(QPoint APos, const QString &Dir, TTextFilter &AFilter);
bool SelectBackupFiles(const QString &Dir, TTextFilter &AFilter);
// The settings file of the preview's window ([Preview]); "" keeps none.
void SetPreviewIniName(const QString &IniName);
