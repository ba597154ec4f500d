// The quick navigation menu of the task window (pmHelper): one tree of all
// its places. Each item opens the page that holds a control and then
// focuses, ticks or clicks that control, as the user would by hand. It
// opens with F12 at the window's top right corner and as the window's own
// context menu (a right click on a free area of the window).
#pragma once

#include <QObject>
#include <QPoint>
#include <QString>

#include <functional>
#include <vector>

class QAction;
class QMenu;
class TBackupForm;

class TQuickNavigation : public QObject
{
    Q_OBJECT
public:
    // A child of Form, which it serves for its life.
    explicit TQuickNavigation(TBackupForm &Form);

    // The menu, its items named as their places ("phiRemove").
    QMenu *pmHelper;
    // The item called Name, nullptr when there is none.
    QAction *Item(const QString &Name) const;
    // Shows the items of the destination kind and opens the menu at Pos
    // (screen).
    void Popup(QPoint Pos);
    // The destination items of the kind: folder or FTP server.
    void ShowDestinationItems();
    void retranslate();

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    struct TText
    {
        QObject *Object; // QAction or QMenu
        const char *Text;
    };

    QMenu *SubMenu(QMenu *Parent, const char *Text);
    QAction *AddItem(QMenu *Menu, const char *Name, const char *Text, std::function<void()> Action);
    void Build();

    // The places of the items.
    void DirsPage();
    void SubDirSelection();
    void FileSelection();
    // False when the tab "Types" is hidden (a folder of single files).
    bool TypeSelection();
    void PredefinedLists();
    void SettingsPage();
    void OptionsPage();
    // Ticks a method radio button as a click on it would.
    void TickMethod(bool Zip, const std::function<void()> &Tick);

    TBackupForm &Form;
    std::vector<TText> FTexts;
};
