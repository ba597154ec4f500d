/*
 * Supplies the portable-device backend for the whole process, together with stateless helpers for
 * errors, types and names. Slot's factory picks the backend, GetPortableDeviceBackend hands it
 * out, and SetPortableDeviceBackend puts another in its place. The remaining functions map device
 * codes to text, sort content types into files and others, and judge raw object names, where
 * ShownObjectName builds on the verdict of IsSafeObjectName.
 */
#include "platform/PortableDevices.h"

#include "core/text/NameBytes.h"
#include "core/text/SystemErrors.h"
#include "core/text/Translate.h"
#include "platform/FolderDevices.h"
#include "platform/MtpDevices.h"
#include "platform/ServiceSlot.h"

#include <cerrno>

namespace {

TServiceSlot<TPortableDeviceBackend> Slot([]() -> std::shared_ptr<TPortableDeviceBackend> {
    const QString folders = qEnvironmentVariable(DeviceFoldersVariable);
    // A variable that is set but empty counts as unset, so libmtp is used then.
    if (!folders.isEmpty())
        return std::make_shared<TFolderDeviceBackend>(folders);
    return std::make_shared<TMtpDeviceBackend>();
});

const char *const PowerSourceTexts[] = {N_("Battery"), N_("External")};
const char *const DeviceTypeTexts[] = {N_("Generic"), N_("Camera"), N_("Media Player"), N_("Phone"), N_("Video"),
                                       N_("Personal Information Manager"), N_("Audio Recorder")};

template <std::size_t N>
QString TableText(const char *const (&Table)[N], std::uint32_t Index)
{
    // N is taken from the array, so a longer table widens the range by itself. PowerSource 2 gives
    // an empty string instead of a read past the end.
    return Index < N ? Tr(Table[Index]) : QString();
}

} // namespace

// The code is padded to eight hex digits, so code 5 with text "Busy" ends in "Busy (0x00000005)".
// Without a text the message leaves the code out, but the base class still receives it.
EOleSysError::EOleSysError(const QString &Context, std::int32_t ErrorCode, const QString &ErrorText)
    : Exception(QStringLiteral("Error calling: ") + Context + QStringLiteral(" : ") +
                    (ErrorText.isEmpty() ? QStringLiteral("<Unknown error code>")
                                         : ErrorText + QStringLiteral(" (0x%1)").arg(std::uint32_t(ErrorCode), 8, 16,
                                                                                     QLatin1Char('0'))),
                ErrorCode)
{
}

std::int32_t DeviceGoneCode()
{
    return std::int32_t(HResultFromSystemError(ErrnoToSystemError(ENODEV)));
}

QString DeviceGoneText()
{
    return Tr("The device is no longer connected");
}

bool IsFileContentType(TContentType Type)
{
    switch (Type) {
    case ctImage: case ctDocument: case ctContact: case ctAudio: case ctVideo: case ctTelevision:
    case ctPlayList: case ctMemo: case ctEmail: case ctProgram: case ctGenericFile: case ctCalendar:
    case ctGenericMessage: case ctTypeCertificate: case ctMediaCast: case ctUnspecified:
        return true;
    // Folders, albums, appointments and tasks end here, as does ctUnknown, whereas ctUnspecified
    // counts as a file.
    default:
        return false;
    }
}

QString PowerSourceText(std::uint32_t PowerSource)
{
    return TableText(PowerSourceTexts, PowerSource);
}

QString DeviceTypeText(std::uint32_t DeviceType)
{
    return TableText(DeviceTypeTexts, DeviceType);
}

std::shared_ptr<TPortableDeviceBackend> GetPortableDeviceBackend()
{
    return Slot.Get();
}

void SetPortableDeviceBackend(std::shared_ptr<TPortableDeviceBackend> Backend)
{
    Slot.Set(std::move(Backend));
}

bool IsSafeObjectName(const QString &Name)
{
    if (Name.isEmpty() || Name == QLatin1String(".") || Name == QLatin1String("..") ||
        Name.contains(QLatin1Char('/')) || HasRawNameBytes(Name))
        return false;
    for (QChar c : Name) {
        const char16_t u = c.unicode();
        // Rejects the control ranges on both sides of printable ASCII, and the Unicode line and
        // paragraph separators, which could split a name over two lines.
        if (u < 0x20 || (u >= 0x7F && u < 0xA0) || u == 0x2028 || u == 0x2029)
            return false;
    }
    return true;
}

QString ShownObjectName(const QString &Name)
{
    if (IsSafeObjectName(Name) || Name.isEmpty())
        return Name;
    // Dots are harmless inside longer names, so they are escaped only here: ".." becomes
    // "\x2E\x2E".
    if (Name == QLatin1String(".") || Name == QLatin1String(".."))
        return QString(Name).replace(QLatin1Char('.'), QLatin1String("\\x2E"));
    return ShownText(Name).replace(QLatin1Char('/'), QLatin1String("\\x2F"));
}
