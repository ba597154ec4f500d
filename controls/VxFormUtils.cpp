// Help, window positions and the small window chores of the program-wide
// services.

#include "controls/VxFormUtils.h"

#include "controls/ComboBox.h"
#include "controls/ComboHistory.h"
#include "controls/HListBox.h"
#include "controls/WinUtils.h"
#include "core/sys/InitProg.h"
#include "core/seams/MsgDialogs.h"
#include "core/fs/PathUtils.h"
#include "core/text/Translate.h"

#include <QDesktopServices>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QUrl>
#include <QWidget>

#include <algorithm>

// ---- Help ------------------------------------------------------------------------

namespace {

// This name serves both as the text handed to Tr and, untranslated, as the fallback path in
// GetHelpFileName, so a new name has to match the catalogue and the folder on disk.
const char *const HelpMainPage = "help/index.html";

// A page name that stays inside the help folder.
bool IsHelpPageName(const QString &Name)
{
    if (Name.isEmpty() || IsAbsolutePath(Name) || Name.contains(QLatin1Char('\\')))
        return false;
    // Only a whole part equal to ".." is refused: "a..b.html" is one part and passes, while
    // "sub/../x.html" does not.
    const QStringList parts = Name.split(PathDelimiter);
    return !parts.contains(QStringLiteral(".."));
}

} // namespace

QString GetHelpFileName()
{
    // ProgramDir is joined without a delimiter, so it has to end with one. The fallback is
    // returned without a test for its existence; ShowHelp makes that test.
    const QString translated = ProgramDir + Tr(HelpMainPage);
    return QFileInfo::exists(translated) ? translated : ProgramDir + QLatin1String(HelpMainPage);
}

void ShowHelp(const QString &Topic)
{
    QString page = GetHelpFileName();
    QString fragment;
    // The first "#" splits the topic: "vx-options.html#save" gives the page "vx-options.html" and
    // the anchor "save". "#save" alone has an empty page name and goes to that anchor of the main
    // page.
    const qsizetype hash = Topic.indexOf(QLatin1Char('#'));
    const QString name = hash < 0 ? Topic : Topic.left(hash);
    const QString anchor = hash < 0 ? QString() : Topic.mid(hash + 1);
    if (name.isEmpty()) {
        fragment = anchor;
    } else if (IsHelpPageName(name)) {
        // Pages are looked up beside the main page that was found, so a translated help folder
        // serves its own pages. The anchor is taken over only together with its page; for a
        // missing page the main page opens at its top.
        const QString candidate = JoinPath(GetParentDir(page), name);
        if (QFileInfo(candidate).isFile()) {
            page = candidate;
            fragment = anchor;
        }
    }
    QUrl url = QUrl::fromLocalFile(page);
    if (!fragment.isEmpty())
        url.setFragment(fragment);
    // The file test comes first, so the desktop is not asked to open a page that does not exist.
    if (!QFileInfo(page).isFile() || !QDesktopServices::openUrl(url))
        ShowErrorMessage(Tr("Help is not available on this system!"));
}

// ---- Window positions ---------------------------------------------------------------

namespace {

bool SingleMonitor()
{
    return QGuiApplication::screens().size() <= 1;
}

int MonitorDpi(const QScreen *Screen)
{
    return Screen ? qRound(Screen->logicalDotsPerInch()) : 96;
}

} // namespace

void RestoreFormPos(TFormPos &Pos, QWidget *Form)
{
    // Pos is changed here as well as read: w and h are limited in place, while the stored point
    // stays as it is because x and y are copies.
    QScreen *screen = QGuiApplication::primaryScreen();
    int x = Pos.xprim, y = Pos.yprim;
    if (!SingleMonitor()) {
        x = Pos.xmult;
        y = Pos.ymult;
        // A point on no screen, as after a monitor was unplugged, leaves the primary screen
        // chosen; the limits below then pull the window into it.
        if (QScreen *holder = QGuiApplication::screenAt(QPoint(x, y)))
            screen = holder;
    }
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const int right = area.x() + area.width(), bottom = area.y() + area.height();
    // On a work area of 1920 by 1040, a width of 1900 becomes 1870 and a height of 1050 becomes
    // 940.
    if (Pos.w > area.width() - 100)
        Pos.w = area.width() - 50;
    if (Pos.h > area.height() - 100)
        Pos.h = area.height() - 100;
    // The right edge is handled before the left, so the left one wins when both are tight. With an
    // area from 0 to 1920, x = 100 and w = 1870, x becomes 0 here and 50 in the next step, and the
    // window ends exactly at 1920.
    if (right < x + Pos.w)
        x = right - Pos.w - 50;
    if (x <= area.left())
        x = area.left() + 50;
    if (bottom < y + Pos.h)
        y = bottom - Pos.h - 50;
    if (y <= area.top())
        y = area.top() + 50;
    // The client area's place, as stored: the frame's would move the window
    // by its frame at every start.
    if (MonitorDpi(screen) == Pos.dpi) {
        Form->setGeometry(x, y, Pos.w, Pos.h);
    } else {
        // A size stored at another resolution would not fit the scaled contents, so the form keeps
        // its own and only the place is applied.
        Form->setGeometry(x, y, Form->width(), Form->height());
        Pos.w = Form->width();
        Pos.h = Form->height();
    }
    // Qt holds setGeometry to the form's minimum and maximum size, so its width can differ from w;
    // after the other branch the difference is 0.
    Pos.wdiff = Form->width() - Pos.w;
}

void SaveFormPos(TFormPos &Pos, QWidget *Form)
{
    if (!Form->isVisible())
        return;
    // geometry() leaves out the frame, matching the setGeometry of RestoreFormPos; pos() would
    // include it. Only the pair of the present monitor set-up is written, the other keeps its
    // values.
    const QPoint client = Form->geometry().topLeft();
    if (SingleMonitor()) {
        Pos.xprim = client.x();
        Pos.yprim = client.y();
    } else {
        Pos.xmult = client.x();
        Pos.ymult = client.y();
    }
    Pos.w = Form->width();
    Pos.h = Form->height();
}

// ---- Hints, scaling, colours ----------------------------------------------------------

namespace {

// Swallows the tool-tip requests of the controls it is installed on.
class THintBlocker : public QObject
{
public:
    // True stops the event before it reaches the control; every other event passes.
    bool eventFilter(QObject *, QEvent *Event) override { return Event->type() == QEvent::ToolTip; }
};

// One shared object is needed because removeEventFilter must be given the same filter that was
// installed. Installing it again on a control does not stack it.
THintBlocker &HintBlocker()
{
    static THintBlocker blocker;
    return blocker;
}

} // namespace

void SetShowHints(QWidget *Control, bool Value)
{
    // findChildren returns descendants at every depth but not Control itself, hence the prepend.
    // Controls created later are not covered until the next call.
    QList<QWidget *> widgets = Control->findChildren<QWidget *>();
    widgets.prepend(Control);
    for (QWidget *w : widgets) {
        if (Value)
            w->removeEventFilter(&HintBlocker());
        else
            w->installEventFilter(&HintBlocker());
    }
}

int ScaleToMonitor(int Value, const QWidget *Form)
{
    return ScaleToFormDpi(Value, Form);
}

TColor SelectStyleColor(TColor NormalColor, TColor StyledColor)
{
    return IsVclStyleActive() ? StyledColor : NormalColor;
}

// ---- Edit fields and histories ----------------------------------------------------------

void AppendEditText(QLineEdit *Edit, const QString &Text)
{
    Edit->setText(Edit->text() + Text);
    Edit->setFocus();
    Edit->setCursorPosition(int(Edit->text().size()));
}

void AddComboHistory(TComboBox *Box, const QString &Text)
{
    InsertComboHistory(Box, Text);
}

void UpdateComboHistory(TComboBox *Box)
{
    InsertComboHistory(Box, Box->currentText());
}

void AddRecentTask(THistoryList &History, const QString &TaskFile, QString &Name)
{
    History.RemString(TaskFile);
    Name = MakeRelativePath(TaskDir, TaskFile);
    History.AddString(Name);
}

void StringsToHistory(const TListItems &Items, THistoryList &History)
{
    History.ClearAll();
    // The last item goes in first, so a, b, c are added as c, b, a.
    for (qsizetype i = Items.size() - 1; i >= 0; --i)
        if (Items[i].Object.isNull())
            History.AddString(Items[i].Text);
}

void InsertTaskName(TListItems &Items, const QString &TaskFile, int Index, const QVariant &Obj)
{
    const QString name = MakeRelativePath(TaskDir, TaskFile);
    qsizetype listed = -1;
    for (qsizetype i = 0; i < Items.size() && listed < 0; ++i)
        if (Items[i].Text == name)
            listed = i;
    if (listed < 0) {
        // Index is held to the list: -1 gives 0, and 9 in a list of three gives 3, which appends.
        Items.insert(std::clamp<qsizetype>(Index, 0, Items.size()), TListItem{name, Obj});
    } else if (Index < 0) {
        Items.removeAt(listed);
        Items.prepend(TListItem{name, Obj});
    }
}

void SetFileTypeItems(QStringList &Items, const QString &Filter)
{
    Items.clear();
    // Splitting an empty text still yields one empty part, which would become an entry without a
    // name.
    if (Filter.isEmpty())
        return;
    const QStringList parts = Filter.split(QLatin1Char('|'));
    // Each step takes a name and its masks; a last name without masks gets "*", so "All files"
    // becomes "All files (*)".
    for (qsizetype i = 0; i < parts.size(); i += 2) {
        const QString name = parts[i].trimmed();
        QStringList masks = i + 1 < parts.size() ? parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts) : QStringList();
        for (QString &m : masks)
            m = m.trimmed();
        // Masks made of blanks become empty only by the trimming above, after SkipEmptyParts has
        // done its work.
        masks.removeAll(QString());
        if (masks.isEmpty())
            masks.append(QStringLiteral("*"));
        // A name that shows its masks already keeps them (the dialog reads the
        // last parentheses).
        if (name.endsWith(QLatin1Char(')')) && name.contains(QLatin1Char('(')))
            Items.append(name);
        else
            Items.append(name + QStringLiteral(" (") + masks.join(QLatin1Char(' ')) + QLatin1Char(')'));
    }
}
