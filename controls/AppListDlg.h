// The user's list of utility programs: a caption and a program path each,
// stored in a section of an INI file ("Count", "App00" = "caption|path" ...),
// shown as items at the end of a menu and edited with TAppListDialog.
#pragma once

#include "controls/KqButtons.h"
#include "controls/SvgIcons.h"
#include "controls/VxForm.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

class TMemIniFile;

struct TAppDesc
{
    QString Caption;
    QString AppPath;

    bool operator==(const TAppDesc &) const = default;
};

// A stored value "caption|path" split at its first "|"; without one the
// whole value is the caption and the path is empty.
TAppDesc ParseAppValue(const QString &Value);

class TAppList
{
public:
    TAppList() = default;
    TAppList(const TAppList &Other);
    TAppList &operator=(const TAppList &Other);
    ~TAppList();

    int AddApp(const QString &Desc, const QString &AppPath);
    int Count() const { return int(FItems.size()); }
    const TAppDesc &operator[](int Index) const { return FItems[size_t(Index)]; }
    TAppDesc &operator[](int Index) { return FItems[size_t(Index)]; }
    void Delete(int Index);
    void Exchange(int A, int B);
    void Clear() { FItems.clear(); }
    // The entries of another list, not its menu.
    void Assign(const TAppList &Other) { FItems = Other.FItems; }

    // Appends the entries of Section whose caption is not empty and whose
    // program exists; entries already in the list stay.
    void LoadFromIni(const TMemIniFile &Ini, const QString &Section);
    // The same from FileName; false when it does not exist.
    bool LoadFromIni(const QString &FileName, const QString &Section);
    // Count and one key per entry; keys a longer list left behind stay.
    void SaveToIni(TMemIniFile &Ini, const QString &Section) const;
    void SaveToIni(const QString &FileName, const QString &Section) const;

    // The menu whose end shows the entries (behind a separator when it has
    // items of its own); nullptr detaches.
    void SetMenu(QMenu *Value);
    QMenu *Menu() const { return FMenu; }
    // The entries' items made again from the list.
    void UpdateMenu();
    // A click on an entry's item: the item and the program path.
    std::function<void(QObject *Sender, const QString &AppPath)> OnAppMenuClick;

private:
    void RemoveMenuItems();
    void AddMenuItems();

    std::vector<TAppDesc> FItems;
    QPointer<QMenu> FMenu;
    int MenuSize = 0;
};

class TAppListDialog : public TVxForm
{
    Q_OBJECT
public:
    explicit TAppListDialog(QWidget *Parent = nullptr);

    // At APos with the title ATitle; new programs are looked for in
    // AppPath. OK copies the edited list into AList.
    bool Execute(QPoint APos, const QString &ATitle, const QString &AppPath, TAppList &AList);

    void retranslate() override;

    // Chooses a program file starting in Dir with File preset; "" when
    // cancelled. Default: a file dialog.
    std::function<QString(const QString &Dir, const QString &File)> SelectProgram;

    QListWidget *lbxStringList;
    QLabel *laAppPath;
    QLineEdit *edAppPath;
    QGroupBox *gbApp, *gbOrder;
    TKqButton *btnAdd, *btnDelete, *btnEdit, *btnRename, *UpBtn, *DownBtn, *OKBtn, *CancelBtn;
    TSVGIconImageList *imlGlyphs;
    QString ProgPath;
    TAppList AppList;

    void btnAddClick();
    void btnDeleteClick();
    void btnEditClick();
    void btnRenameClick();
    void MoveClick(bool Up);

private:
    void ShowList(int Index);
    QPoint AskPos(QWidget *Button) const;
    QString ChooseProgram(const QString &Dir, const QString &File);
    // The caption for the program FileName, proposed as Proposal; "" when
    // cancelled.
    bool AskCaption(QWidget *Button, const QString &FileName, QString &Caption);
};

// Edits AList in a dialog; true on OK.
bool EditAppList(QPoint APos, const QString &ATitle, const QString &AppPath, TAppList &AList);
