// The names of an archive's parts on an FTP server while a new set of parts
// replaces the old one: every part goes up under its upload name, the old
// part steps aside while the new one takes its name, and what the new set
// leaves behind is found in the folder's listing.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Part Index (from 0) of an archive of Count parts named ZipName: the
// volumes "name.z01" ... and, last, ZipName itself.
QString ZipPartName(const QString &ZipName, int Index, int Count);
// The name a part is uploaded under: ".tmp" appended to the whole part
// name. No archive part ends so (an archive named "x.tmp.zip", the archive
// of a source folder "x.tmp", may stand beside "x.zip").
QString ZipPartUploadName(const QString &PartName);
// The name an old part takes while its successor is renamed in.
QString ZipPartAsideName(const QString &PartName);
// The parts of the set ZipName that Listed finds: its volumes from "z01" on
// while they follow without a gap, and ZipName itself; 0 without ZipName.
int ListedZipPartCount(const QString &ZipName, const std::function<bool(const QString &Name)> &Listed);
// Of the names Listed in the archive's folder, those that belong to the
// archive ZipName but not to its set of Count parts: volumes of an older,
// larger set, and upload and aside names of parts. The part letter "z"
// and the suffixes match in either case (a server that upper-cases names).
QStringList StaleZipParts(const QString &ZipName, int Count, const QStringList &Listed);
