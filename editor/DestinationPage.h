// The destination panel of the task window: where the backup goes (a local
// or mounted folder, possibly written with a volume label and placeholders,
// or an FTP server), the account for the destination, the drive identifier
// of the per-drive methods and the name of the zip archive. It shows and
// changes the settings of the window's task.
#pragma once

#include "controls/ComboEditMenu.h"
#include "editor/PhDlg.h"
#include "engine/run/TaskChecks.h"

#include <QPoint>
#include <QWidget>

#include <functional>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class TBuTask;
class TComboBox;
class TKqButton;
class TSVGIconImageList;
struct TFtpParams;

// The task buffer after a switch of the destination kind: the program's
// default of the old kind becomes the default of the new one; a buffer the
// user chose stays.
int DestBufferSize(int TaskBufferSize, bool ToFtp, int LocalDefault, int FtpDefault);
// Where the folder dialog starts for Dest: the text up to (without) its
// first path part holding a placeholder.
QString DestStartFolder(const QString &Dest);
// Where a dialog choosing a destination folder starts for Dest: the part of
// DestStartFolder that exists, its volume label resolved (the user is asked
// for a missing volume), else the documents folder. Resolved and VolumeName
// as ResolveVolumePath gives them.
QString DestDialogStartFolder(const QString &Dest, int &Resolved, QString &VolumeName);
// Text with Placeholder inserted at Caret (-1 or beyond the text: at the
// end); NewCaret is put after the placeholder.
QString InsertAtCaret(const QString &Text, int Caret, const QString &Placeholder, int &NewCaret);
// True for "%volume%" in any case.
bool IsVolumePlaceholder(const QString &Placeholder);
// The label of the volume that carries every source folder ("" for none, for
// sources on several volumes, or when the volume has no label).
QString CommonSourceVolumeName(const TMethodSources &Sources,
                               const std::function<QString(const QString &Drive)> &LabelOf);

// What the panel asks of the task window and of the dialogs. The dialog
// members default to the program's dialogs.
struct TDestinationPageSeams
{
    // A setting changed: the task is marked changed.
    std::function<void()> Changed;
    // The destination (kind, folder or file system) changed: the option
    // rule runs again.
    std::function<void()> DestChanged;
    // The folder dialog: the chosen folder, "" when cancelled.
    std::function<QString(const QString &Title, const QString &Start)> ChooseFolder;
    // The FTP settings of a backup task, first page.
    std::function<bool(TFtpParams &FtpPar)> EditFtp;
    std::function<bool(QString &User, QString &Pwd)> EditAccount;
    // The placeholder chooser at Pos.
    std::function<QString(QPoint Pos, TPhType Type)> SelectPlaceholder;
    // The one-line input of the drive identifier at Pos.
    std::function<bool(QPoint Pos, QString &Ident)> EditDriveId;
    // The source folders as the methods see them.
    std::function<TMethodSources()> Sources;
    // The page "Directories to be backed up" is shown.
    std::function<void()> ShowDirsPage;
    // The drive identifier changed (the method page names it in its hints).
    std::function<void()> DriveIdChanged;
};

class TDestinationPage : public QWidget
{
    Q_OBJECT
public:
    TDestinationPage(TBuTask &ATask, QWidget *Parent);

    TDestinationPageSeams Seams;

    // The controls from the task (nothing marked changed, no dialog).
    void ShowTask();
    // Switches to the FTP (Ftp) or folder destination; false when the FTP
    // settings were needed and cancelled (the folder destination stays).
    bool SelectDestKind(bool Ftp, bool ForceEdit);
    // Shows the page of the kind and the destination's volume and state.
    void UpdateDestPage();
    void UpdateDriveIdHints();
    // The handlers of the buttons and menu items.
    void rbWinClick();
    void rbFtpClick();
    void btnDestDirClick();
    void btnDestToolsClick();
    void btnVolumeClick();
    void btnAccountClick();
    void pmiPlaceholderClick();
    void paDriveIdClick();
    // The caret position a placeholder goes to (-1: the end).
    int InsertCaret() const { return FCaret; }
    void retranslate();

    QLabel *lbDest;
    QRadioButton *rbWin;
    QRadioButton *rbFtp;
    QStackedWidget *pcDest;
    QWidget *tsWin;
    QWidget *tsFtp;
    TComboBox *BuZiel;
    // The edit menu of BuZiel.
    TComboEditMenu *pmComboBox;
    QLineEdit *edtFtp;
    TKqButton *btnDestDir;
    TKqButton *btnDestTools;
    QMenu *pmDest;
    QAction *pmiAccount;
    QAction *pmiVolName;
    QAction *pmiPlaceholder;
    QAction *pmiCancel;
    QPushButton *paDriveId;
    QLabel *lbZipName;
    QLineEdit *ZipNameEdit;
    TKqButton *PhZipBtn;

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    void Build(TSVGIconImageList *Glyphs);
    void Connect();
    void InstallDefaultSeams();
    void Changed();
    void DestChanged();
    void ShowFtpAddress();
    // The page, radio button and button image of the task's kind.
    void ShowKind();
    void SetDestText(const QString &Text);

    TBuTask &Task;
    TSVGIconImageList *FGlyphs;
    int FCaret = -1;
    bool FFilling = false;
};
