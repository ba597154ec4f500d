#include "controls/ImageLoader.h"

#include "core/PathUtils.h"

#include <QList>

namespace {

struct TIconState
{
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

void LoadGroupSvgIcons(const QString &, std::initializer_list<TSVGIconImageList *>)
{
    if (State().IconStyle == 0)
        return;
}

void LoadSvgIcons(std::initializer_list<TSVGIconImageList *> Lists)
{
    LoadGroupSvgIcons(QStringLiteral("default"), Lists);
}
