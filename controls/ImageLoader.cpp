#include "controls/ImageLoader.h"

#include "core/IniFileUtils.h"
#include "core/InitProg.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QList>

namespace {

// One archive of the icon set, read whole into memory.
struct TZipImages
{
    QString ImgGroup;
    QByteArray Data;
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

QStringList IconStyleNames()
{
    return {QStringLiteral("none"), QStringLiteral("plain")};
}

std::uint8_t ReadIconStyle()
{
    return ReadIconStyle(QCoreApplication::arguments().mid(1));
}

std::uint8_t ReadIconStyle(const QStringList &Args)
{
    TIconState &state = State();
    state.IconStyleSource = issCfgOrDefault;
    std::uint8_t style = 0;
    QString value;
    for (QString arg : Args) {
        if (StripOptionPrefix(arg) && !arg.isEmpty() && CutOptionValue(arg, QStringLiteral("style")))
            value = arg;
    }
    if (!value.isEmpty()) {
        state.IconStyleSource = issCommandLine;
        value = value.toLower();
        const QStringList names = IconStyleNames();
        for (int i = 0; i < names.size(); ++i) {
            if (names[i].left(value.size()) == value)
                style = static_cast<std::uint8_t>(i);
        }
    } else if (!ConfigFileName.isEmpty() && QFileInfo::exists(ConfigFileName)) {
        TMemIniFile cfg(ConfigFileName);
        if (!cfg.ValueExists(QStringLiteral("Config"), QStringLiteral("ImageStyle")))
            state.IconStyleSource = issCfgNoValue;
        style = static_cast<std::uint8_t>(cfg.ReadInteger(QStringLiteral("Config"), QStringLiteral("ImageStyle"), 0));
    }
    return style;
}

void InitIconImages(const QString &Dir, const QStringList &Groups)
{
    TIconState &state = State();
    state.IconDir = Dir;
    state.IconStyle = ReadIconStyle();
    state.Archives.clear();
    QStringList groups{QStringLiteral("default")};
    groups << Groups;
    for (const QString &group : std::as_const(groups)) {
        QFile f(IconArchiveName(group));
        // A missing archive leaves the built-in icons.
        if (f.open(QIODevice::ReadOnly))
            state.Archives.append({group, f.readAll()});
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

QString IconArchiveName(const QString &Group)
{
    QStringList names = IconStyleNames();
    std::uint8_t style = State().IconStyle;
    // A stored style beyond the known names never builds an archive name.
    if (style >= names.size())
        return {};
    return JoinPath(State().IconDir, Group) + QLatin1Char('-') + names[style] + QStringLiteral(".zip");
}

void LoadGroupSvgIcons(const QString &Group, std::initializer_list<TSVGIconImageList *> Lists)
{
    const TIconState &state = State();
    if (state.IconStyle == 0)
        return;
    const QString group = Group.isEmpty() ? QStringLiteral("default") : Group;
    for (const TZipImages &archive : state.Archives) {
        if (archive.ImgGroup.compare(group, Qt::CaseInsensitive) != 0)
            continue;
        // Entries are read by the program's zip reader, which this build
        // does not have yet: the built-in icons stay.
        static bool told = false;
        if (!told) {
            qWarning("Icon archives cannot be read yet; the built-in icons are shown");
            told = true;
        }
        Q_UNUSED(Lists);
        return;
    }
}

void LoadSvgIcons(std::initializer_list<TSVGIconImageList *> Lists)
{
    LoadGroupSvgIcons(QStringLiteral("default"), Lists);
}
