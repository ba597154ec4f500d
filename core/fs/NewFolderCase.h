// Where a backup under a case rule puts a folder it makes below its
// destination, so that whoever reads the backup later looks in the same
// place.
#pragma once

#include "core/text/StringUtils.h"

#include <QString>

// Dir with the case of the names it adds changed as Mode says; the part
// that exists already keeps its names (they are case-sensitive here), and
// so does Kept, the destination the user typed, and all above it. A
// restore or verify asks it again for the folder a backup made: the
// existing part is then the whole stored path.
QString ChangeCaseOfNewPart(const QString &Dir, TTextChange Mode, const QString &Kept);
