/*
 * Lets the user choose the subdirectories to back up, by tagging nodes in a tree or by applying
 * text patterns. ShowDirFilters sets ExtList, the list being edited, which is null when there is
 * none and must stay alive while the page uses it; the predefined patterns are in FMasks. Handlers
 * change ExtList or FMasks first and then report through the callbacks in Seams, so that these
 * find the new state. A tag set by hand discards the applied patterns, while applying or removing
 * patterns rebuilds the tree.
 */
#include "editor/SubDirsPage.h"

#include "controls/FileListDialogs.h"
#include "controls/InputTextDialog.h"
#include "controls/KqButtons.h"
#include "controls/SelectFromListDialog.h"
#include "controls/VxForm.h"
#include "controls/WinUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/settings/TextFilter.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/NameBytes.h"
#include "core/text/StringUtils.h"
#include "core/text/Translate.h"
#include "editor/DirTreeModel.h"
#include "editor/PageControls.h"
#include "engine/task/ExtensionList.h"

#include <QDir>
#include <QGroupBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QRadioButton>
#include <QTreeView>

namespace {

// The tree: a click on a node's image tags it, a click on its text or its
// expand button does not.
class TDirTreeView : public QTreeView
{
public:
    using QTreeView::QTreeView;
    // Receives the index whose image was hit. While it is empty, presses get only the normal tree
    // handling.
    std::function<void(const QModelIndex &)> IconClicked;

protected:
    void mousePressEvent(QMouseEvent *Event) override
    {
        // Looked up before the base handler runs, since that may expand, collapse or scroll the
        // tree and put another row under the mouse.
        const QModelIndex at = indexAt(Event->position().toPoint());
        QTreeView::mousePressEvent(Event);
        if (!at.isValid() || Event->button() != Qt::LeftButton || !IconClicked)
            return;
        // Fills the option much as a delegate would, so that the style can tell where the image is
        // drawn. An unset icon size falls back to 16 x 16. The expand button lies in the
        // indentation, outside visualRect.
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        option.rect = visualRect(at);
        option.features |= QStyleOptionViewItem::HasDecoration;
        option.decorationSize = iconSize().isValid() ? iconSize() : QSize(16, 16);
        option.icon = qvariant_cast<QIcon>(at.data(Qt::DecorationRole));
        option.text = at.data().toString();
        option.features |= QStyleOptionViewItem::HasDisplay;
        const QRect icon = style()->subElementRect(QStyle::SE_ItemViewItemDecoration, &option, this);
        if (icon.contains(Event->position().toPoint()))
            IconClicked(at);
    }
};

// Masks that cannot be used: regular expressions that do not compile.
QStringList InvalidMasks(const QStringList &Masks)
{
    QStringList invalid;
    TTextFilter filter(false, true);
    filter.SetMode(fmInclude);
    for (const QString &mask : Masks) {
        // Only a single leading '#' marks a regular expression to be tested: "#a(" is compiled as
        // "a(" and reported, while "tmp", "#" and "##x" are passed over.
        if (!mask.startsWith(QLatin1Char('#')) || mask.startsWith(QStringLiteral("##")) || mask.size() < 2)
            continue;
        filter.SetRegular(true);
        try {
            filter.SetFilter(mask.mid(1));
        } catch (const EFilterError &) {
            // The loop goes on after a failure, so one message can name every bad mask.
            invalid.append(mask);
        }
    }
    return invalid;
}

bool HasLineBreak(const QString &Text)
{
    return Text.contains(QLatin1Char('\n')) || Text.contains(QLatin1Char('\r'));
}

} // namespace

TSubDirsPage::TSubDirsPage(QStringList &Masks, TSVGIconImageList *Glyphs, QWidget *Parent)
    : QWidget(Parent), FMasks(Masks)
{
    // The widgets must exist before the default callbacks can run, as these use them for position
    // and title. Build itself ends by showing a null list, which calls none of the callbacks.
    Build(Glyphs);
    Seams.EditMasks = [this](QStringList &List, QString &Current) {
        return SelectFromList(GetScreenTopRightXY(EditDirFilterBtn, 20, 0), Tr("Patterns for directory selection"),
                              Tr("Text pattern:"), QString(), {soEdit, soOrder, soDelAll, soNoConfirm}, 0, tcNone,
                              QString(), List, Current);
    };
    Seams.EditMask = [this](QString &Mask) {
        return InputText(GetScreenTopLeft(EditDirFilterBtn), Tr("Directory filters"), gbDirFilter->title(), false,
                         Mask);
    };
    Seams.ShowFiles = [](const QString &Dir) { ShowDirectoryFiles(QString(), Dir); };
}

void TSubDirsPage::Build(TSVGIconImageList *Glyphs)
{
    auto *grid = new QGridLayout(this);
    rbIncludeDirs = NewRadio(this, "rbIncludeDirs");
    rbExcludeDirs = NewRadio(this, "rbExcludeDirs");
    auto *view = new TDirTreeView(this);
    DirTreeView = view;
    DirTreeView->setObjectName(QStringLiteral("DirTreeView"));
    Model = new TDirTreeModel(this);
    DirTreeView->setModel(Model);
    DirTreeView->setHeaderHidden(true);
    DirTreeView->setUniformRowHeights(true);
    DirTreeView->setContextMenuPolicy(Qt::CustomContextMenu);
    // Key presses reach eventFilter before the tree handles them, which lets Space and F11 get
    // their own meaning.
    DirTreeView->installEventFilter(this);
    view->IconClicked = [this](const QModelIndex &Index) { ToggleDirMark(Index); };

    gbDirFilter = new QGroupBox(this);
    gbDirFilter->setObjectName(QStringLiteral("gbDirFilter"));
    auto *filters = new QGridLayout(gbDirFilter);
    DirFilterList = new QListWidget(gbDirFilter);
    DirFilterList->setObjectName(QStringLiteral("DirFilterList"));
    DirFilterList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    EditDirFilterBtn = NewDialogButton(gbDirFilter, "EditDirFilterBtn", Glyphs, -1, 0);
    RemDirFilterBtn = NewDialogButton(gbDirFilter, "RemDirFilterBtn", Glyphs, -1, 0);
    ApplyDirFilterBtn = NewDialogButton(gbDirFilter, "ApplyDirFilterBtn", Glyphs, -1, 0);
    filters->addWidget(DirFilterList, 0, 0, 4, 1);
    filters->addWidget(EditDirFilterBtn, 0, 1);
    filters->addWidget(ApplyDirFilterBtn, 1, 1);
    filters->addWidget(RemDirFilterBtn, 2, 1);
    filters->setRowStretch(3, 1);

    auto *modes = new QHBoxLayout;
    modes->addWidget(rbIncludeDirs);
    modes->addWidget(rbExcludeDirs);
    modes->addStretch(1);
    grid->addLayout(modes, 0, 0, 1, 2);
    grid->addWidget(DirTreeView, 1, 0);
    grid->addWidget(gbDirFilter, 1, 1);
    grid->setColumnStretch(0, 3);
    grid->setColumnStretch(1, 2);

    for (QRadioButton *rb : {rbIncludeDirs, rbExcludeDirs})
        connect(rb, &QRadioButton::clicked, this, [this] { rbExcludeDirsClick(); });
    connect(EditDirFilterBtn, &QAbstractButton::clicked, this, [this] { EditDirFilterBtnClick(); });
    connect(ApplyDirFilterBtn, &QAbstractButton::clicked, this, [this] { ApplyDirFilterBtnClick(); });
    connect(RemDirFilterBtn, &QAbstractButton::clicked, this, [this] { RemDirFilterBtnClick(); });
    connect(DirFilterList, &QListWidget::itemDoubleClicked, this, [this] { DirFilterListDblClick(); });
    connect(DirTreeView, &QWidget::customContextMenuRequested, this, [this](QPoint At) {
        const QModelIndex index = DirTreeView->indexAt(At);
        if (!index.isValid())
            return;
        QMenu menu(this);
        // A plain index is enough here because the action runs while exec is still active; an
        // action kept for longer would need a persistent index.
        menu.addAction(Tr("Show files of subdirectory ..."), this, [this, index] {
            if (Seams.ShowFiles)
                Seams.ShowFiles(Model->NodePath(index));
        });
        if (Seams.MenuActions) {
            menu.addSeparator();
            // addActions does not take ownership, so these actions outlive the local menu.
            menu.addActions(Seams.MenuActions());
        }
        menu.exec(DirTreeView->viewport()->mapToGlobal(At));
    });
    // Starts without a list: the tree and the filter group are disabled and the mode buttons
    // hidden.
    ShowDirFilters(nullptr, false);
}

void TSubDirsPage::retranslate()
{
    rbIncludeDirs->setText(Tr("Tagged only"));
    rbIncludeDirs->setToolTip(Tr("Back up only the tagged subdirectories"));
    rbExcludeDirs->setText(Tr("All except tagged"));
    rbExcludeDirs->setToolTip(Tr("Back up all subdirectories except the tagged ones"));
    DirTreeView->setToolTip(Tr("Select subdirectories"));
    gbDirFilter->setTitle(Tr("Directory filters"));
    DirFilterList->setToolTip(Tr("Predefined filters for subdirectories"));
    EditDirFilterBtn->setText(Tr("Edit"));
    EditDirFilterBtn->setToolTip(Tr("Edit the predefined filters"));
    RemDirFilterBtn->setText(Tr("Remove"));
    RemDirFilterBtn->setToolTip(Tr("Remove selected filters"));
    ApplyDirFilterBtn->setText(Tr("Apply"));
    ApplyDirFilterBtn->setToolTip(Tr("Apply selected filters to subdirectories"));
}

bool TSubDirsPage::eventFilter(QObject *Object, QEvent *Event)
{
    if (Object == DirTreeView && Event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(Event);
        const QModelIndex current = DirTreeView->currentIndex();
        // Space is consumed even when no node is current, so the tree never sees it. With a
        // modifier held it goes on to the tree.
        if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) {
            if (current.isValid())
                ToggleDirMark(current);
            return true;
        }
        if (key->key() == Qt::Key_F11 && current.isValid()) {
            ShowTypedMessage(Tr("Select subdirectories") + QStringLiteral("\r\n") + Tr("Subdirectory") + QStringLiteral(": ")
                                 + current.data().toString() + QStringLiteral(" - ")
                                 + TDirTreeModel::MarkText(Model->Mark(current)),
                             mdtCustom);
            return true;
        }
    }
    return QWidget::eventFilter(Object, Event);
}

void TSubDirsPage::BuildDirTree()
{
    // The flag records tags changed by hand since the last build, so each build clears it.
    ExDirChanged = false;
    if (!ExtList) {
        ClearDirTree();
        return;
    }
    // A missing UseJunctions callback counts as false.
    Model->Build(ExtList->SPath, &ExtList->SubDirList, ExtList->SubDirMode != sdmNormal, ExtList->IncludeDirs,
                 Seams.UseJunctions && Seams.UseJunctions());
    DirTreeView->expand(Model->index(0, 0));
}

void TSubDirsPage::ClearDirTree()
{
    Model->Clear();
}

void TSubDirsPage::ToggleDirMark(const QModelIndex &Index)
{
    // The node becomes current even if it is locked and its mark stays as it is.
    if (Index.isValid())
        DirTreeView->setCurrentIndex(Index);
    if (!ExtList || !Index.isValid() || Model->NodeData(Index)->Locked)
        return;
    // The task file keeps one line per key: a stored line break would name
    // another folder.
    for (const QString &path : Model->PathsAddedByToggle(Index))
        if (HasLineBreak(path)) {
            // One such path refuses the whole toggle. The check comes before ToggleMark, so
            // nothing has to be undone.
            ShowErrorMessageAt(GetScreenTopLeft(DirTreeView),
                               SafeFormat(Tr("The directory name \"%s\" contains a line break, which a task file "
                                             "cannot store!"),
                                          {ShownText(path)}));
            return;
        }
    if (!Model->ToggleMark(Index))
        return;
    ExDirChanged = true;
    // Tags now differ from what the patterns gave, so the patterns are no longer remembered as
    // applied.
    ForgetDirMasks();
    if (Seams.EntryTextChanged)
        Seams.EntryTextChanged();
    if (Seams.Changed)
        Seams.Changed();
    // Without a NoAutoUpdate callback the rescan runs.
    if (Seams.Rescan && !(Seams.NoAutoUpdate && Seams.NoAutoUpdate()))
        Seams.Rescan(false);
    DirTreeView->scrollTo(Index);
}

void TSubDirsPage::ForgetDirMasks()
{
    if (!ExtList)
        return;
    // The applied patterns are recorded in both SubDirList and DirMask, and shown by the selection
    // in DirFilterList. All three are cleared together to stay in step; blocking the signals keeps
    // listeners from taking this for a user's selection.
    ExtList->SubDirList.ClearMasks();
    ExtList->DirMask.clear();
    const QSignalBlocker block(DirFilterList);
    DirFilterList->clearSelection();
}

void TSubDirsPage::rbExcludeDirsClick()
{
    // Serves both radio buttons. FFilling is set while ShowDirFilters fills the page, when a
    // change is not the user's.
    if (!ExtList || FFilling)
        return;
    if (ExtList->SubDirMode == sdmNormal) {
        // The two buttons exclude each other, so reading one is enough. The tree is built from
        // IncludeDirs and must be rebuilt after it changes.
        ExtList->IncludeDirs = rbIncludeDirs->isChecked();
        BuildDirTree();
    }
    if (Seams.EntryTextChanged)
        Seams.EntryTextChanged();
    if (Seams.Changed)
        Seams.Changed();
    if (Seams.Rescan)
        Seams.Rescan(true);
}

void TSubDirsPage::FillMaskList()
{
    // Row i of the list shows FMasks[i], which DirFilterListDblClick relies on. Refilling loses
    // the selection and the current row, so a caller that needs them must set them again.
    const QSignalBlocker block(DirFilterList);
    DirFilterList->clear();
    for (const QString &mask : FMasks)
        DirFilterList->addItem(mask);
}

void TSubDirsPage::ShowDirFilters(TExtensionList *List, bool Rebuild)
{
    FFilling = true;
    // Must be compared before ExtList is overwritten; it decides below whether the old tree has to
    // go.
    const bool other = List != ExtList;
    ExtList = List;
    FillMaskList();
    const bool normal = List && List->SubDirMode == sdmNormal;
    rbIncludeDirs->setVisible(normal);
    rbExcludeDirs->setVisible(normal);
    for (QWidget *w : std::initializer_list<QWidget *>{DirTreeView, gbDirFilter})
        w->setEnabled(List != nullptr);
    if (List) {
        (List->IncludeDirs ? rbIncludeDirs : rbExcludeDirs)->setChecked(true);
        // Masks no longer among the predefined ones are dropped.
        for (int i = int(List->DirMask.size()) - 1; i >= 0; --i) {
            // Running backwards keeps the remaining indexes valid after removeAt: with a, b, c and
            // b no longer predefined, index 1 is removed and a is still found at 0.
            const QList<QListWidgetItem *> found = DirFilterList->findItems(List->DirMask[i], Qt::MatchExactly);
            if (found.isEmpty())
                List->DirMask.removeAt(i);
            else
                found.first()->setSelected(true);
        }
        const bool exists = QDir(List->SPath).exists();
        // Applied before the tree is built, so that the build reads the list with its patterns in
        // effect.
        if (Seams.ApplyDirFilters)
            Seams.ApplyDirFilters(*List, true);
        // Only an existing directory is read. For the same list without Rebuild the tree stays as
        // it is, expanded nodes included.
        if (Rebuild && exists)
            BuildDirTree();
        else if (other)
            ClearDirTree();
    } else {
        ClearDirTree();
    }
    FFilling = false;
}

QStringList TSubDirsPage::ChosenMasks() const
{
    QStringList masks;
    for (int i = 0; i < DirFilterList->count(); ++i)
        if (DirFilterList->item(i)->isSelected())
            masks.append(DirFilterList->item(i)->text());
    // No selection means all patterns: with a, b, c in the list, selecting b gives b alone, and
    // selecting nothing gives a, b and c. Apply and Remove both follow this rule.
    if (masks.isEmpty())
        for (int i = 0; i < DirFilterList->count(); ++i)
            masks.append(DirFilterList->item(i)->text());
    return masks;
}

void TSubDirsPage::MasksChanged()
{
    if (Seams.EntryTextChanged)
        Seams.EntryTextChanged();
    // Unlike after a tag, Rescan is called in either case, and NoAutoUpdate only supplies its
    // argument.
    if (Seams.Rescan)
        Seams.Rescan(Seams.NoAutoUpdate && Seams.NoAutoUpdate());
    // Replaces the message that Apply and Remove show while they work.
    if (Seams.Status)
        Seams.Status(QString());
    if (Seams.Changed)
        Seams.Changed();
}

void TSubDirsPage::EditDirFilterBtnClick()
{
    // The dialog edits a copy, so cancelling or an illegal expression leaves FMasks unchanged.
    QStringList masks = FMasks;
    const QListWidgetItem *current = DirFilterList->currentItem();
    QString text = current ? current->text() : QString();
    if (!Seams.EditMasks || !Seams.EditMasks(masks, text))
        return;
    masks.removeAll(QString());
    const QStringList invalid = InvalidMasks(masks);
    // A single illegal expression rejects the whole edit, valid changes included.
    if (!invalid.isEmpty()) {
        ShowErrorMessageAt(GetScreenTopLeft(EditDirFilterBtn),
                           Tr("Illegal regular expression!") + QStringLiteral("\r\n") + invalid.join(QStringLiteral("\r\n")));
        return;
    }
    FMasks = masks;
    FillMaskList();
    // The text may have been changed or deleted in the dialog; then no row becomes current.
    const QList<QListWidgetItem *> found = DirFilterList->findItems(text, Qt::MatchExactly);
    if (!found.isEmpty())
        DirFilterList->setCurrentItem(found.first());
    if (Seams.Changed)
        Seams.Changed();
}

void TSubDirsPage::DirFilterListDblClick()
{
    const int row = DirFilterList->currentRow();
    if (row < 0 || row >= int(FMasks.size()))
        return;
    QString mask = FMasks[row];
    // An emptied pattern is treated like a cancelled input, so it cannot be used to delete a row.
    if (!Seams.EditMask || !Seams.EditMask(mask) || mask.isEmpty())
        return;
    if (!InvalidMasks({mask}).isEmpty()) {
        ShowErrorMessageAt(GetScreenTopLeft(EditDirFilterBtn), Tr("Illegal regular expression!") + QStringLiteral("\r\n") + mask);
        return;
    }
    // Replaced in place, so the row number still fits after the refill.
    FMasks[row] = mask;
    FillMaskList();
    DirFilterList->setCurrentRow(row);
    if (Seams.Changed)
        Seams.Changed();
}

void TSubDirsPage::ApplyDirFilterBtnClick()
{
    if (!ExtList || !Seams.ApplyDirFilters)
        return;
    if (Seams.Status)
        Seams.Status(Tr("Applying directory filters"));
    // The call with false has to come while DirMask still holds the old patterns, the call with
    // true after the new ones are stored. With a applied and b selected, the first call sees a and
    // the second sees b. The choice replaces DirMask and is not added to it.
    Seams.ApplyDirFilters(*ExtList, false);
    ExtList->DirMask = ChosenMasks();
    Seams.ApplyDirFilters(*ExtList, true);
    BuildDirTree();
    MasksChanged();
}

void TSubDirsPage::RemDirFilterBtnClick()
{
    if (!ExtList || !Seams.ApplyDirFilters)
        return;
    if (Seams.Status)
        Seams.Status(Tr("Applying directory filters"));
    Seams.ApplyDirFilters(*ExtList, false);
    // Removes patterns from those applied to this list; the predefined ones in FMasks stay. With a
    // and b applied and a selected, b remains applied.
    for (const QString &mask : ChosenMasks())
        ExtList->DirMask.removeAll(mask);
    // Makes the matching ApplyDirFilters call with true for the remaining patterns, selects them
    // again and rebuilds the tree if the directory exists.
    ShowDirFilters(ExtList, true);
    MasksChanged();
}
