// The dialog "External programs": the program run before and the one run
// after a backup, with their switches (the Wait word), the exit-code rule of
// the first and the run conditions of the second. The last commands are kept
// as histories in the program settings file.
#pragma once

#include "controls/CheckBoxes.h"
#include "controls/ComboBox.h"
#include "controls/KqButtons.h"
#include "controls/NumberEd.h"
#include "controls/SvgIcons.h"
#include "controls/VxForm.h"
#include "engine/task/ExternalProg.h"

#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>

// A program path as one word of a command line: quoted when it holds a blank
// or a character the command-line splitter treats specially.
QString QuoteProgramPath(const QString &Path);
// The command as it goes into the history: without its surrounding quotes
// when the whole text is one quoted word.
QString CommandHistoryEntry(const QString &Command);
// The command a history entry gives when chosen from the list of the
// program before (Post false) or after (Post true) the backup: a bare path
// with blanks is quoted (before: one "." and no "-"; after: ends in an
// extension without blanks); anything else as it is.
QString CommandFromHistory(const QString &Entry, bool Post);
// Empty when the splitter reads Command as written, else the message that
// says what is wrong.
QString CheckCommandQuotes(const QString &Command);

class TAddProgramsDialog : public TVxForm
{
    Q_OBJECT
public:
    explicit TAddProgramsDialog(QWidget *Parent = nullptr);
    // Writes both histories back when a settings file was set.
    ~TAddProgramsDialog() override;

    // Once, for a non-empty name: remembers it and loads both histories.
    void Init(const QString &AIniName);
    // APath: where the file dialog starts. Encrypt -1 hides "Encrypt
    // command lines" and stays; 0 or 1 sets it and receives it on OK. At
    // APos (see PlaceForm). True on OK; Cancel changes nothing.
    bool Execute(QPoint APos, const QString &APath, TExternalProg &PreCmd, TExternalProg &PostCmd, int &Encrypt);
    bool Execute(QPoint APos, const QString &APath, TExternalProg &PreCmd, TExternalProg &PostCmd);

    void retranslate() override;
    void done(int r) override;

    // One program's controls.
    struct TProgControls
    {
        TCheckGroupBox *gbProg;
        TComboBox *edCmdList; // its edit field is the command
        TKqButton *CommandBtn;
        TKqButton *PhBtn;
        QRadioButton *rbWp;
        QRadioButton *rbWt;
        TRangeEdit *reTm;
        TNumUpDown *udTm;
        QLabel *lbSec;
        QCheckBox *cbIgnore;
        QCheckBox *cbAdmin;
        QCheckBox *cbConsole;
    };
    TProgControls Pre;
    TProgControls Post;
    QLabel *lbErrorLevel;
    TRangeEdit *reErrorLevel;
    TNumUpDown *udErrorLevel;
    QLabel *lbNotRun;
    QCheckBox *cbCancel;
    QCheckBox *cbError;
    QCheckBox *cbIdle;
    QCheckBox *cbPostErrorLevel;
    QCheckBox *cbEncrypt;
    TKqButton *OKBtn;
    TKqButton *CancelBtn;
    TSVGIconImageList *imlGlyphs;

protected:
    void showEvent(QShowEvent *Event) override;

private:
    TProgControls NewProgControls(const char *Suffix, bool IsPost);
    void Fill(TProgControls &C, const TExternalProg &Prog);
    void Store(const TProgControls &C, TExternalProg &Prog) const;
    void UpdateTimeControls(TProgControls &C);
    void UpdateConsole(TProgControls &C);
    void HistoryChosen(TProgControls &C, int Index, bool IsPost);
    void SelectProgramClick(TProgControls &C, bool IsPost);
    void PlaceholderClick(TProgControls &C, bool IsPost);
    void EditHistoryClick(TProgControls &C);
    // A range edit of an active group whose value is outside its range: the
    // message, the focus on it; false then.
    bool CheckRange(TRangeEdit *Edit);

    QString FIniName;
    QString FPath;
};

// Creates the dialog, Init with the program settings file, Execute, frees it.
bool EditExternalPrograms(const QString &APath, TExternalProg &PreCmd, TExternalProg &PostCmd, int &Encrypt,
                          QPoint APos = QPoint(-1, -1));
