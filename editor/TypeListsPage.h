// The tool page "File types" of the task window: named type lists that
// take the type selection of a source folder and give it to others, kept in
// the program settings (the window's FilterLists) and in type-list files
// (".but").
#pragma once

#include "editor/EditorState.h"

#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QListWidget;
class TExtensionList;
class TKqButton;
class TSVGIconImageList;

// What the page asks of the task window.
struct TTypeListsPageSeams
{
    // The source folder selected in the folder list; nullptr for none.
    std::function<TExtensionList *()> SelectedDir;
    // The time filter a new list gets.
    std::function<TTimePeriod()> NewPeriod;
    // The folder the file dialogs start in.
    std::function<QString()> TaskFolder;
    // The open and save dialogs for type-list files: the chosen file, ""
    // when cancelled. Default: file dialogs.
    std::function<QString(const QString &Title, const QString &Dir)> OpenFileName;
    std::function<QString(const QString &Title, const QString &Dir, const QString &Name)> SaveFileName;
    // A list was applied to the selected folder (or "Apply" was pressed):
    // the task is marked changed and the folder's types are shown again.
    std::function<void()> Applied;
};

class TTypeListsPage : public QWidget
{
    Q_OBJECT
public:
    TTypeListsPage(TTypeLists &ALists, TSVGIconImageList *Glyphs, QWidget *Parent);

    TTypeListsPageSeams Seams;

    // FilterListe from the lists (after they were loaded), the chosen one
    // kept where it still exists.
    void ShowLists();
    // Shows the chosen list in TypenListe and FilterTyp.
    void FilterListeChange();
    // The list at Index takes the type selection of the selected folder.
    void UpdateTypeList(int Index);
    void retranslate();

    void NeuFilterBtnClick();
    void UpdateFilterBtnClick();
    void DelFilterClick();
    void UseFilterClick();
    void LoadFilterBtnClick();
    void SaveFilterBtnClick();

    QComboBox *FilterListe;
    QListWidget *TypenListe;
    QLabel *FilterTyp;
    TKqButton *NeuFilterBtn;
    TKqButton *UpdateFilterBtn;
    TKqButton *UseFilterBtn;
    TKqButton *DelFilterBtn;
    TKqButton *LoadFilterBtn;
    TKqButton *SaveFilterBtn;

private:
    void Build(TSVGIconImageList *Glyphs);
    int Chosen() const;
    void Choose(int Index);
    std::unique_ptr<TExtensionList> NewList() const;

    TTypeLists &Lists;
};
