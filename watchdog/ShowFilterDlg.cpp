/*
 * Displays the folder and file selection of a monitor in two group boxes, each with two labelled
 * lists that cannot be selected from. Fill copies the rules of a TMonFilter into the lists and
 * keeps its two include flags; retranslate turns those flags into the label texts. Execute is Fill
 * followed by a modal exec(), and nothing is written back to the filter.
 */
#include "watchdog/ShowFilterDlg.h"

#include "core/text/ExtSysUtils.h"
#include "core/text/Translate.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

QStringList FileFilterLines(const TTextFilter &Filter)
{
    QStringList lines;
    switch (Filter.Mode()) {
    case fmOff:
        return {Tr("All files")};
    case fmInclude:
        lines << Format(Tr("only %s"), {QStringLiteral(":")});
        break;
    case fmExclude:
        lines << Format(Tr("all except %s"), {QStringLiteral(":")});
        break;
    }
    // Split at the filter's own separator, so each mask gets a row below the heading line.
    lines << Filter.Filter().split(Filter.Separator());
    return lines;
}

TShowFilterDialog::TShowFilterDialog(QWidget *Parent) : TVxForm(Parent)
{
    setObjectName(QStringLiteral("ShowFilterDialog"));
    auto *main = new QVBoxLayout(this);
    // Builds one group box and stores the new widgets in the members passed by reference: labels
    // in row 0, their lists below them in row 1. The grid is returned so that the caller can add
    // further rows.
    const auto group = [this, main](QGroupBox *&Box, QLabel *&L1, QListWidget *&List1, QLabel *&L2,
                                    QListWidget *&List2) {
        Box = new QGroupBox(this);
        auto *grid = new QGridLayout(Box);
        L1 = new QLabel(Box);
        List1 = new QListWidget(Box);
        L2 = new QLabel(Box);
        List2 = new QListWidget(Box);
        for (QListWidget *l : {List1, List2}) {
            l->setSelectionMode(QAbstractItemView::NoSelection);
            l->setMinimumHeight(90);
        }
        grid->addWidget(L1, 0, 0);
        grid->addWidget(L2, 0, 1);
        grid->addWidget(List1, 1, 0);
        grid->addWidget(List2, 1, 1);
        main->addWidget(Box);
        return grid;
    };
    group(gbDirs, laSubDirs, lbSubDirs, laDirFilt, lbDirFilt);
    QGridLayout *files = group(gbFiles, laFileExt, lbFileExt, laFileFilt, lbFileFilt);
    laRegular = new QLabel(gbFiles);
    // Row 2 is the first one the lambda left free; column 1 puts the note under the file filter
    // list.
    files->addWidget(laRegular, 2, 1);
    auto *row = new QHBoxLayout;
    row->addStretch();
    OKBtn = new QPushButton(this);
    OKBtn->setDefault(true);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(OKBtn);
    main->addLayout(row);
    retranslate();
}

void TShowFilterDialog::retranslate()
{
    setWindowTitle(Tr("Selection for subdirectories and files"));
    gbDirs->setTitle(Tr("Monitor all subdirectories"));
    gbFiles->setTitle(Tr("Monitor all files"));
    laSubDirs->setText(FIncludeDirs ? Tr("included in this list") : Tr("not included in this list"));
    laDirFilt->setText(FIncludeDirs ? Tr("matching these filter conditions") : Tr("not matching these filter conditions"));
    laFileExt->setText(FIncludeExts ? Tr("matching these file types") : Tr("not matching these file types"));
    laFileFilt->setText(Tr("File filter"));
    laRegular->setText(Tr("Use filter as regular expression"));
    OKBtn->setText(Tr("Close"));
}

void TShowFilterDialog::Fill(const TMonFilter &Filter)
{
    // Kept as members because retranslate chooses the label texts by them, also when it is called
    // later without a filter at hand.
    FIncludeDirs = Filter.IncludeSubDirs;
    FIncludeExts = Filter.IncludeExts;
    lbSubDirs->clear();
    lbSubDirs->addItems(Filter.SubDirList.Items());
    lbDirFilt->clear();
    // A folder filter that is off leaves its list empty, while the file filter list then says "All
    // files". A filter text "a|b" gives two rows.
    if (Filter.SubDirFilter.Mode() != fmOff)
        lbDirFilt->addItems(Filter.SubDirFilter.Filter().split(QLatin1Char('|')));
    lbFileExt->clear();
    lbFileExt->addItems(Filter.ExtList.Items());
    laRegular->setVisible(Filter.FileFilter.Mode() != fmOff && Filter.FileFilter.Regular());
    lbFileFilt->clear();
    lbFileFilt->addItems(FileFilterLines(Filter.FileFilter));
    retranslate();
}

void TShowFilterDialog::Execute(const TMonFilter &Filter)
{
    Fill(Filter);
    exec();
}
