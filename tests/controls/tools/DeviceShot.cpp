// The device backup window for vxwindowshot (WindowShot.cpp).
#include "controls/IndentedCombo.h"
#include "core/settings/IniFileUtils.h"
#include "devices/DeviceMainForm.h"
#include "platform/FolderDevices.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>

// The device backup window with a stand-in phone on battery: its storages
// selected, the camera folder's files listed newest first, compression on
// with names without extension left uncompressed, a time period.
void OpenDeviceBackup(std::unique_ptr<QWidget> &Keep)
{
    // Static, so that the folder outlives this function: the window is handed to the caller and
    // its device, settings and files lie in here. It is removed when the program ends normally.
    static QTemporaryDir Dir;
    const QString Root = Dir.filePath(QStringLiteral("devices"));
    // Each file a day after the one before.
    QDateTime Time(QDate(2026, 12, 1), QTime(10, 15));
    const auto Put = [&](const QString &Rel, qsizetype Size) {
        const QString Path = Root + QStringLiteral("/Anna's phone/") + Rel;
        QDir().mkpath(QFileInfo(Path).path());
        QFile File(Path);
        if (File.open(QIODevice::WriteOnly)) {
            File.write(QByteArray(Size, 'x'));
            // Written out before the time is set; data still buffered would be written on closing
            // and change the modification time again.
            File.flush();
            File.setFileTime(Time, QFileDevice::FileModificationTime);
        }
        // A day and 1:05:17 on, so the times of day differ too: the first file has 1 December
        // 10:15:00, the second 2 December 11:20:17.
        Time = Time.addDays(1).addSecs(3917);
    };
    Put(QStringLiteral("Internal storage/DCIM/Camera/IMG_20261201_101500.jpg"), 3400000);
    Put(QStringLiteral("Internal storage/DCIM/Camera/IMG_20261202_183012.jpg"), 2900000);
    Put(QStringLiteral("Internal storage/DCIM/Camera/VID_20261203_120000.mp4"), 48000000);
    Put(QStringLiteral("Internal storage/DCIM/Camera/notes.txt"), 1200);
    Put(QStringLiteral("Internal storage/Music/Holiday/track 01.mp3"), 5200000);
    Put(QStringLiteral("Internal storage/Documents/Boarding pass.pdf"), 180000);
    Put(QStringLiteral("SD card/Podcasts/episode 12.ogg"), 21000000);
    // The device's folder already exists, as Put made it along with the storages.
    QFile Ini(Root + QStringLiteral("/Anna's phone/device.ini"));
    if (Ini.open(QIODevice::WriteOnly))
        Ini.write("[Device]\nManufacturer=Voskara Labs\nDescription=Pocket 7\nFirmware=7.1.2\n"
                  "PowerSource=0\nPowerLevel=60\nType=3\n");
    Ini.close();
    // Has to be in place before LoadDeviceList below, which is to find the folder as a phone.
    SetPortableDeviceBackend(std::make_shared<TFolderDeviceBackend>(Root));
    {
        // The settings are written and their object is gone before the form is created with the
        // same file.
        TUnicodeIniFile Settings = TUnicodeIniFile::CreateForWrite(Dir.filePath(QStringLiteral("Moblorix.ini")), true);
        Settings.WriteString(QStringLiteral("Config"), QStringLiteral("NoCompTypes"),
                             QStringLiteral("<ohne>,7z,gz,jpg,mp3,mp4,ogg,pdf,zip"));
        Settings.UpdateFile();
    }
    auto Form = std::make_unique<TDeviceMainForm>(Dir.path(), Dir.path(), Dir.filePath(QStringLiteral("Moblorix.ini")));
    Form->edDestDir->setCurrentText(QStringLiteral("/media/backup/%device%/%date%"));
    Form->cbComp->setChecked(true);
    Form->LoadDeviceList(QString());
    // The list holds the one device made above, at index 0. Main.Device() and its content are
    // dereferenced next, so the selection has to come first.
    Form->SelectDevice(0);
    const TPortableDeviceContent &Content = *Form->Main.Device()->Content();
    // The folder is looked up by its path, as the content knows its objects by index.
    Form->ShowFiles(Content.GetObjectIndexByPath(QStringLiteral("Internal storage/DCIM/Camera")));
    Form->FileHeaderClick(fcDate);
    Form->cbTimeSlot->setCurrentIndex(tmSpan);
    Form->resize(1180, 760);
    Form->show();
    // The caller owns the window from here on and decides how long it stays open.
    Keep = std::move(Form);
}

