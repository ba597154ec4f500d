// The window of the device backup on the offscreen platform, with a
// stand-in phone: device facts and pictures, the folder tree and the files,
// the compression controls, the task's edit state, the list of types not to
// compress, the time slot box, the file list's order, the keyboard, the
// dark style and a second screen of another pixel density.
#include "devices/DeviceMainForm.h"

#include "controls/IndentedCombo.h"
#include "controls/ListSort.h"
#include "controls/StyleUtils.h"
#include "controls/SvgIcons.h"
#include "core/seams/MsgDialogs.h"
#include "core/settings/IniFileUtils.h"
#include "platform/FolderDevices.h"
#include "tests/support/TestSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDateEdit>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSet>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Runs Act on the modal window once it is shown.
void WhenShown(const std::function<void(QWidget *)> &Act)
{
    // The zero timer fires in the event loop of the dialog opened next, so the call belongs before
    // the one that opens the dialog, which blocks until the dialog closes. Act is copied into the
    // timer's lambda and outlives the caller's temporary. If no modal window is active when the
    // timer fires, Act is skipped without a word, so tests check something that Act sets.
    QTimer::singleShot(0, [Act] {
        if (QWidget *W = QApplication::activeModalWidget())
            Act(W);
    });
}

// Gives each test a temporary directory of its own, holding one phone as plain folders: "Phone" is
// the device, its subfolders "Card" and "Internal storage" are the storages, and device.ini holds
// the device facts. A test that wants other files or facts writes them before it selects the
// device.
class DeviceMainFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Root = Tmp.filePath(QStringLiteral("devices"));
        vxtest::WriteFile(Root + QStringLiteral("/Phone/Card/DCIM/IMG_1.JPG"), "jpeg");
        vxtest::WriteFile(Root + QStringLiteral("/Phone/Card/DCIM/song.mp3"), "mp3");
        vxtest::WriteFile(Root + QStringLiteral("/Phone/Card/DCIM/notes.txt"), "text");
        vxtest::WriteFile(Root + QStringLiteral("/Phone/Internal storage/Music/a.mp3"), "a");
        // The facts most tests start from: a phone running on its battery at 60 %.
        Ini(QStringLiteral("PowerSource=0\nPowerLevel=60\nManufacturer=Voskara Labs\nFirmware=2.1\nType=3\n"));
        SetPortableDeviceBackend(std::make_shared<TFolderDeviceBackend>(Root));
    }
    // The backend is set for the whole process and points into Tmp, so it is taken away here,
    // before the members are destroyed and the directory is deleted.
    void TearDown() override { SetPortableDeviceBackend(nullptr); }

    // Writes device.ini anew as a whole; nothing of an earlier call stays. DeviceSection has to
    // end with a line break, otherwise "[Failures]" would be glued to its last value. Without
    // Failures that section is left empty.
    void Ini(const QString &DeviceSection, const QString &Failures = QString())
    {
        vxtest::WriteFile(Root + QStringLiteral("/Phone/device.ini"),
                          (QStringLiteral("[Device]\n") + DeviceSection + QStringLiteral("[Failures]\n") + Failures)
                              .toUtf8());
    }

    // Builds a window on the test's directory and fills its device list, but selects no device
    // itself. Two windows made in one test share the same settings file.
    std::unique_ptr<TDeviceMainForm> Form()
    {
        auto form = std::make_unique<TDeviceMainForm>(Tmp.path(), Tmp.path(), Tmp.filePath(QStringLiteral("Moblorix.ini")));
        form->LoadDeviceList(QString());
        return form;
    }

    // Deletes its directory when the fixture is destroyed, so it must live as long as a window or
    // the backend uses paths below it.
    QTemporaryDir Tmp;
    QString Root;
};

TEST_F(DeviceMainFormTest, DeviceShowsItsFactsBatteryStoragesAndFiles)
{
    auto form = Form();
    // Stops the test here if the list is empty, as row 0 is selected next.
    ASSERT_EQ(form->lbDevices->count(), 1);
    form->SelectDevice(0);
    EXPECT_EQ(form->gbDevice->title(), QStringLiteral("Phone"));
    EXPECT_EQ(form->laPower->text(), QStringLiteral("Battery (60%)"));
    // 60 % on battery: the three-quarter picture.
    EXPECT_FALSE(form->imgBattery->isHidden());
    // The object name tells which picture was chosen; the pixmap alone would not show it.
    EXPECT_EQ(form->imgBattery->objectName(), QStringLiteral("battery-75"));
    EXPECT_FALSE(form->imgBattery->pixmap().isNull());
    EXPECT_TRUE(form->imgWarning->isHidden());

    // The device with its storages, both selected as a click selects them.
    ASSERT_EQ(form->tvObjects->topLevelItemCount(), 1);
    QTreeWidgetItem *device = form->tvObjects->topLevelItem(0);
    // Both children are read below without a null check, so their number must be right first. The
    // two are the storages.
    ASSERT_EQ(device->childCount(), 2);
    EXPECT_EQ(device->child(0)->text(0), QStringLiteral("Card"));
    EXPECT_TRUE(device->child(0)->isSelected());
    EXPECT_TRUE(device->child(1)->isSelected());

    // The files of DCIM, each with the picture of its type.
    const TPortableDeviceContent &content = *form->Main.Device()->Content();
    // The path begins with the storage, not with the device, and is turned into the index that
    // ShowFiles works with.
    form->ShowFiles(content.GetObjectIndexByPath(QStringLiteral("Card/DCIM")));
    // The loops below read three rows by number, so the count has to hold first.
    ASSERT_EQ(form->lvFiles->topLevelItemCount(), 3);
    QStringList names;
    for (int i = 0; i < 3; ++i) {
        names.append(form->lvFiles->topLevelItem(i)->text(0));
        EXPECT_FALSE(form->lvFiles->topLevelItem(i)->icon(0).isNull()) << names.last().toStdString();
    }
    // The files come by name, not in the order SetUp wrote them (song.mp3 before notes.txt).
    EXPECT_EQ(names, (QStringList{"IMG_1.JPG", "notes.txt", "song.mp3"}));
    // Dates and sizes fit their columns.
    for (int i = 0; i < 3; ++i)
        for (int column : {fcDate, fcSize})
            EXPECT_LT(form->lvFiles->fontMetrics().horizontalAdvance(form->lvFiles->topLevelItem(i)->text(column)),
                      form->lvFiles->header()->sectionSize(column))
                << form->lvFiles->topLevelItem(i)->text(column).toStdString();
}

TEST_F(DeviceMainFormTest, ExternalPowerHidesTheBatteryAndAFailingFolderShowsTheWarning)
{
    // Replaces the file of SetUp before the device is read. The failure entry names a folder by
    // the same storage-first path as GetObjectIndexByPath takes.
    Ini(QStringLiteral("PowerSource=1\nPowerLevel=100\n"), QStringLiteral("List=Card/DCIM\n"));
    auto form = Form();
    form->SelectDevice(0);
    EXPECT_TRUE(form->imgBattery->isHidden());
    EXPECT_FALSE(form->imgWarning->isHidden());
    EXPECT_FALSE(form->imgWarning->pixmap().isNull());
    const QString log = form->meProgress->toPlainText();
    // One failing folder makes one "Object" line, so the error is neither lost nor told twice.
    EXPECT_EQ(log.count(QStringLiteral("Object \"")), 1) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("* Errors occurred when reading the directory structure:")));
    // The storages are still there.
    EXPECT_EQ(form->tvObjects->topLevelItem(0)->childCount(), 2);
}

// Reading a device counts its objects in one log line, replaced as it
// grows; the view may skip counts on the way but ends with the log's lines,
// the final count before the lines after it.
TEST_F(DeviceMainFormTest, ObjectCountOfTheLogViewEndsWithTheFinalCount)
{
    // So many files make the count change often while the device is read, which gives the view a
    // chance to skip counts.
    for (int i = 0; i < 2000; ++i)
        vxtest::WriteFile(Root + QStringLiteral("/Phone/Card/Many/f%1.txt").arg(i), "x");
    auto form = Form();
    form->SelectDevice(0);
    const QString view = form->meProgress->toPlainText();
    // Compares the whole text, so a stale count or a lost line in the view shows up against the
    // log.
    EXPECT_EQ(view, form->Main.Log.join(QLatin1Char('\n')));
    // The final number covers these 2000 files and what SetUp laid out, so a change to SetUp's
    // files changes it too. The line break in the expected text proves that another line follows
    // the count.
    EXPECT_TRUE(view.contains(QStringLiteral("    2010 objects found\n"))) << view.toStdString();
    EXPECT_EQ(view.count(QStringLiteral("objects found")), 1) << view.toStdString();
}

TEST_F(DeviceMainFormTest, CompressionControlsFollowCompressFiles)
{
    auto form = Form();
    // isVisible() is false for the children of a hidden window: without this the first loop would
    // fail and the second would pass whatever the form does.
    form->show();
    form->cbComp->setChecked(true);
    // Ticked so that its clearing further down can be seen.
    form->cbZipComp->setChecked(true);
    // The casts give the list one element type; a braced list of different widget classes would
    // not compile.
    for (QWidget *w : {static_cast<QWidget *>(form->cbZipComp), static_cast<QWidget *>(form->NoCompList),
                       static_cast<QWidget *>(form->bbNoComp), static_cast<QWidget *>(form->laNoComp)})
        EXPECT_TRUE(w->isVisible());
    // Switching compression off does two things to the zip box: it is hidden and its tick is
    // removed, so a hidden option cannot stay on.
    form->cbComp->setChecked(false);
    EXPECT_FALSE(form->cbZipComp->isChecked());
    for (QWidget *w : {static_cast<QWidget *>(form->cbZipComp), static_cast<QWidget *>(form->NoCompList),
                       static_cast<QWidget *>(form->bbNoComp), static_cast<QWidget *>(form->laNoComp)})
        EXPECT_FALSE(w->isVisible());
    form->hide();
}

TEST_F(DeviceMainFormTest, SavedTaskOpensSavedAndAChangeEnablesSave)
{
    auto form = Form();
    form->SelectDevice(0);
    const QString task = Tmp.filePath(QStringLiteral("Phone.mxj"));
    ASSERT_TRUE(form->SaveTask(task));
    EXPECT_EQ(form->EditStatus(), TEditStatus::esSaved);

    // A second window takes its state from the task file, so what it shows has really been stored.
    // The first window stays alive beside it.
    auto other = Form();
    ASSERT_TRUE(other->OpenTask(task));
    EXPECT_EQ(other->EditStatus(), TEditStatus::esSaved);
    EXPECT_FALSE(other->bbSave->isEnabled());
    EXPECT_TRUE(other->bbShortcut->isEnabled());
    // The two storages that were selected on choosing the device come back from the task.
    EXPECT_EQ(other->tvObjects->selectedItems().size(), 2);
    EXPECT_TRUE(other->windowTitle().endsWith(QStringLiteral(" [") + task + QLatin1Char(']')))
        << other->windowTitle().toStdString();
    // A check box signals only a real change, so this step relies on the task having been saved
    // with compression off. Had it been on, the edit state would stay esSaved.
    other->cbComp->setChecked(true);
    EXPECT_EQ(other->EditStatus(), TEditStatus::esChanged);
    EXPECT_TRUE(other->bbSave->isEnabled());
}

TEST_F(DeviceMainFormTest, TypesNotToCompressAreChosenFromTheirList)
{
    auto form = Form();
    form->cbComp->setChecked(true);
    // The list is chosen through its dialog only.
    EXPECT_TRUE(form->NoCompList->isReadOnly());
    // Queued before NoCompClick, because that call returns only after the dialog has closed. The
    // items go in as zip, jpg and come back as jpg,zip, which shows the sorting.
    WhenShown([](QWidget *W) {
        if (auto *list = W->findChild<QListWidget *>()) {
            list->clear();
            list->addItems({QStringLiteral("zip"), QStringLiteral("jpg")});
        }
        // Called by name, since W is known here as a plain QWidget without accept(). Without
        // closing the dialog, NoCompClick would not return.
        QMetaObject::invokeMethod(W, "accept");
    });
    form->NoCompClick();
    EXPECT_EQ(form->NoCompList->text(), QStringLiteral("jpg,zip"));
    // Cancel keeps the list; OK takes the dialog's list, lower case and sorted.
    QString title;
    // Stays -1 if the action did not run or found no list, which the check for 2 then tells.
    int shown = -1;
    // Capturing by reference works because the action runs inside the NoCompClick below, while
    // both variables are still alive.
    WhenShown([&](QWidget *W) {
        title = W->windowTitle();
        if (auto *list = W->findChild<QListWidget *>())
            shown = list->count();
        QMetaObject::invokeMethod(W, "reject");
    });
    form->NoCompClick();
    EXPECT_EQ(title, QStringLiteral("File types not to compress"));
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(form->NoCompList->text(), QStringLiteral("jpg,zip"));

    // MKV is added at the end in upper case and has to come out as mkv between jpg and zip.
    WhenShown([](QWidget *W) {
        if (auto *list = W->findChild<QListWidget *>())
            list->addItem(QStringLiteral("MKV"));
        QMetaObject::invokeMethod(W, "accept");
    });
    form->NoCompClick();
    EXPECT_EQ(form->NoCompList->text(), QStringLiteral("jpg,mkv,zip"));

    // An empty entry stands for names without extension: shown as "<none>",
    // kept and stored as its marker, and shown so in the dialog again.
    WhenShown([](QWidget *W) {
        if (auto *list = W->findChild<QListWidget *>())
            list->addItem(QString());
        QMetaObject::invokeMethod(W, "accept");
    });
    form->NoCompClick();
    EXPECT_EQ(form->NoCompList->text(), QStringLiteral("<none>,jpg,mkv,zip"));
    EXPECT_EQ(form->Main.Settings.NoCompTypes,
              (QStringList{QStringLiteral("<ohne>"), QStringLiteral("jpg"), QStringLiteral("mkv"), QStringLiteral("zip")}));
    QStringList again;
    WhenShown([&again](QWidget *W) {
        if (auto *list = W->findChild<QListWidget *>())
            for (int i = 0; i < list->count(); ++i)
                again.append(list->item(i)->text());
        QMetaObject::invokeMethod(W, "reject");
    });
    form->NoCompClick();
    EXPECT_TRUE(again.contains(QStringLiteral("<none>"))) << again.join(',').toStdString();
    form->SelectDevice(0);
    const QString task = Tmp.filePath(QStringLiteral("Types.mxj"));
    ASSERT_TRUE(form->SaveTask(task));
    // Reads the task file directly rather than through a window, to see the stored marker itself
    // and not the text shown for it.
    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(task);
    EXPECT_EQ(ini.ReadString(QStringLiteral("Config"), QStringLiteral("NoCompTypes"), QString()),
              QStringLiteral("<ohne>,jpg,mkv,zip"));
}

TEST_F(DeviceMainFormTest, DarkStyleDrawsTheWindowDarkWithItsPictures)
{
    // The name says which style SwitchStyle(true) takes, so it is set first.
    SetDarkStyleName(DefaultDarkStyleName);
    SwitchStyle(true);
    auto form = Form();
    form->SelectDevice(0);
    // The style belongs to the application, not to this window. The results are therefore
    // collected while it is dark and checked after switching back, so that later tests run in the
    // light style.
    const bool dark = form->palette().color(QPalette::Window).lightness() < 128;
    const bool battery = !form->imgBattery->pixmap().isNull();
    // grab() paints the window into a picture although it is not shown, so the drawing code runs
    // in the dark style too.
    const QImage picture = form->grab().toImage();
    SwitchStyle(false);
    EXPECT_TRUE(dark);
    EXPECT_TRUE(battery);
    EXPECT_FALSE(picture.isNull());
    EXPECT_GE(QApplication::palette().color(QPalette::Window).lightness(), 128);
}

TEST_F(DeviceMainFormTest, TimeSlotShowsTheFieldsOfItsModeAndKeepsTheDatesInOrder)
{
    auto form = Form();
    form->show();
    // The box draws its items itself, each after a blank.
    EXPECT_EQ(form->cbTimeSlot->itemText(3), QStringLiteral("Time period"));
    // One row for each mode of the box, with the fields it shows. Mode 3 is the period with both
    // dates; modes 5 and 6 show the same field, the days.
    const struct
    {
        int Mode;
        bool From, Time, To, Days;
    } modes[] = {{0, false, false, false, false}, {1, true, false, false, false}, {2, false, false, true, false},
                 {3, true, false, true, false},   {4, false, true, false, false}, {5, false, false, false, true},
                 {6, false, false, false, true}};
    for (const auto &m : modes) {
        SCOPED_TRACE(m.Mode);
        form->cbTimeSlot->setCurrentIndex(m.Mode);
        EXPECT_EQ(form->cbTimeSlot->ShownText(), QLatin1Char(' ') + form->cbTimeSlot->currentText());
        EXPECT_EQ(form->FromDate->isVisible(), m.From);
        EXPECT_EQ(form->FromTime->isVisible(), m.Time);
        EXPECT_EQ(form->ToDate->isVisible(), m.To);
        EXPECT_EQ(form->reDays->isVisible(), m.Days);
        // This label serves both the date and the time field: in mode 4 it is visible although
        // FromDate is hidden.
        EXPECT_EQ(form->laFrom->isVisible(), m.From || m.Time);
        EXPECT_EQ(form->laTo->isVisible(), m.To);
    }
    EXPECT_EQ(form->FromTime->displayFormat(), QStringLiteral("HH:mm"));

    // A from date after the to date moves the to date to the day after it;
    // a to date before the from date moves the from date to it.
    form->cbTimeSlot->setCurrentIndex(3);
    // From is set before To, so that whatever dates the form opened with, the pair ends as 10
    // January and 1 February.
    form->FromDate->setDate(QDate(2026, 1, 10));
    form->ToDate->setDate(QDate(2026, 2, 1));
    // 5 March lies after 1 February, so the to date becomes 6 March. The other way round there is
    // no extra day: a to date of 2 January pulls the from date to 2 January itself.
    form->FromDate->setDate(QDate(2026, 3, 5));
    EXPECT_EQ(form->ToDate->date(), QDate(2026, 3, 6));
    form->ToDate->setDate(QDate(2026, 1, 2));
    EXPECT_EQ(form->FromDate->date(), QDate(2026, 1, 2));
    form->hide();
}

TEST_F(DeviceMainFormTest, FileListSortsByTheClickedColumnNamesFirstAToZDatesAndSizesLargestFirst)
{
    const QString dir = Root + QStringLiteral("/Phone/Card/Sort/");
    // Sizes and times are chosen so that the orders differ: by name A, b, c; by size from the
    // largest A (30), c (20), b (10); by date from the latest b, c, A.
    const struct
    {
        const char *Name;
        int Size;
        qint64 Time;
    } files[] = {{"b.txt", 10, 1700000300}, {"A.txt", 30, 1700000100}, {"c.txt", 20, 1700000200}};
    for (const auto &f : files) {
        vxtest::WriteFile(dir + QLatin1String(f.Name), QByteArray(f.Size, 'x'));
        // The time is set after the content, since writing would set it to the present again, and
        // setFileTime needs an open file.
        QFile file(dir + QLatin1String(f.Name));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::fromSecsSinceEpoch(f.Time), QFileDevice::FileModificationTime));
    }
    auto form = Form();
    // The header must be laid out on a shown window for the clicks below to hit its sections.
    form->show();
    form->SelectDevice(0);
    const auto names = [&] {
        QStringList list;
        for (int i = 0; i < form->lvFiles->topLevelItemCount(); ++i)
            list.append(form->lvFiles->topLevelItem(i)->text(0));
        return list.join(QLatin1Char(','));
    };
    // Puts the sorted column and its direction into one short text: "2v" is the size column,
    // descending, and "0^" the name column, ascending.
    const auto mark = [&] {
        const QHeaderView *h = form->lvFiles->header();
        return QStringLiteral("%1%2").arg(h->sortIndicatorSection()).arg(
            h->sortIndicatorOrder() == Qt::DescendingOrder ? QLatin1Char('v') : QLatin1Char('^'));
    };
    form->ShowFiles(form->Main.Device()->Content()->GetObjectIndexByPath(QStringLiteral("Card/Sort")));
    EXPECT_EQ(names(), QStringLiteral("A.txt,b.txt,c.txt"));
    EXPECT_EQ(mark(), QStringLiteral("0^"));
    // Clicks on the headers, one after the other: the order and the mark.
    const struct
    {
        int Column;
        const char *Names, *Mark;
    } clicks[] = {{fcSize, "A.txt,c.txt,b.txt", "2v"}, {fcSize, "b.txt,c.txt,A.txt", "2^"},
                  {fcDate, "b.txt,c.txt,A.txt", "1v"}, {fcDate, "A.txt,c.txt,b.txt", "1^"},
                  {fcName, "A.txt,b.txt,c.txt", "0^"}, {fcName, "c.txt,b.txt,A.txt", "0v"}};
    // The rows build on each other. The first click on another column starts with that column's
    // own direction, down for size and date, up for names, and a second click turns it round. Size
    // ascending and date descending give the same file order, b, c, A, so only the mark tells them
    // apart.
    for (const auto &c : clicks) {
        // Apart, so that no two clicks make a double click.
        QTest::mouseClick(form->lvFiles->header()->viewport(), Qt::LeftButton, {},
                          QPoint(form->lvFiles->header()->sectionViewportPosition(c.Column) + 5,
                                 form->lvFiles->header()->height() / 2),
                          QApplication::doubleClickInterval() + 100);
        EXPECT_EQ(names(), QLatin1String(c.Names)) << c.Column;
        EXPECT_EQ(mark(), QLatin1String(c.Mark)) << c.Column;
    }
    // Another folder keeps the order chosen.
    form->ShowFiles(form->Main.Device()->Content()->GetObjectIndexByPath(QStringLiteral("Card/Sort")));
    // The last click left the names descending, and filling the list again must not fall back to A
    // to Z.
    EXPECT_EQ(names(), QStringLiteral("c.txt,b.txt,A.txt"));
}

// Tab goes round every control, Enter works the focused one, Escape closes
// the window, F11 tells the hint of the focused control.
TEST_F(DeviceMainFormTest, KeyboardReachesAndWorksEveryControl)
{
    // Records messages instead of showing them, so the hint of F11 can be read and no message box
    // waits for an answer.
    THeadlessMessageHandler messages;
    SetMessageHandler(&messages);
    auto form = Form();
    // Brings up the compression controls, which would otherwise be hidden and left out of the
    // check.
    form->cbComp->setChecked(true);
    form->show();
    // Keyboard focus exists only in an active window; without it focusWidget() would give null.
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));

    form->lbDevices->setFocus();
    QWidget *first = QApplication::focusWidget();
    ASSERT_EQ(first, form->lbDevices);
    QSet<QWidget *> visited;
    // Sends Tab to whichever widget has the focus and notes it. The walk ends when it is back at
    // the first widget, when the focus is lost, or at 100 different widgets.
    for (QWidget *w = first; w && visited.size() < 100;) {
        visited.insert(w);
        QTest::keyClick(w, Qt::Key_Tab);
        w = QApplication::focusWidget();
        if (w == first)
            break;
    }
    EXPECT_EQ(QApplication::focusWidget(), first) << "Tab did not come round";
    // Tab stops at one radio button of a group, and the arrow keys reach the others. A button
    // therefore counts as reached when one with the same parent was visited.
    QSet<QWidget *> radioGroups;
    for (QWidget *w : visited)
        if (qobject_cast<QRadioButton *>(w))
            radioGroups.insert(w->parentWidget());
    QStringList missed;
    // Looks for controls that should have been reached: visible, enabled, taking focus by Tab, and
    // not passing it on to another widget through a focus proxy.
    for (QWidget *w : form->findChildren<QWidget *>()) {
        if (!w->isVisible() || !w->isEnabled() || !(w->focusPolicy() & Qt::TabFocus) || w->focusProxy()
            || visited.contains(w) || (qobject_cast<QRadioButton *>(w) && radioGroups.contains(w->parentWidget())))
            continue;
        if (qobject_cast<QAbstractItemView *>(w->parentWidget()) || w->window() != form.get())
            continue; // parts of lists
        // Class and tool tip identify the control in the failure message.
        missed << w->metaObject()->className() + QStringLiteral("/") + w->toolTip();
    }
    EXPECT_TRUE(missed.isEmpty()) << missed.join(QStringLiteral(", ")).toStdString();

    // Enter on the device lists it; Space on a folder shows its files.
    form->lbDevices->setCurrentRow(0);
    form->lbDevices->setFocus();
    QTest::keyClick(form->lbDevices, Qt::Key_Return);
    // The key must have opened the device, as the steps below use its tree.
    ASSERT_NE(form->Main.Device(), nullptr);
    EXPECT_EQ(form->gbDevice->title(), QStringLiteral("Phone"));
    QTreeWidgetItem *card = form->tvObjects->topLevelItem(0)->child(0);
    form->tvObjects->setFocus();
    form->tvObjects->setCurrentItem(card);
    card->setExpanded(true);
    QTreeWidgetItem *dcim = card->child(0);
    ASSERT_NE(dcim, nullptr);
    form->tvObjects->setCurrentItem(dcim);
    QTest::keyClick(form->tvObjects, Qt::Key_Space);
    EXPECT_EQ(form->lvFiles->topLevelItemCount(), 3);

    // Enter presses the focused button.
    QPushButton *copy = nullptr;
    for (QPushButton *b : form->findChildren<QPushButton *>())
        if (b->text() == QStringLiteral("Copy to clipboard"))
            copy = b;
    ASSERT_NE(copy, nullptr);
    // Emptied first, so that text from before cannot pass for the copied log.
    QApplication::clipboard()->clear();
    copy->setFocus();
    QTest::keyClick(copy, Qt::Key_Return);
    EXPECT_EQ(QApplication::clipboard()->text(), form->meProgress->toPlainText());
    // Two empty texts would be equal as well, so the comparison above needs this check.
    EXPECT_FALSE(QApplication::clipboard()->text().isEmpty());

    // F11 names the focused control.
    form->edDestDir->setFocus();
    // The key goes to the widget that really holds the focus, which need not be edDestDir itself.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F11);
    const auto records = messages.Records();
    // Counts from the start of the test, so the keys pressed before F11 must not have raised a
    // message either.
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.at(0).Text, QStringLiteral("Destination directory:"));

    // Escape closes the window, which writes its settings.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(QFileInfo::exists(Tmp.filePath(QStringLiteral("Moblorix.ini"))));
    SetMessageHandler(nullptr);
}

// Moved to a screen of another density, the window draws its pictures anew
// at that screen's pixel ratio, and back again.
TEST_F(DeviceMainFormTest, PicturesAreDrawnAnewOnAScreenOfAnotherDensity)
{
    // When this returns true, this run has nothing left to do. Past this point the process must
    // have exactly two screens.
    if (vxtest::RanOnTwoScreens())
        return;
    const QList<QScreen *> screens = QGuiApplication::screens();
    ASSERT_EQ(screens.size(), 2);
    auto form = Form();
    form->SelectDevice(0);
    form->ShowFiles(form->Main.Device()->Content()->GetObjectIndexByPath(QStringLiteral("Card/DCIM")));
    form->show();
    form->move(100, 100);
    // The window system reports a move later, so the test processes events until the window is on
    // the expected screen, for 30 seconds at most.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->windowHandle()->screen() == screens[0]; }, 30000));
    // The pixel ratios of the battery, the warning and a file picture. An icon has no ratio of its
    // own, so its width is divided by the logical 22: 33 pixels give 1.5. An icon without sizes
    // gives 0 and fails. The warning is checked although hidden, so it has to be drawn anew as
    // well.
    const auto ratios = [&] {
        QList<qreal> r{form->imgBattery->pixmap().devicePixelRatio(), form->imgWarning->pixmap().devicePixelRatio()};
        const QIcon icon = form->lvFiles->topLevelItem(0)->icon(0);
        r.append(icon.availableSizes().isEmpty() ? 0 : icon.availableSizes().first().width() / 22.0);
        return r;
    };
    EXPECT_EQ(ratios(), (QList<qreal>{1.0, 1.0, 1.0}));
    form->move(1700, 100);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->windowHandle()->screen() == screens[1]; }, 30000));
    ASSERT_DOUBLE_EQ(form->devicePixelRatioF(), 1.5);
    EXPECT_EQ(ratios(), (QList<qreal>{1.5, 1.5, 1.5}));
    // 22 logical pixels at ratio 1.5 are 33 real ones, so the picture is drawn larger and not just
    // marked with another ratio.
    EXPECT_EQ(form->imgBattery->pixmap().width(), 33);
    form->move(100, 100);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->windowHandle()->screen() == screens[0]; }, 30000));
    EXPECT_EQ(ratios(), (QList<qreal>{1.0, 1.0, 1.0}));
    form->hide();
}

TEST(DevicePictures, EveryContentTypeHasABuiltInPicture)
{
    // The names come from the code under test, so a name added there without a picture fails here.
    for (const QString &name : DeviceIconNames())
        EXPECT_FALSE(BuiltinSvgIcon(name).isEmpty()) << name.toStdString();
    // Folders and unknown objects share the picture "unknown"; the other types listed have one of
    // their own.
    const struct
    {
        TContentType Type;
        const char *Name;
    } cases[] = {{ctImage, "image"},     {ctAudio, "audio"},          {ctVideo, "video"},
                 {ctGenericFile, "generic"}, {ctEmail, "mail"},       {ctPlayList, "playlist"},
                 {ctTypeCertificate, "certificate"}, {ctFolder, "unknown"}, {ctUnknown, "unknown"}};
    for (const auto &c : cases)
        EXPECT_EQ(ContentIconName(c.Type), QLatin1String(c.Name)) << c.Name;
}

} // namespace
