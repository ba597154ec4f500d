/*
 * Renders the "logo" glyph at each listed size into one QIcon and installs that for the whole
 * application. Pixmaps need the application object, so it must exist first.
 */
#include "controls/ProgramIcon.h"

#include "controls/ImageLoader.h"
#include "controls/SvgIcons.h"

#include <QApplication>
#include <QIcon>

namespace {

// Desktops pick the size they show from these.
constexpr int IconSizes[] = {16, 24, 32, 48, 64, 128};

} // namespace

QIcon ProgramIcon()
{
    TSVGIconImageList logo({QStringLiteral("logo")}, IconSizes[0]);
    LoadGroupSvgIcons(QStringLiteral("default"), {&logo});
    QIcon icon;
    for (const int size : IconSizes) {
        // The size must change before Pixmap is taken for it.
        logo.SetSize(size);
        icon.addPixmap(logo.Pixmap(0));
    }
    return icon;
}

void SetProgramWindowIcon()
{
    QApplication::setWindowIcon(ProgramIcon());
}
