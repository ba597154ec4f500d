// The page "Task settings" of the task window: the backup method, the
// backup mode with its archive-bit boxes, compression, zip split size,
// encryption with its fixed password, and the options that copy more than
// the files. It shows and changes the settings of the window's task; which
// controls can be used comes from the rule of TaskOptionStates, never from
// the page itself.
#pragma once

#include "editor/TaskOptionStates.h"

#include <QPoint>
#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QRadioButton;
class QStackedWidget;
class TBuTask;
class TKqButton;
class TSVGIconImageList;

// What the page asks of the task window.
struct TMethodPageSeams
{
    // What is known of the destination and the sources now.
    std::function<TTaskOptionFacts()> Facts;
    // The method of the task against its source folders (shows its own
    // message); false sends the method back to its page's default.
    std::function<bool()> CheckMethod;
    // A setting changed: the task is marked changed.
    std::function<void()> Changed;
    // The rule's result was shown: the window adapts its own controls (zip
    // name, drive identifier).
    std::function<void(const TTaskOptionStates &States)> StatesShown;
};

class TMethodPage : public QWidget
{
    Q_OBJECT
public:
    TMethodPage(TBuTask &ATask, TSVGIconImageList *Glyphs, QWidget *Parent);

    TMethodPageSeams Seams;

    // The controls from the task (nothing marked changed). Options the rule
    // would drop are shown disabled but kept: a task opened and saved
    // unchanged keeps its file.
    void ShowTask();
    // Runs the rule and shows its result; with Apply the options that end
    // unusable are cleared in the task.
    void UpdateMethodControls(bool Apply = true);
    // The split size typed or chosen: "unlimited" (any case) or a size of
    // 64 KiB or more; anything else is refused and means unlimited.
    void SetZipSplitSize(const QString &Text);
    // The method DestMode was chosen (checked against the sources).
    void SetMethod(int DestMode);
    void retranslate();

    QGroupBox *gbDestMode;
    QRadioButton *rbSingle;
    QRadioButton *rbZip;
    QStackedWidget *pcMethod;
    QWidget *tsSingle;
    QWidget *tsZip;
    QLabel *lbRecommended;
    QLabel *laArchiveBit;
    QRadioButton *rbDrives;
    QRadioButton *rbOrigin;
    QRadioButton *rbOneDir;
    QRadioButton *rbRoot;
    QRadioButton *rbOneZip;
    QRadioButton *rbZipRoot;
    QRadioButton *rbZipDir;
    QRadioButton *rbZipOrg;

    QGroupBox *gbMode;
    QLabel *lbMode;
    QComboBox *BuModeCB;
    QCheckBox *UseArchivCB;
    QCheckBox *ResArchivCB;
    QCheckBox *cbArchFile;
    TKqButton *btnCompare;

    QGroupBox *gbProcess;
    QCheckBox *cbCompress;
    QCheckBox *cbZipCompress;
    TKqButton *TypBtn;
    QLabel *lbComp;
    QListWidget *NoCompList;
    QWidget *pnZip;
    QLabel *lbZipSize;
    QComboBox *cbZipSize;
    QWidget *pnCrypt;
    QCheckBox *cbEncrypt;
    QCheckBox *cbFixPwd;
    TKqButton *btnCryptPassword;
    QWidget *pnZipEnc;
    QLabel *lbKeyLength;
    QRadioButton *rbEnc128;
    QRadioButton *rbEnc256;
    QRadioButton *rbEncAuto;
    QCheckBox *cbEncNames;

    QGroupBox *gbOther;
    QCheckBox *cbCreationTime;
    QCheckBox *cbCopyPerms;
    QCheckBox *cbAltStreams;
    QCheckBox *cbCopySummary;
    QCheckBox *cbDelDir;
    QCheckBox *cbVerify;
    QCheckBox *cbUseVss;
    QCheckBox *cbSourceDelete;
    QLabel *paTaskLog;

private:
    void Build(TSVGIconImageList *Glyphs);
    void Connect();
    void Changed();
    QRadioButton *MethodButton(int DestMode) const;
    void UpdateMethodButtons();
    void pcMethodChange();
    void BuModeCBCloseUp(int Index);
    void cbEncryptClick();
    void cbFixPwdClick();
    void btnCryptPasswordClick();
    void TypBtnClick();
    void DstBtnClick();
    void cbSourceDeleteClick();
    void ShowNoCompList();
    // The fixed password typed again to confirm a change; false (with the
    // message for a wrong one) otherwise.
    bool ConfirmCryptPassword(const QString &Prompt);

    TBuTask &Task;
    bool FFilling = false;
};
