/*
 * Replaces the forms' built-in icons with SVG files from zip archives, held in memory until
 * ClearIconImages or the next InitIconImages. InitIconImages must run first: it fixes the folder
 * and the style, then reads an archive for each group that has one. LoadGroupSvgIcons later looks
 * the icons up by name in those archives. The functions share one TIconState, and an archive or
 * icon that cannot be read leaves the built-in images in place.
 */
#include "controls/ImageLoader.h"

#include "core/settings/IniFileUtils.h"
#include "core/sys/InitProg.h"
#include "core/fs/FileUtils.h"
#include "core/fs/PathUtils.h"
#include "core/text/StringUtils.h"
#include "core/transfer/ZipRead.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <memory>

namespace {

// Where the cfg file keeps the icon style.
const QString ConfigSection = QStringLiteral("Config");
const QString ImageStyleKey = QStringLiteral("ImageStyle");

// One archive of the icon set, read whole into memory, with its reader.
struct TZipImages
{
    QString ImgGroup;
    QByteArray Data;
    // Copies of the struct share this reader, so its directory is read once per archive.
    std::shared_ptr<TZipRead> ZipFile;
};

struct TIconState
{
    QList<TZipImages> Archives;
    QString IconDir;
    std::uint8_t IconStyle = 0;
    std::uint8_t IconStyleSource = issCfgOrDefault;
};

TIconState &State()
{
    static TIconState state;
    return state;
}

} // namespace

// The index is the number stored in the cfg file, so a new style belongs at the end.
QStringList IconStyleNames()
{
    return {QStringLiteral("none"), QStringLiteral("plain")};
}

std::uint8_t ReadIconStyle()
{
    return ReadIconStyle(ProgramArguments());
}

std::uint8_t ReadIconStyle(const QStringList &Args)
{
    TIconState &state = State();
    state.IconStyleSource = issCfgOrDefault;
    std::uint8_t style = 0;
    QString value;
    for (QString arg : Args) {
        // arg is a copy, because cutting leaves only the bare value in it.
        if (StripOptionPrefix(arg) && !arg.isEmpty() && CutOptionValue(arg, QStringLiteral("style")))
            value = arg;
    }
    if (!value.isEmpty()) {
        state.IconStyleSource = issCommandLine;
        value = value.toLower();
        const QStringList names = IconStyleNames();
        for (int i = 0; i < names.size(); ++i) {
            // "pl" gives style 1. A value that matches no name leaves style 0, and the source is
            // still the command line.
            if (names[i].left(value.size()) == value)
                style = static_cast<std::uint8_t>(i);
        }
    } else if (!ConfigFileName.isEmpty() && FileExists(ConfigFileName)) {
        TMemIniFile cfg(ConfigFileName);
        if (!cfg.ValueExists(ConfigSection, ImageStyleKey))
            state.IconStyleSource = issCfgNoValue;
        // A number beyond the known names passes through: a stored 7 comes back as 7, and
        // IconArchiveName then builds no name.
        style = static_cast<std::uint8_t>(cfg.ReadInteger(ConfigSection, ImageStyleKey, 0));
    }
    return style;
}

void InitIconImages(const QString &Dir, const QStringList &Groups)
{
    TIconState &state = State();
    state.IconDir = Dir;
    // Folder and style must be set before the loop, since IconArchiveName reads both from the
    // state.
    state.IconStyle = ReadIconStyle();
    state.Archives.clear();
    QStringList groups{QStringLiteral("default")};
    groups << Groups;
    for (const QString &group : std::as_const(groups)) {
        const QString name = IconArchiveName(group);
        QFile f(name);
        // A missing archive leaves the built-in icons.
        if (!f.open(QIODevice::ReadOnly))
            continue;
        TZipImages images{group, f.readAll(), nullptr};
        // A damaged archive must not stop the program: its icons stay built in.
        try {
            images.ZipFile = std::make_shared<TZipRead>(images.Data, name, QByteArray(), 0, 0);
            images.ZipFile->ReadDirectory();
        } catch (const Exception &e) {
            qWarning("Icon archive %s cannot be read: %s", qPrintable(name), e.what());
            continue;
        }
        state.Archives.append(images);
    }
}

void ClearIconImages()
{
    State().Archives.clear();
}

std::uint8_t GetIconStyle()
{
    return State().IconStyle;
}

std::uint8_t GetIconStyleSource()
{
    return State().IconStyleSource;
}

void SetIconStyle(std::uint8_t Style)
{
    State().IconStyle = Style;
}

void StoreIconStyle(const QString &CfgFile, std::uint8_t Style)
{
    // Only the file and the source change; the running program keeps its active style until
    // SetIconStyle or InitIconImages.
    WriteIniInteger(CfgFile, ConfigSection, ImageStyleKey, Style);
    TIconState &state = State();
    if (state.IconStyleSource == issCfgNoValue)
        state.IconStyleSource = issCfgOrDefault;
}

QString IconArchiveName(const QString &Group)
{
    QStringList names = IconStyleNames();
    std::uint8_t style = State().IconStyle;
    // A stored style beyond the known names never builds an archive name.
    if (style >= names.size())
        return {};
    // Group "main" with style 1 gives main-plain.zip in the icon folder.
    return JoinPath(State().IconDir, Group) + QLatin1Char('-') + names[style] + QStringLiteral(".zip");
}

void LoadGroupSvgIcons(const QString &Group, std::initializer_list<TSVGIconImageList *> Lists)
{
    const TIconState &state = State();
    if (state.IconStyle == 0)
        return;
    const QString group = Group.isEmpty() ? QStringLiteral("default") : Group;
    // The first archive of the group is used, and a group without one does not fall back to
    // "default".
    for (const TZipImages &archive : state.Archives) {
        if (archive.ImgGroup.compare(group, Qt::CaseInsensitive) != 0)
            continue;
        for (TSVGIconImageList *list : Lists) {
            if (!list)
                continue;
            for (int i = 0; i < list->Count(); ++i) {
                const int entry = archive.ZipFile->IndexOf(list->IconName(i) + QStringLiteral(".svg"));
                if (entry < 0)
                    continue; // icons without an entry keep their built-in image
                QBuffer svg;
                svg.open(QIODevice::ReadWrite);
                // Caught for each icon, so one unreadable entry costs only that icon and the loop
                // goes on.
                try {
                    if (archive.ZipFile->ExtractToStream(entry, &svg))
                        list->SetSvgText(i, svg.data());
                } catch (const Exception &e) {
                    qWarning("Icon %s cannot be read: %s", qPrintable(list->IconName(i)), e.what());
                }
            }
        }
        return;
    }
}

void LoadSvgIcons(std::initializer_list<TSVGIconImageList *> Lists)
{
    LoadGroupSvgIcons(QStringLiteral("default"), Lists);
}
