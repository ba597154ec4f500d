/*
 * Shows a modal dialog in which the user picks one string from a list. The constructor builds the
 * widgets once; Execute passes its arguments to Prepare, which replaces title, description and
 * items, and then blocks in exec() until a button or a double click ends it. The result is the
 * list's current row, so it is an index into the SList of that same call.
 */
#include "watchdog/SelectListItemDlg.h"

#include "core/text/Translate.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

TSelectListItemDialog::TSelectListItemDialog(QWidget *Parent) : TVxForm(Parent)
{
    setObjectName(QStringLiteral("SelectListItemDialog"));
    auto *main = new QVBoxLayout(this);
    lbDesc = new QLabel(this);
    lbDesc->setWordWrap(true);
    lbxStringList = new QListWidget(this);
    main->addWidget(lbDesc);
    main->addWidget(lbxStringList);
    auto *row = new QHBoxLayout;
    row->addStretch();
    OKBtn = new QPushButton(this);
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(this);
    row->addWidget(OKBtn);
    row->addWidget(CancelBtn);
    main->addLayout(row);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(lbxStringList, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    resize(420, 260);
    retranslate();
}

void TSelectListItemDialog::retranslate()
{
    OKBtn->setText(Tr("OK"));
    CancelBtn->setText(Tr("Cancel"));
}

void TSelectListItemDialog::Prepare(QPoint APos, const QString &Titel, const QString &Desc, const QStringList &SList)
{
    setWindowTitle(Titel.isEmpty() ? Tr("Select item from list") : Titel);
    lbDesc->setText(Desc);
    lbxStringList->clear();
    lbxStringList->addItems(SList);
    // With an empty list no row is current, so currentRow() is -1 and OK gives the same result as
    // Cancel.
    if (!SList.isEmpty())
        lbxStringList->setCurrentRow(0);
    // Placed at APos, inside the work area of that screen.
    if (QScreen *screen = QGuiApplication::screenAt(APos)) {
        const QRect area = screen->availableGeometry();
        QPoint p = APos;
        // The inner max keeps the upper bound from falling below the lower one when the dialog is
        // wider than the work area, as std::clamp requires. With an area from 0 to 1919 and a
        // width of 420, x ends at 1499 at most.
        p.setX(std::clamp(p.x(), area.left(), std::max(area.left(), area.right() - width())));
        p.setY(std::clamp(p.y(), area.top(), std::max(area.top(), area.bottom() - height())));
        move(p);
    }
}

int TSelectListItemDialog::Execute(QPoint APos, const QString &Titel, const QString &Desc, const QStringList &SList)
{
    Prepare(APos, Titel, Desc, SList);
    if (exec() != QDialog::Accepted)
        return -1;
    return lbxStringList->currentRow();
}
