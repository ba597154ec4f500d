// The read-only view of a monitor's selection rules.
#pragma once

#include "controls/VxForm.h"
#include "watchdog/MonTask.h"

#include <QStringList>

class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;

// The lines of the file filter list: "only :" or "all except :" and the
// masks, or the single line "All files".
QStringList FileFilterLines(const TTextFilter &Filter);

class TShowFilterDialog : public TVxForm
{
    Q_OBJECT

public:
    explicit TShowFilterDialog(QWidget *Parent = nullptr);
    // Fills the view from Filter without showing it.
    void Fill(const TMonFilter &Filter);
    // Fill, then shows the rules modally.
    void Execute(const TMonFilter &Filter);
    void retranslate() override;

    QGroupBox *gbDirs;
    QGroupBox *gbFiles;
    QLabel *laSubDirs;
    QListWidget *lbSubDirs;
    QLabel *laDirFilt;
    QListWidget *lbDirFilt;
    QLabel *laFileExt;
    QListWidget *lbFileExt;
    QLabel *laFileFilt;
    QListWidget *lbFileFilt;
    QLabel *laRegular;
    QPushButton *OKBtn;

private:
    bool FIncludeDirs = false;
    bool FIncludeExts = false;
};
