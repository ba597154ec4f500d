/*
 * Tests the helpers that forms share: opening help pages, storing and restoring window positions,
 * switching hints, and keeping histories, task lists and file filters. Several of them work on
 * process-wide state such as ProgramDir, TaskDir, the message handler and the handler for file
 * URLs. The fixtures therefore save or install these in SetUp and undo it in TearDown, so that
 * tests can run in any order. Help requests end in a recorder instead of a browser, and messages
 * in a list that the tests read. The moc include at the end is needed because a class with
 * Q_OBJECT is defined in this source file.
 */
#include "controls/VxFormUtils.h"

#include "controls/ComboBox.h"
#include "controls/HListBox.h"
#include "core/sys/InitProg.h"
#include "core/seams/MsgDialogs.h"

#include "tests/support/TestSupport.h"

#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// Takes the file URLs the desktop would open.
class TUrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> Urls;
public slots:
    // Found by its name at run time through setUrlHandler; renaming it breaks the help tests
    // without a compile error.
    void Open(const QUrl &Url) { Urls.append(Url); }
};

class VxHelpTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SavedDir = ProgramDir;
        // ProgramDir carries its trailing slash, so the help folder is expected directly below the
        // temporary folder, where Page() points.
        ProgramDir = Tmp.path() + QLatin1Char('/');
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &Recorder, "Open");
        SetMessageHandler(&Messages);
    }
    void TearDown() override
    {
        // Qt holds a plain pointer to Recorder, which is destroyed with the fixture soon after
        // this.
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        SetMessageHandler(nullptr);
        ProgramDir = SavedDir;
    }
    QString Page(const QString &Name) { return Tmp.path() + QStringLiteral("/help/") + Name; }
    QTemporaryDir Tmp;
    QString SavedDir;
    TUrlRecorder Recorder;
    THeadlessMessageHandler Messages;
};

TEST_F(VxHelpTest, NoHelpFolderIsReported)
{
    // The name is built even though neither the folder nor the page exists; it is ShowHelp that
    // finds this out and reports it.
    EXPECT_EQ(GetHelpFileName(), Page(QStringLiteral("index.html")));
    ShowHelp(QString());
    EXPECT_TRUE(Recorder.Urls.isEmpty());
    ASSERT_EQ(Messages.Records().size(), 1);
    EXPECT_EQ(Messages.Records()[0].Text, QStringLiteral("Help is not available on this system!"));
    EXPECT_EQ(Messages.Records()[0].Kind, mdtError);
}

TEST_F(VxHelpTest, TopicsOpenTheirPage)
{
    vxtest::WriteFile(Page(QStringLiteral("index.html")), "<html></html>");
    vxtest::WriteFile(Page(QStringLiteral("vx-log.html")), "<html></html>");
    // This file really exists, so the "../secret.html" case can fall back to the main page only
    // because it lies outside the help folder, not because it is missing.
    vxtest::WriteFile(Tmp.path() + QStringLiteral("/secret.html"), "<html></html>");
    const QUrl main = QUrl::fromLocalFile(Page(QStringLiteral("index.html")));
    QUrl logSave = QUrl::fromLocalFile(Page(QStringLiteral("vx-log.html")));
    logSave.setFragment(QStringLiteral("save"));
    QUrl mainLogs = main;
    mainLogs.setFragment(QStringLiteral("logs"));
    // A fallback drops the fragment together with the page: "vx-task.html#ftp" opens the plain
    // main page. "#logs" names no page, so it keeps its fragment on the main page.
    const struct {
        QString Topic;
        QUrl Url;
    } cases[] = {
        {"", main},
        {"vx-log.html", QUrl::fromLocalFile(Page("vx-log.html"))},
        {"vx-log.html#save", logSave},
        {"#logs", mainLogs},
        {"vx-task.html#ftp", main}, // a page that is not written (yet)
        {"../secret.html", main},   // never outside the help folder
        {"/etc/passwd", main},
    };
    for (const auto &c : cases) {
        Recorder.Urls.clear();
        ShowHelp(c.Topic);
        ASSERT_EQ(Recorder.Urls.size(), 1) << c.Topic.toStdString();
        EXPECT_EQ(Recorder.Urls[0], c.Url) << c.Topic.toStdString();
    }
    EXPECT_TRUE(Messages.Records().isEmpty());
}

class VxFormPosTest : public ::testing::Test
{
protected:
    QRect Area() const { return QGuiApplication::primaryScreen()->availableGeometry(); }
    int Dpi() const { return qRound(QGuiApplication::primaryScreen()->logicalDotsPerInch()); }
};

TEST_F(VxFormPosTest, StoredPositionIsKeptInsideTheWorkArea)
{
    // The expected numbers come from the primary screen's work area alone and would not hold with
    // a second screen beside it.
    ASSERT_EQ(QGuiApplication::screens().size(), 1);
    const QRect a = Area();
    QWidget form;
    form.resize(200, 100);

    TFormPos pos;
    pos.xprim = a.left() + 120;
    pos.yprim = a.top() + 80;
    pos.w = 300;
    pos.h = 150;
    pos.dpi = Dpi();
    RestoreFormPos(pos, &form);
    EXPECT_EQ(form.pos(), QPoint(a.left() + 120, a.top() + 80));
    EXPECT_EQ(form.size(), QSize(300, 150));
    EXPECT_EQ(pos.wdiff, 0);

    // Too wide and too high, left of and above the work area.
    pos = TFormPos{};
    // The size is limited first, to the work area less 50 in width and 100 in height, then the
    // position is moved to the 50 pixel margin. In an area of 800 by 600 at the origin this gives
    // 750 by 500 at (50, 50).
    pos.xprim = a.left() - 400;
    pos.yprim = a.top() - 10;
    pos.w = a.width();
    pos.h = a.height();
    pos.dpi = Dpi();
    RestoreFormPos(pos, &form);
    // The limited size is written back into pos as well as applied to the form.
    EXPECT_EQ(pos.w, a.width() - 50);
    EXPECT_EQ(pos.h, a.height() - 100);
    EXPECT_EQ(form.width(), a.width() - 50);
    EXPECT_EQ(form.x(), a.left() + 50);
    EXPECT_EQ(form.y(), a.top() + 50);

    // Beyond the right and bottom edges.
    pos = TFormPos{};
    pos.xprim = a.right() - 10;
    pos.yprim = a.bottom() - 10;
    pos.w = 200;
    pos.h = 100;
    pos.dpi = Dpi();
    RestoreFormPos(pos, &form);
    // Uses x() + width() because QRect::right() is one less. With an area 800 wide at 0, the
    // stored 789 becomes 800 - 200 - 50 = 550.
    EXPECT_EQ(form.x(), a.x() + a.width() - 200 - 50);
    EXPECT_EQ(form.y(), a.y() + a.height() - 100 - 50);
}

TEST_F(VxFormPosTest, SizeOfAnotherResolutionIsNotApplied)
{
    QWidget form;
    form.resize(220, 120);
    TFormPos pos;
    pos.xprim = Area().left() + 100;
    pos.yprim = Area().top() + 100;
    pos.w = 400;
    pos.h = 300;
    // A size stored at twice the resolution would be wrong in pixels here, so the form keeps its
    // 220 by 120 and pos takes over that size.
    pos.dpi = Dpi() * 2;
    RestoreFormPos(pos, &form);
    EXPECT_EQ(form.size(), QSize(220, 120));
    EXPECT_EQ(pos.w, 220);
    EXPECT_EQ(pos.h, 120);
    EXPECT_EQ(pos.wdiff, 0);
}

TEST_F(VxFormPosTest, OnlyAVisibleFormIsSaved)
{
    QWidget form;
    form.resize(250, 130);
    form.move(Area().left() + 60, Area().top() + 70);
    TFormPos pos;
    SaveFormPos(pos, &form);
    // Saving a hidden form leaves pos at its initial values.
    EXPECT_EQ(pos.w, 0);
    form.show();
    SaveFormPos(pos, &form);
    // The client area's place: restored as such, whatever the frame.
    EXPECT_EQ(pos.xprim, form.geometry().x());
    EXPECT_EQ(pos.yprim, form.geometry().y());
    EXPECT_EQ(pos.w, 250);
    EXPECT_EQ(pos.h, 130);
    EXPECT_EQ(pos.xmult, 0);

    // And back where it was.
    pos.dpi = Dpi();
    // A new form without a size of its own, so that the geometry compared below can come only from
    // pos.
    QWidget again;
    RestoreFormPos(pos, &again);
    again.show();
    EXPECT_EQ(again.geometry(), form.geometry());
    TFormPos next;
    next.dpi = Dpi();
    // A second round of saving: if one side used the frame's corner and the other the client
    // area's, the position would shift by the frame with each round.
    SaveFormPos(next, &again);
    EXPECT_EQ(next.xprim, pos.xprim) << "no creep by the frame";
    EXPECT_EQ(next.yprim, pos.yprim);
}

// Counts the tool-tip requests that reach it.
class THintCounter : public QLabel
{
public:
    int Hints = 0;
protected:
    bool event(QEvent *e) override
    {
        // Counts and then passes the event on, so the label still behaves as a normal one.
        if (e->type() == QEvent::ToolTip)
            ++Hints;
        return QLabel::event(e);
    }
};

TEST(VxFormUtils, HintsOfAllControlsOnAndOff)
{
    QWidget form;
    // A level in between, so that the label is a grandchild of the form and the switch has to
    // reach deeper than the direct children.
    auto *inner = new QWidget(&form);
    auto *label = new THintCounter;
    label->setParent(inner);
    label->setToolTip(QStringLiteral("hint"));
    auto ask = [label] {
        QHelpEvent e(QEvent::ToolTip, QPoint(1, 1), QPoint(1, 1));
        // sendEvent delivers at once and runs event filters first, so a request filtered out on
        // the way is not counted.
        QCoreApplication::sendEvent(label, &e);
    };
    ask();
    EXPECT_EQ(label->Hints, 1);
    SetShowHints(&form, false);
    ask();
    EXPECT_EQ(label->Hints, 1);
    SetShowHints(&form, true);
    ask();
    EXPECT_EQ(label->Hints, 2);
}

TEST(VxFormUtils, ScalingAndStyleColours)
{
    QWidget form;
    // 96 is the base resolution, so scaling it gives the screen's own: 96 * dpi / 96.
    EXPECT_EQ(ScaleToMonitor(96, &form),
              qRound(QGuiApplication::primaryScreen()->logicalDotsPerInch()));
    EXPECT_EQ(SelectStyleColor(1, 2), IsVclStyleActive() ? 2u : 1u);
}

TEST(VxFormUtils, EditsAndComboHistories)
{
    QWidget form;
    auto *edit = new QLineEdit(&form);
    edit->setText(QStringLiteral("%date%"));
    // With the text selected, a plain insert would replace "%date%"; appending must drop the
    // selection and leave the cursor at the end.
    edit->selectAll();
    AppendEditText(edit, QStringLiteral("-%time%"));
    EXPECT_EQ(edit->text(), QStringLiteral("%date%-%time%"));
    EXPECT_EQ(edit->cursorPosition(), edit->text().size());
    EXPECT_FALSE(edit->hasSelectedText());

    TComboBox box;
    box.SetDropDownCount(3);
    AddComboHistory(&box, QStringLiteral("/a"));
    // One entry is not enough for a list to drop down; the style changes with the second.
    EXPECT_EQ(box.Style(), csSimple);
    AddComboHistory(&box, QStringLiteral("/b"));
    EXPECT_EQ(box.Items(), (QStringList{"/b", "/a"}));
    EXPECT_EQ(box.Style(), csDropDown);
    box.setEditText(QStringLiteral("/a"));
    // "/a" is in the list already, so it moves to the front instead of being added twice, and the
    // edit text survives the reordering.
    UpdateComboHistory(&box);
    EXPECT_EQ(box.Items(), (QStringList{"/a", "/b"}));
    EXPECT_EQ(box.currentText(), QStringLiteral("/a"));
}

class VxTaskLists : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Saved = TaskDir;
        TaskDir = QStringLiteral("/home/anna/Tasks");
    }
    void TearDown() override { TaskDir = Saved; }
    static QStringList Texts(const TListItems &Items)
    {
        QStringList t;
        for (const TListItem &i : Items)
            t.append(i.Text);
        return t;
    }
    QString Saved;
};

TEST_F(VxTaskLists, RecentTasks)
{
    THistoryList history;
    history.AddString(QStringLiteral("/srv/other.buj"));
    history.AddString(QStringLiteral("/home/anna/Tasks/daily.buj"));
    QString name;
    AddRecentTask(history, QStringLiteral("/home/anna/Tasks/weekly.buj"), name);
    // Tasks inside TaskDir are known by their bare name, others by the full path.
    EXPECT_EQ(name, QStringLiteral("weekly.buj"));
    AddRecentTask(history, QStringLiteral("/srv/other.buj"), name);
    EXPECT_EQ(name, QStringLiteral("/srv/other.buj"));
    AddRecentTask(history, QStringLiteral("/home/anna/Tasks/daily.buj"), name);
    // Newest first. The full path of daily.buj that was there from the start counts as the same
    // task, so one entry remains, in the short form.
    EXPECT_EQ(history.Strings(), (QStringList{"daily.buj", "/srv/other.buj", "weekly.buj"}));

    // An entry that carries an object is left out of the history, and the previous contents are
    // replaced.
    const TListItems items = {{"a.buj", {}}, {"auto.buj", QVariant(3)}, {"b.buj", {}}};
    StringsToHistory(items, history);
    EXPECT_EQ(history.Strings(), (QStringList{"a.buj", "b.buj"}));
}

TEST_F(VxTaskLists, InsertingTaskNames)
{
    TListItems items = {{"a.buj", {}}, {"b.buj", {}}, {"c.buj", {}}, {"d.buj", {}}, {"e.buj", {}}};
    // -1 means the front: d.buj is found under its short name, moved there from index 3 and given
    // the object.
    InsertTaskName(items, QStringLiteral("/home/anna/Tasks/d.buj"), -1, QVariant(7));
    EXPECT_EQ(Texts(items), (QStringList{"d.buj", "a.buj", "b.buj", "c.buj", "e.buj"}));
    EXPECT_EQ(items[0].Object, QVariant(7));
    // c.buj is already listed at index 3; with an index other than -1 it neither moves nor takes
    // the object.
    InsertTaskName(items, QStringLiteral("/home/anna/Tasks/c.buj"), 5, QVariant(1));
    EXPECT_EQ(Texts(items), (QStringList{"d.buj", "a.buj", "b.buj", "c.buj", "e.buj"}));
    EXPECT_TRUE(items[3].Object.isNull());
    InsertTaskName(items, QStringLiteral("/srv/x.buj"), 2, QVariant());
    EXPECT_EQ(Texts(items), (QStringList{"d.buj", "a.buj", "/srv/x.buj", "b.buj", "c.buj", "e.buj"}));
    InsertTaskName(items, QStringLiteral("/home/anna/Tasks/new.buj"), -1, QVariant());
    EXPECT_EQ(items[0].Text, QStringLiteral("new.buj"));
    // An index beyond the end appends.
    InsertTaskName(items, QStringLiteral("/home/anna/Tasks/last.buj"), 99, QVariant());
    EXPECT_EQ(items.last().Text, QStringLiteral("last.buj"));
}

TEST(VxFormUtils, FileDialogFilters)
{
    QStringList items = {"old"};
    SetFileTypeItems(items, QStringLiteral("Task files|*.buj;*.bak|All files|*.*"));
    EXPECT_EQ(items, (QStringList{"Task files (*.buj *.bak)", "All files (*.*)"}));
    // A description that already names its pattern does not get it twice, and one without a
    // pattern gets "(*)".
    SetFileTypeItems(items, QStringLiteral("Logs (*.log)|*.log|Lonely"));
    EXPECT_EQ(items, (QStringList{"Logs (*.log)", "Lonely (*)"}));
    SetFileTypeItems(items, QString());
    EXPECT_TRUE(items.isEmpty());
}

} // namespace

#include "VxFormUtilsTest.moc"
