/*
 * Tests the listing and reading of portable devices, using folders on disk in the place of
 * devices, together with the functions that translate libmtp values. The fixture installs a folder
 * backend; a manager then opens a device, whose content is walked by Refresh into a tree of
 * objects that is searched by index, ID or path. A device.ini file in a device's folder sets its
 * properties and the listings that should fail. The remaining tests call mapping functions
 * directly and need no backend.
 */
#include "platform/FolderDevices.h"
#include "platform/MtpDevices.h"
#include "platform/PortableDeviceUtils.h"

#include "core/text/NameBytes.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <libmtp.h>

namespace {

// A root of stand-in devices, installed as the backend for one test.
class PortableDevicesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Tmp.isValid());
        Root = Tmp.path() + QStringLiteral("/devices");
        QDir().mkpath(Root);
        // The backend is shared by the process, so it has to be installed before a test makes its
        // manager, and TearDown takes it out again.
        SetPortableDeviceBackend(std::make_shared<TFolderDeviceBackend>(Root));
    }
    void TearDown() override { SetPortableDeviceBackend(nullptr); }

    // The first element of Rel is the device, the second a storage and the rest its content:
    // Phone/Card/a.txt is a.txt on the storage Card of the device Phone.
    void File(const QString &Rel, const QByteArray &Data = "data")
    {
        vxtest::WriteFile(Root + QLatin1Char('/') + Rel, Data);
    }

    QTemporaryDir Tmp;
    QString Root;
};

TEST_F(PortableDevicesTest, NoDeviceListsNothingAndOpensNothing)
{
    TPortableDeviceManager manager;
    EXPECT_EQ(manager.DeviceCount(), 0);
    EXPECT_EQ(manager.GetDevice(0), nullptr);
    EXPECT_EQ(manager.GetDevice(-1), nullptr);
    EXPECT_EQ(manager.GetDeviceByName(QStringLiteral("Phone")), nullptr);
}

TEST_F(PortableDevicesTest, ByNameOpensTheFirstOfEqualNamesAndClosesTheOneBefore)
{
    File(QStringLiteral("Phone/Card/a.txt"));
    File(QStringLiteral("phone/Internal/b.txt"));
    TPortableDeviceManager manager;
    ASSERT_EQ(manager.DeviceCount(), 2);
    // Listed in name order: "Phone" before "phone".
    TPortableDevice *d = manager.GetDeviceByName(QStringLiteral("PHONE"));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->DeviceName(), QStringLiteral("Phone"));
    EXPECT_EQ(manager.SelectedDevice(), d);
    // A lookup that finds nothing still gives up the device selected before, so d is not used from
    // here on.
    EXPECT_EQ(manager.GetDeviceByName(QStringLiteral("Camera")), nullptr);
    EXPECT_EQ(manager.SelectedDevice(), nullptr);
}

TEST_F(PortableDevicesTest, PropertiesAndTheirTexts)
{
    // The numbers in the file are turned into texts on request: power source 0 reads Battery and
    // type 3 reads Phone.
    File(QStringLiteral("Phone/device.ini"),
         "[Device]\nManufacturer=Acme\nFirmware=1.2\nPowerSource=0\nPowerLevel=40\nType=3\n");
    File(QStringLiteral("Phone/Card/x"));
    TPortableDeviceManager manager;
    TPortableDevice *d = manager.GetDevice(0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Manufacturer(), QStringLiteral("Acme"));
    EXPECT_EQ(d->Firmware(), QStringLiteral("1.2"));
    EXPECT_EQ(d->PowerLevel(), 40u);
    EXPECT_EQ(d->PowerSourceAsString(), QStringLiteral("Battery"));
    EXPECT_EQ(d->DeviceTypeAsString(), QStringLiteral("Phone"));

    // One value is put to both functions. Power sources end at 1, so 2 gives an empty text there
    // while still naming a type; 7 is unknown to both.
    const struct
    {
        std::uint32_t Value;
        const char *Power;
        const char *Type;
    } cases[] = {{0, "Battery", "Generic"}, {1, "External", "Camera"}, {2, "", "Media Player"},
                 {6, "", "Audio Recorder"}, {7, "", ""}};
    for (const auto &c : cases) {
        EXPECT_EQ(PowerSourceText(c.Value), QString::fromLatin1(c.Power)) << c.Value;
        EXPECT_EQ(DeviceTypeText(c.Value), QString::fromLatin1(c.Type)) << c.Value;
    }
}

TEST_F(PortableDevicesTest, WalkGivesStoragesFoldersFilesAndPaths)
{
    File(QStringLiteral("Phone/Card/DCIM/IMG_1.JPG"), "jpeg");
    File(QStringLiteral("Phone/Card/DCIM/Camera/v.mp4"), "video");
    File(QStringLiteral("Phone/Internal storage/Music/a.mp3"), "mp3");
    File(QStringLiteral("Phone/Internal storage/notes.txt"), "text");
    TPortableDeviceManager manager;
    TPortableDeviceContent *c = manager.GetDevice(0)->Content();
    int found = 0;
    // The callback runs once per object found, so its count has to agree with the size of the
    // finished tree.
    EXPECT_TRUE(c->Refresh([&](int, const QString &) { ++found; }));
    EXPECT_EQ(found, c->ObjectCount());
    EXPECT_EQ(c->RootCount(), 2);
    // DCIM, Camera and Music. Storages are counted as roots and not as folders.
    EXPECT_EQ(c->FolderCount(), 3);
    ASSERT_NE(c->DeviceObject(), nullptr);
    EXPECT_EQ(c->DeviceObject()->Index(), 0);
    EXPECT_EQ(c->GetRootObject(0)->DisplayName(), QStringLiteral("Card"));
    EXPECT_EQ(c->GetRootObject(1)->DisplayName(), QStringLiteral("Internal storage"));
    // An index past the last storage gives null instead of failing.
    EXPECT_EQ(c->GetRootObject(2), nullptr);

    TPortableDeviceObject *img = c->GetObjectByPath(QStringLiteral("Card/DCIM/IMG_1.JPG"));
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->Path(), QStringLiteral("Card/DCIM/IMG_1.JPG"));
    EXPECT_EQ(img->ObjectType(), otFile);
    EXPECT_EQ(img->ContentType(), ctImage);
    EXPECT_EQ(img->Size(), 4);
    // The device is level 0, Card 1, DCIM 2 and the file 3.
    EXPECT_EQ(img->Level(), 3);
    EXPECT_EQ(c->GetObjectByPath(QStringLiteral("Internal storage/notes.txt"))->ContentType(), ctGenericFile);

    // Depth first, each parent before its children.
    for (int i = 0; i < c->ObjectCount(); ++i) {
        const TPortableDeviceObject *o = c->GetObject(i);
        // Holds for the device too, whose index is 0 and whose parent index must therefore be
        // negative. Code that goes through the objects by index can rely on having met the parent
        // first.
        EXPECT_LT(o->ParentIndex(), i);
        for (int child : o->Children())
            EXPECT_EQ(c->GetObject(child)->ParentIndex(), i);
    }
    int index = 0, files = 0;
    // The search starts at index itself and sets it to the match, so it has to be advanced by hand
    // or the same file would be found again. After the last match it ends at ObjectCount.
    while (c->FindNextObject(otFile, index)) {
        ++files;
        ++index;
    }
    EXPECT_EQ(files, 4);
    EXPECT_EQ(index, c->ObjectCount());
}

TEST_F(PortableDevicesTest, PathLookupRefusesAbsoluteAndParentElements)
{
    File(QStringLiteral("Phone/Card/DCIM/IMG_1.JPG"));
    TPortableDeviceManager manager;
    TPortableDeviceContent *c = manager.GetDevice(0)->Content();
    c->Refresh();
    const TPortableDeviceObject *dcim = c->GetObjectByPath(QStringLiteral("Card/DCIM"));
    ASSERT_NE(dcim, nullptr);
    EXPECT_EQ(dcim->ObjectType(), otFolder);
    // Elements are compared without regard to case and lead to the very same object.
    EXPECT_EQ(c->GetObjectByPath(QStringLiteral("card/dcim")), dcim);
    EXPECT_EQ(c->GetObjectIndexByPath(QStringLiteral("Card/DCIM")), dcim->Index());
    // The second path would lead to an existing folder if its parent element were resolved, but it
    // is refused all the same. The last two are well formed and fail because an element does not
    // exist.
    for (const char *bad : {"/Card/DCIM", "Card/../Card/DCIM", "", "Card/DCIM/missing", "Other/DCIM"}) {
        EXPECT_EQ(c->GetObjectByPath(QString::fromLatin1(bad)), nullptr) << bad;
        EXPECT_EQ(c->GetObjectIndexByPath(QString::fromLatin1(bad)), -1) << bad;
    }
}

TEST_F(PortableDevicesTest, FailingFolderIsListedOnceAndItsSiblingsStay)
{
    // Makes the listing of Card/Bad fail although the folder holds a file, so the walk has to
    // record the error and go on with Good and z.jpg.
    File(QStringLiteral("Phone/device.ini"), "[Failures]\nList=Card/Bad\n");
    File(QStringLiteral("Phone/Card/Bad/x.jpg"));
    File(QStringLiteral("Phone/Card/Good/y.jpg"));
    File(QStringLiteral("Phone/Card/z.jpg"));
    TPortableDeviceManager manager;
    TPortableDeviceContent *c = manager.GetDevice(0)->Content();
    // False says that something could not be listed. The tree is still filled and usable, as the
    // lookups below show.
    EXPECT_FALSE(c->Refresh());
    ASSERT_EQ(c->ErrorObjects().Count(), 1);
    const TPortableDeviceObject *bad = c->GetObjectByID(c->ErrorObjects().ObjectID(0));
    ASSERT_NE(bad, nullptr);
    EXPECT_EQ(bad->Path(), QStringLiteral("Card/Bad"));
    // The folder itself stays in the tree, without the file that could not be listed.
    EXPECT_EQ(bad->ChildCount(), 0);
    EXPECT_NE(c->ErrorObjects().GetErrorCode(0), 0);
    EXPECT_FALSE(c->ErrorObjects().ErrorText(0).isEmpty());
    EXPECT_NE(c->GetObjectByPath(QStringLiteral("Card/Good/y.jpg")), nullptr);
    EXPECT_NE(c->GetObjectByPath(QStringLiteral("Card/z.jpg")), nullptr);
    // A second walk starts afresh.
    EXPECT_FALSE(c->Refresh());
    // Still 1 and not 2: the errors of the first walk are cleared along with its objects.
    EXPECT_EQ(c->ErrorObjects().Count(), 1);
}

TEST_F(PortableDevicesTest, NamesWithoutTextAndUnsafeNames)
{
    File(QStringLiteral("Phone/Card/a.txt"));
    TPortableDeviceManager manager;
    TPortableDeviceContent *c = manager.GetDevice(0)->Content();
    c->Refresh();
    TDeviceObjectInfo file;
    file.ObjectID = QStringLiteral("o77");
    file.ParentID = c->GetRootObject(0)->ObjectID();
    file.ContentType = ctImage;
    // Built by hand with index 99, parent index 1 and level 2, and not entered in the tree. Index
    // 0 is the device and 1 the storage Card, so Path puts Card in front of the name.
    const TPortableDeviceObject noName(c, file, 99, 1, 2);
    // With neither name set the object ID serves instead. A file gets .data added, a folder below
    // does not.
    EXPECT_EQ(noName.DisplayName(), QStringLiteral("o77.data"));
    EXPECT_EQ(noName.Path(), QStringLiteral("Card/o77.data"));
    file.ContentType = ctFolder;
    EXPECT_EQ(TPortableDeviceObject(c, file, 99, 1, 2).DisplayName(), QStringLiteral("o77"));
    file.OriginalName = QStringLiteral("orig.jpg");
    file.Name = QStringLiteral("name");
    // With both names present a folder shows Name, while a file shows OriginalName, which carries
    // the extension.
    EXPECT_EQ(TPortableDeviceObject(c, file, 99, 1, 2).DisplayName(), QStringLiteral("name"));
    file.ContentType = ctImage;
    EXPECT_EQ(TPortableDeviceObject(c, file, 99, 1, 2).DisplayName(), QStringLiteral("orig.jpg"));

    // A name is refused when it could not stand as a single path element or contains a control
    // character or a byte that is not UTF-8. The shown form escapes what is at fault, so "a/b"
    // appears as a\x2Fb, while the colon passes unchanged.
    const struct
    {
        QString Name;
        bool Safe;
        QString Shown;
    } cases[] = {
        {QStringLiteral("IMG 1.jpg"), true, QStringLiteral("IMG 1.jpg")},
        {QStringLiteral("a:b"), true, QStringLiteral("a:b")},
        {QStringLiteral("."), false, QStringLiteral("\\x2E")},
        {QStringLiteral(".."), false, QStringLiteral("\\x2E\\x2E")},
        {QStringLiteral("a/b"), false, QStringLiteral("a\\x2Fb")},
        {QStringLiteral("a\nb"), false, QStringLiteral("a\\nb")},
        {BytesToName("a\xff"), false, QStringLiteral("a\\xFF")},
        {QString(), false, QString()},
    };
    for (const auto &t : cases) {
        EXPECT_EQ(IsSafeObjectName(t.Name), t.Safe) << t.Name.toStdString();
        EXPECT_EQ(ShownObjectName(t.Name), t.Shown) << t.Name.toStdString();
    }
}

TEST_F(PortableDevicesTest, FileDataCarriesNameSizeTimesAndStream)
{
    File(QStringLiteral("Phone/Card/a.txt"), "hello");
    TPortableDeviceManager manager;
    TPortableDeviceContent *c = manager.GetDevice(0)->Content();
    c->Refresh();
    const TPortableDeviceObject *a = c->GetObjectByPath(QStringLiteral("Card/a.txt"));
    ASSERT_NE(a, nullptr);
    TFileData data;
    QString error;
    ASSERT_TRUE(a->GetFileData(data, true, error)) << error.toStdString();
    EXPECT_EQ(data.FileName, QStringLiteral("a.txt"));
    EXPECT_EQ(data.FullPath, QStringLiteral("Card/a.txt"));
    // The five bytes of "hello".
    EXPECT_EQ(data.FileSize, 5);
    EXPECT_EQ(data.FileAttr, faNormal);
    EXPECT_TRUE(data.TimeStamps.Valid);
    ASSERT_NE(data.StreamData.FileStream, nullptr);
    EXPECT_GT(data.StreamData.BufferSize, 0u);
    EXPECT_EQ(data.StreamData.FileStream->readAll(), QByteArray("hello"));

    TFileData folder;
    // The same request for a folder succeeds but brings no stream, so a caller has to look at the
    // attribute or the pointer before reading.
    ASSERT_TRUE(c->GetRootObject(0)->GetFileData(folder, true, error));
    EXPECT_EQ(folder.FileAttr, faDirectory);
    EXPECT_EQ(folder.StreamData.FileStream, nullptr);
}

TEST(MtpMappingTest, FileTypesMapToContentTypes)
{
    // A type that is neither folder, image, audio nor video falls back to ctGenericFile, which
    // includes playlists and unknown types.
    const struct
    {
        int FileType;
        TContentType Type;
    } cases[] = {
        {LIBMTP_FILETYPE_FOLDER, ctFolder},   {LIBMTP_FILETYPE_JPEG, ctImage},     {LIBMTP_FILETYPE_PNG, ctImage},
        {LIBMTP_FILETYPE_MP3, ctAudio},       {LIBMTP_FILETYPE_FLAC, ctAudio},     {LIBMTP_FILETYPE_MP4, ctVideo},
        {LIBMTP_FILETYPE_QT, ctVideo},        {LIBMTP_FILETYPE_TEXT, ctGenericFile},
        {LIBMTP_FILETYPE_UNKNOWN, ctGenericFile}, {LIBMTP_FILETYPE_PLAYLIST, ctGenericFile},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ContentTypeOfMtpFileType(c.FileType), c.Type) << c.FileType;
        // Keeps the two functions in step: a mapped type that is no folder must also count as a
        // file, or a walk could not place the object.
        EXPECT_TRUE(c.Type == ctFolder || IsFileContentType(c.Type)) << c.FileType;
    }
}

TEST(MtpMappingTest, ErrorTextsComeFromTheStackElseFromTheNumber)
{
    // Texts from the error stack are trimmed and joined with a semicolon, and then the number is
    // not needed.
    EXPECT_EQ(MtpErrorText(LIBMTP_ERROR_GENERAL, {QStringLiteral(" PTP: timeout "), QStringLiteral("USB: stall")}),
              QStringLiteral("PTP: timeout; USB: stall"));
    for (int n : {LIBMTP_ERROR_GENERAL, LIBMTP_ERROR_NO_DEVICE_ATTACHED, LIBMTP_ERROR_CONNECTING,
                  LIBMTP_ERROR_STORAGE_FULL, LIBMTP_ERROR_CANCELLED})
        EXPECT_FALSE(MtpErrorText(n, {}).isEmpty()) << n;
    EXPECT_NE(MtpErrorText(LIBMTP_ERROR_CONNECTING, {}), MtpErrorText(LIBMTP_ERROR_GENERAL, {}));

    // With a text the message ends in the code as hexadecimal. Without one, as in the next case, a
    // fixed phrase stands in and the code 5 does not appear.
    const EOleSysError e(QStringLiteral("TPortableDevice.Create:IPortableDevice.Open"), DeviceErrorFail,
                         QStringLiteral("busy"));
    EXPECT_EQ(e.Message(), QStringLiteral("Error calling: TPortableDevice.Create:IPortableDevice.Open : busy (0x80004005)"));
    EXPECT_EQ(EOleSysError(QStringLiteral("X.Y:Z"), 5, QString()).Message(),
              QStringLiteral("Error calling: X.Y:Z : <Unknown error code>"));
}

TEST(MtpMappingTest, DesktopMountsAreListedByTheirHost)
{
    QTemporaryDir tmp;
    // The folder name is the mount's address: underscores become blanks and %2F becomes a slash in
    // the friendly name, while DeviceID keeps the folder name as it is. The smb-share folder is
    // passed over because it is no MTP mount.
    QDir(tmp.path()).mkpath(QStringLiteral("mtp:host=SAMSUNG_Galaxy_%2F1"));
    QDir(tmp.path()).mkpath(QStringLiteral("smb-share:server=x"));
    const QList<TDeviceEntry> mounts = ListDesktopMounts(tmp.path());
    ASSERT_EQ(mounts.size(), 1);
    EXPECT_EQ(mounts[0].FriendlyName, QStringLiteral("SAMSUNG Galaxy /1"));
    EXPECT_TRUE(mounts[0].DeviceID.endsWith(QStringLiteral("/mtp:host=SAMSUNG_Galaxy_%2F1")));
    EXPECT_TRUE(ListDesktopMounts(QString()).isEmpty());
}

TEST(FolderDeviceTest, ContentTypesByExtension)
{
    // The extension is compared without regard to case. A name with no extension, or with nothing
    // but a leading dot, counts as a generic file.
    const struct
    {
        const char *Name;
        TContentType Type;
    } cases[] = {{"a.JPG", ctImage}, {"b.heic", ctImage}, {"c.mp3", ctAudio}, {"d.MP4", ctVideo},
                 {"e.txt", ctGenericFile}, {"noext", ctGenericFile}, {".hidden", ctGenericFile}};
    for (const auto &c : cases)
        EXPECT_EQ(ContentTypeOfFileName(QString::fromLatin1(c.Name)), c.Type) << c.Name;
}

} // namespace
