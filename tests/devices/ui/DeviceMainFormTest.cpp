// The window of the device backup on the offscreen platform, with a
// stand-in phone: device facts and pictures, the folder tree and the files,
// the compression controls, the task's edit state, the list of types not to
// compress and the dark style.
#include "devices/DeviceMainForm.h"

#include "controls/StyleUtils.h"
#include "controls/SvgIcons.h"
#include "platform/FolderDevices.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Runs Act on the modal window once it is shown.
void WhenShown(const std::function<void(QWidget *)> &Act)
{
    QTimer::singleShot(0, [Act] {
        if (QWidget *W = QApplication::activeModalWidget())
            Act(W);
    });
}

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
        Ini(QStringLiteral("PowerSource=0\nPowerLevel=60\nManufacturer=Voskara Labs\nFirmware=2.1\nType=3\n"));
        SetPortableDeviceBackend(std::make_shared<TFolderDeviceBackend>(Root));
    }
    void TearDown() override { SetPortableDeviceBackend(nullptr); }

    void Ini(const QString &DeviceSection, const QString &Failures = QString())
    {
        vxtest::WriteFile(Root + QStringLiteral("/Phone/device.ini"),
                          (QStringLiteral("[Device]\n") + DeviceSection + QStringLiteral("[Failures]\n") + Failures)
                              .toUtf8());
    }

    std::unique_ptr<TDeviceMainForm> Form()
    {
        auto form = std::make_unique<TDeviceMainForm>(Tmp.path(), Tmp.path(), Tmp.filePath(QStringLiteral("Moblorix.ini")));
        form->LoadDeviceList(QString());
        return form;
    }

    QTemporaryDir Tmp;
    QString Root;
};

TEST_F(DeviceMainFormTest, DeviceShowsItsFactsBatteryStoragesAndFiles)
{
    auto form = Form();
    ASSERT_EQ(form->lbDevices->count(), 1);
    form->SelectDevice(0);
    EXPECT_EQ(form->gbDevice->title(), QStringLiteral("Phone"));
    EXPECT_EQ(form->laPower->text(), QStringLiteral("Battery (60%)"));
    // 60 % on battery: the three-quarter picture.
    EXPECT_FALSE(form->imgBattery->isHidden());
    EXPECT_EQ(form->imgBattery->objectName(), QStringLiteral("battery-75"));
    EXPECT_FALSE(form->imgBattery->pixmap().isNull());
    EXPECT_TRUE(form->imgWarning->isHidden());

    // The device with its storages, both selected as a click selects them.
    ASSERT_EQ(form->tvObjects->topLevelItemCount(), 1);
    QTreeWidgetItem *device = form->tvObjects->topLevelItem(0);
    ASSERT_EQ(device->childCount(), 2);
    EXPECT_EQ(device->child(0)->text(0), QStringLiteral("Card"));
    EXPECT_TRUE(device->child(0)->isSelected());
    EXPECT_TRUE(device->child(1)->isSelected());

    // The files of DCIM, each with the picture of its type.
    const TPortableDeviceContent &content = *form->Main.Device()->Content();
    form->ShowFiles(content.GetObjectIndexByPath(QStringLiteral("Card/DCIM")));
    ASSERT_EQ(form->lvFiles->topLevelItemCount(), 3);
    QStringList names;
    for (int i = 0; i < 3; ++i) {
        names.append(form->lvFiles->topLevelItem(i)->text(0));
        EXPECT_FALSE(form->lvFiles->topLevelItem(i)->icon(0).isNull()) << names.last().toStdString();
    }
    EXPECT_EQ(names, (QStringList{"IMG_1.JPG", "notes.txt", "song.mp3"}));
}

TEST_F(DeviceMainFormTest, ExternalPowerHidesTheBatteryAndAFailingFolderShowsTheWarning)
{
    Ini(QStringLiteral("PowerSource=1\nPowerLevel=100\n"), QStringLiteral("List=Card/DCIM\n"));
    auto form = Form();
    form->SelectDevice(0);
    EXPECT_TRUE(form->imgBattery->isHidden());
    EXPECT_FALSE(form->imgWarning->isHidden());
    EXPECT_FALSE(form->imgWarning->pixmap().isNull());
    const QString log = form->meProgress->toPlainText();
    EXPECT_EQ(log.count(QStringLiteral("Object \"")), 1) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("* Errors occurred when reading the directory structure:")));
    // The storages are still there.
    EXPECT_EQ(form->tvObjects->topLevelItem(0)->childCount(), 2);
}

TEST_F(DeviceMainFormTest, CompressionControlsFollowCompressFiles)
{
    auto form = Form();
    form->show();
    form->cbComp->setChecked(true);
    form->cbZipComp->setChecked(true);
    for (QWidget *w : {static_cast<QWidget *>(form->cbZipComp), static_cast<QWidget *>(form->NoCompList),
                       static_cast<QWidget *>(form->bbNoComp), static_cast<QWidget *>(form->laNoComp)})
        EXPECT_TRUE(w->isVisible());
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

    auto other = Form();
    ASSERT_TRUE(other->OpenTask(task));
    EXPECT_EQ(other->EditStatus(), TEditStatus::esSaved);
    EXPECT_FALSE(other->bbSave->isEnabled());
    EXPECT_TRUE(other->bbShortcut->isEnabled());
    EXPECT_EQ(other->tvObjects->selectedItems().size(), 2);
    EXPECT_TRUE(other->windowTitle().endsWith(QStringLiteral(" [") + task + QLatin1Char(']')))
        << other->windowTitle().toStdString();
    other->cbComp->setChecked(true);
    EXPECT_EQ(other->EditStatus(), TEditStatus::esChanged);
    EXPECT_TRUE(other->bbSave->isEnabled());
}

TEST_F(DeviceMainFormTest, TypesNotToCompressAreChosenFromTheirList)
{
    auto form = Form();
    form->cbComp->setChecked(true);
    form->NoCompList->setText(QStringLiteral("jpg,zip"));
    // Cancel keeps the list; OK takes the dialog's list, lower case and sorted.
    QString title;
    int shown = -1;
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

    WhenShown([](QWidget *W) {
        if (auto *list = W->findChild<QListWidget *>())
            list->addItem(QStringLiteral("MKV"));
        QMetaObject::invokeMethod(W, "accept");
    });
    form->NoCompClick();
    EXPECT_EQ(form->NoCompList->text(), QStringLiteral("jpg,mkv,zip"));
}

TEST_F(DeviceMainFormTest, DarkStyleDrawsTheWindowDarkWithItsPictures)
{
    SetDarkStyleName(DefaultDarkStyleName);
    SwitchStyle(true);
    auto form = Form();
    form->SelectDevice(0);
    const bool dark = form->palette().color(QPalette::Window).lightness() < 128;
    const bool battery = !form->imgBattery->pixmap().isNull();
    const QImage picture = form->grab().toImage();
    SwitchStyle(false);
    EXPECT_TRUE(dark);
    EXPECT_TRUE(battery);
    EXPECT_FALSE(picture.isNull());
    EXPECT_GE(QApplication::palette().color(QPalette::Window).lightness(), 128);
}

TEST(DevicePictures, EveryContentTypeHasABuiltInPicture)
{
    for (const QString &name : DeviceIconNames())
        EXPECT_FALSE(BuiltinSvgIcon(name).isEmpty()) << name.toStdString();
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
