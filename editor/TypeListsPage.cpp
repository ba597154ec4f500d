/*
 * Lets the user keep named file-type lists and exchange them with the selected directory or with
 * files. The combo box and Lists run in parallel: entry n of one belongs to element n of the
 * other, and every handler that adds or removes must change both. Chosen turns the current entry
 * into a checked index, and FilterListeChange redraws the view from it. The outside world is
 * reached through Seams, whose functions are tested before use because they may be unset.
 */
#include "editor/TypeListsPage.h"

#include "controls/KqButtons.h"
#include "controls/VxForm.h"
#include "controls/WinUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/text/Exceptions.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/StringUtils.h"
#include "core/text/Translate.h"
#include "editor/TypeListOps.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>

namespace {

const QString TypeListExt = QStringLiteral("but");

QString TypeListFilter()
{
    return Tr("Type lists") + QStringLiteral(" (*.") + TypeListExt + QStringLiteral(");;") + Tr("all")
        + QStringLiteral(" (*)");
}

QPoint BottomLeft(QWidget *W)
{
    return W->mapToGlobal(QPoint(0, W->height()));
}

} // namespace

// Leaves captions and entries empty: retranslate sets the texts and ShowLists fills the combo box.
// Only the two file dialogs get a default here, and an owner can replace them.
TTypeListsPage::TTypeListsPage(TTypeLists &ALists, TSVGIconImageList *Glyphs, QWidget *Parent)
    : QWidget(Parent), Lists(ALists)
{
    Build(Glyphs);
    Seams.OpenFileName = [this](const QString &Title, const QString &Dir) {
        return QFileDialog::getOpenFileName(this, Title, Dir, TypeListFilter(), nullptr,
                                            QFileDialog::DontUseNativeDialog);
    };
    Seams.SaveFileName = [this](const QString &Title, const QString &Dir, const QString &Name) {
        QFileDialog dialog(this, Title, Dir, TypeListFilter());
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // Added by Qt when the entered name has no extension; the proposed name is the bare list
        // name.
        dialog.setDefaultSuffix(TypeListExt);
        dialog.selectFile(Name);
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first()
                                                                                         : QString();
    };
}

void TTypeListsPage::Build(TSVGIconImageList *Glyphs)
{
    auto *grid = new QGridLayout(this);
    FilterListe = new QComboBox(this);
    FilterListe->setObjectName(QStringLiteral("FilterListe"));
    TypenListe = new QListWidget(this);
    TypenListe->setObjectName(QStringLiteral("TypenListe"));
    FilterTyp = new QLabel(this);
    FilterTyp->setObjectName(QStringLiteral("FilterTyp"));
    NeuFilterBtn = NewDialogButton(this, "NeuFilterBtn", Glyphs, -1, 0);
    UpdateFilterBtn = NewDialogButton(this, "UpdateFilterBtn", Glyphs, -1, 0);
    UseFilterBtn = NewDialogButton(this, "UseFilterBtn", Glyphs, -1, 0);
    DelFilterBtn = NewDialogButton(this, "DelFilterBtn", Glyphs, -1, 0);
    LoadFilterBtn = NewDialogButton(this, "LoadFilterBtn", Glyphs, -1, 0);
    SaveFilterBtn = NewDialogButton(this, "SaveFilterBtn", Glyphs, -1, 0);
    grid->addWidget(FilterListe, 0, 0, 1, 3);
    grid->addWidget(FilterTyp, 1, 0, 1, 3);
    grid->addWidget(TypenListe, 2, 0, 1, 3);
    grid->addWidget(NeuFilterBtn, 3, 0);
    grid->addWidget(UpdateFilterBtn, 3, 1);
    grid->addWidget(UseFilterBtn, 3, 2);
    grid->addWidget(DelFilterBtn, 4, 0);
    grid->addWidget(LoadFilterBtn, 4, 1);
    grid->addWidget(SaveFilterBtn, 4, 2);
    grid->setRowStretch(2, 1);
    connect(FilterListe, &QComboBox::currentIndexChanged, this, [this] { FilterListeChange(); });
    connect(NeuFilterBtn, &QAbstractButton::clicked, this, [this] { NeuFilterBtnClick(); });
    connect(UpdateFilterBtn, &QAbstractButton::clicked, this, [this] { UpdateFilterBtnClick(); });
    connect(UseFilterBtn, &QAbstractButton::clicked, this, [this] { UseFilterClick(); });
    connect(DelFilterBtn, &QAbstractButton::clicked, this, [this] { DelFilterClick(); });
    connect(LoadFilterBtn, &QAbstractButton::clicked, this, [this] { LoadFilterBtnClick(); });
    connect(SaveFilterBtn, &QAbstractButton::clicked, this, [this] { SaveFilterBtnClick(); });
}

void TTypeListsPage::retranslate()
{
    FilterListe->setToolTip(Tr("Preconfigured file type lists:"));
    TypenListe->setToolTip(Tr("Here you can store a selection of file types"));
    NeuFilterBtn->setText(Tr("New"));
    NeuFilterBtn->setToolTip(Tr("Create new file type list"));
    UpdateFilterBtn->setText(Tr("Update"));
    UpdateFilterBtn->setToolTip(Tr("Update file type list"));
    UseFilterBtn->setText(Tr("Apply"));
    UseFilterBtn->setToolTip(Tr("Apply file type list to selected directory"));
    DelFilterBtn->setText(Tr("Remove"));
    DelFilterBtn->setToolTip(Tr("Delete file type list"));
    LoadFilterBtn->setText(Tr("Load"));
    LoadFilterBtn->setToolTip(Tr("Load type list from file"));
    SaveFilterBtn->setText(Tr("Save"));
    SaveFilterBtn->setToolTip(Tr("Save type list to file"));
    FilterListeChange();
}

int TTypeListsPage::Chosen() const
{
    const int index = FilterListe->currentIndex();
    // -1 stands for no choice, also when the combo box points beyond Lists.
    return index >= 0 && index < int(Lists.size()) ? index : -1;
}

void TTypeListsPage::Choose(int Index)
{
    FilterListe->setCurrentIndex(Index);
    // setCurrentIndex signals only a changed index. The explicit call refreshes the view when the
    // entry was already current but its content is new.
    FilterListeChange();
}

std::unique_ptr<TExtensionList> TTypeListsPage::NewList() const
{
    // Without the seam the list gets a default-constructed period.
    return std::make_unique<TExtensionList>(Seams.NewPeriod ? Seams.NewPeriod() : TTimePeriod(), sdmNormal);
}

void TTypeListsPage::ShowLists()
{
    // Taken before clear() drops it, so that the choice survives by name even if its position has
    // changed.
    const QString chosen = FilterListe->currentText();
    // Clearing and refilling would otherwise signal changes midway, since Qt selects the first
    // item added to an empty combo box.
    const QSignalBlocker block(FilterListe);
    FilterListe->clear();
    for (const TTypeList &list : Lists)
        FilterListe->addItem(list.Name);
    // Matches the whole name including case, so Daily and daily are different lists. If the name
    // is gone, findText gives -1 and nothing is chosen.
    FilterListe->setCurrentIndex(FilterListe->findText(chosen, Qt::MatchFixedString | Qt::MatchCaseSensitive));
    FilterListeChange();
}

void TTypeListsPage::FilterListeChange()
{
    // Emptied before the index check, so that no old types stay visible when nothing is chosen.
    TypenListe->clear();
    FilterTyp->clear();
    const int index = Chosen();
    if (index < 0)
        return;
    const TExtensionList &list = *Lists[index].List;
    const bool exclude = list.InclMode == buExclude;
    for (const QString &type : (exclude ? list.Exclude : list.Include).Names())
        TypenListe->addItem(TypeCaption(type));
    FilterTyp->setText(exclude ? Tr("all except these file types") : Tr("only these file types"));
}

void TTypeListsPage::UpdateTypeList(int Index)
{
    TExtensionList *dir = Seams.SelectedDir ? Seams.SelectedDir() : nullptr;
    if (!dir || Index < 0 || Index >= int(Lists.size()))
        return;
    // Copies from the directory into the stored list; UseFilterClick goes the other way.
    Lists[Index].List->CopyFilter(*dir);
    Lists[Index].List->Reset();
    FilterListeChange();
}

void TTypeListsPage::NeuFilterBtnClick()
{
    // Looked up before asking for a name, as there is nothing to store without a selected
    // directory.
    TExtensionList *dir = Seams.SelectedDir ? Seams.SelectedDir() : nullptr;
    if (!dir)
        return;
    QString name;
    if (!InputTextLine(BottomLeft(NeuFilterBtn), window()->windowTitle(), Tr("Name of type list:"), name))
        return;
    name = name.trimmed();
    if (name.isEmpty())
        return;
    // Entering a known name updates that list without a further question. This comes before the
    // limit check because it adds no entry.
    const int existing = FilterListe->findText(name, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (existing >= 0) {
        Choose(existing);
        UpdateTypeList(existing);
        return;
    }
    if (int(Lists.size()) >= MaxTypeLists) {
        ShowErrorMessage(SafeFormat(Tr("No more than %u type lists can be kept."), {MaxTypeLists}));
        return;
    }
    auto list = NewList();
    list->CopyFilter(*dir);
    list->Reset();
    // Must precede addItem: on an empty combo box that call selects the new entry and signals at
    // once, and FilterListeChange then needs the matching element in Lists.
    Lists.push_back({name, std::move(list)});
    FilterListe->addItem(name);
    Choose(FilterListe->count() - 1);
}

// With no list chosen, updating turns into creating a new one.
void TTypeListsPage::UpdateFilterBtnClick()
{
    const int index = Chosen();
    if (index < 0)
        NeuFilterBtnClick();
    else
        UpdateTypeList(index);
}

void TTypeListsPage::DelFilterClick()
{
    const int index = Chosen();
    if (index >= 0
        && AskConfirmationAt(BottomLeft(DelFilterBtn),
                             SafeFormat(Tr("Delete file type list:\r\n\"%s\"?"), {Lists[index].Name}), mbYes)) {
        // Combo box and Lists disagree until removeItem below, so the signals of that step are
        // blocked and the view is redrawn at the end.
        Lists.erase(Lists.begin() + index);
        const QSignalBlocker block(FilterListe);
        FilterListe->removeItem(index);
        // The count is already reduced here. Of 3 entries, removing index 2 leaves count 2, so the
        // new last one, 1, is chosen; removing index 1 chooses 0. Removing index 0 of several, or
        // the sole entry, gives -1 and no choice.
        const bool wasLast = index == FilterListe->count();
        FilterListe->setCurrentIndex(wasLast ? FilterListe->count() - 1 : index - 1);
    }
    FilterListeChange();
}

void TTypeListsPage::UseFilterClick()
{
    TExtensionList *dir = Seams.SelectedDir ? Seams.SelectedDir() : nullptr;
    const int index = Chosen();
    if (dir && index >= 0) {
        dir->CopyFilter(*Lists[index].List);
        dir->Reset();
        // Set only when a list was really copied, whereas Applied below is called in either case.
        dir->DoUpdate = true;
    }
    if (Seams.Applied)
        Seams.Applied();
}

void TTypeListsPage::LoadFilterBtnClick()
{
    // A missing seam yields an empty name and is handled like a cancelled dialog.
    const QString file = Seams.OpenFileName
        ? Seams.OpenFileName(Tr("Load type list from file"), Seams.TaskFolder ? Seams.TaskFolder() : QString())
        : QString();
    if (file.isEmpty()) {
        FilterListeChange();
        return;
    }
    const TTypeListFile read = ReadTypeListFile(file);
    // The name is what marks a usable file: ReadTypeListFile returns it empty when the key is
    // absent, whatever else was read.
    if (read.Name.isEmpty()) {
        ShowErrorMessage(SafeFormat(Tr("\"%s\" holds no type list."), {file}));
        FilterListeChange();
        return;
    }
    // The name stored inside the file decides whether a list exists already; the file's own name
    // plays no part.
    const int existing = FilterListe->findText(read.Name, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (existing < 0) {
        if (int(Lists.size()) >= MaxTypeLists) {
            ShowErrorMessage(SafeFormat(Tr("No more than %u type lists can be kept."), {MaxTypeLists}));
            FilterListeChange();
            return;
        }
        auto list = NewList();
        // If the file holds no valid mode, the fresh list keeps the one it was created with.
        ApplyTypeListFile(read, *list);
        Lists.push_back({read.Name, std::move(list)});
        FilterListe->addItem(read.Name);
        Choose(FilterListe->count() - 1);
        return;
    }
    // Overwriting replaces only the types of the resulting mode; the stored list's other side
    // keeps its entries. Choose then redraws, even if this list was already shown.
    if (AskConfirmation(Tr("Overwrite existing type list?"))) {
        ApplyTypeListFile(read, *Lists[existing].List);
        Choose(existing);
        return;
    }
    FilterListeChange();
}

void TTypeListsPage::SaveFilterBtnClick()
{
    const int index = Chosen();
    if (index < 0 || !Seams.SaveFileName)
        return;
    const QString file = Seams.SaveFileName(Tr("Save type list to file"),
                                            Seams.TaskFolder ? Seams.TaskFolder() : QString(), Lists[index].Name);
    if (file.isEmpty())
        return;
    // Only EWriteError is turned into a message here; other exceptions pass on to the caller.
    try {
        WriteTypeListFile(file, Lists[index].Name, *Lists[index].List);
    } catch (const EWriteError &e) {
        ShowErrorMessage(e.Message());
    }
}
