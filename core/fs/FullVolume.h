// What a run says of a volume that has no room left.
#pragma once

#include <QString>

// The error line of a run that found the volume holding Path full (no room
// for data, or for another file): the volume and the reason.
QString FullVolumeText(const QString &Path);
