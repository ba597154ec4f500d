// The choice of one item of a list, here one source folder of a task.
#pragma once

#include "controls/VxForm.h"

#include <QPoint>
#include <QStringList>

class QLabel;
class QListWidget;
class QPushButton;

class TSelectListItemDialog : public TVxForm
{
    Q_OBJECT

public:
    explicit TSelectListItemDialog(QWidget *Parent = nullptr);
    // Fills the dialog; the first item is selected.
    void Prepare(QPoint APos, const QString &Titel, const QString &Desc, const QStringList &SList);
    // Prepare, then asks: the chosen index, or -1.
    int Execute(QPoint APos, const QString &Titel, const QString &Desc, const QStringList &SList);
    void retranslate() override;

    QLabel *lbDesc;
    QListWidget *lbxStringList;
    QPushButton *OKBtn;
    QPushButton *CancelBtn;
};
