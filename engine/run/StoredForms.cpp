/*
 * Maps the zip, compress and encrypt settings to the extension of a stored copy, lists the other
 * extensions such a copy replaces, and settles which source file of a folder holds a stored name.
 * Add records each file; Owner, OtherOwner and Removable build their tables from those records
 * when first asked. These const queries therefore change shared mutable state and take no lock.
 */
#include "engine/run/StoredForms.h"

namespace {

const QString ZipExt = QStringLiteral(".zip");
const QString GzExt = QStringLiteral(".gz");
const QString GzeExt = QStringLiteral(".gze");
const QString EncExt = QStringLiteral(".enc");

QString LastName(const QString &Path)
{
    return Path.mid(Path.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

QString StoredFormExt(bool ZipCompress, bool Compress, bool Encrypted)
{
    if (ZipCompress)
        return ZipExt;
    if (Compress)
        return Encrypted ? GzeExt : GzExt;
    return Encrypted ? EncExt : QString();
}

QStringList OtherStoredFormExts(const QString &FormExt, bool Compress, bool Encrypted)
{
    if (FormExt == ZipExt) {
        if (Compress)
            return {QString(), EncExt, GzExt, GzeExt};
        if (Encrypted)
            return {QString(), GzExt, GzeExt};
        return {QString(), GzExt, GzeExt, EncExt};
    }
    if (FormExt == GzeExt)
        return {QString(), EncExt, ZipExt, GzExt};
    if (FormExt == GzExt)
        return {QString(), EncExt, ZipExt, GzeExt};
    if (FormExt == EncExt)
        return {ZipExt, GzExt, GzeExt, QString()};
    return {ZipExt, GzExt, GzeExt, EncExt};
}

void TFolderStoredNames::Add(const QString &Source, const QString &Stored, bool Taken)
{
    // Recorded before Taken is looked at, so the stored name of an unselected file also blocks a
    // removal in Removable.
    const QString meeting = Meeting(Stored);
    FMeetings.append(meeting);
    if (!Taken)
        return;
    // Names of one folder differ: a file under its own name meets only a
    // file stored under another name.
    if (!FMeeting && Stored == Source) {
        FOwnNames.append(Source);
        return;
    }
    FAllOwn = false;
    Claim(meeting, Source);
}

void TFolderStoredNames::Claim(const QString &MeetingName, const QString &Source) const
{
    // The result does not depend on the order of the calls: "b" then "a" claiming one name leaves
    // "a", as does the reverse. The comparison goes by character code, so "B" wins over "a".
    auto it = FOwners.find(MeetingName);
    if (it == FOwners.end())
        FOwners.insert(MeetingName, Source);
    else if (Source < it.value())
        it.value() = Source;
}

void TFolderStoredNames::ListOwnNames() const
{
    for (const QString &name : std::as_const(FOwnNames))
        Claim(name, name);
    // Emptied so that the next question claims only the names added since.
    FOwnNames.clear();
}

QString TFolderStoredNames::Owner(const QString &Stored) const
{
    ListOwnNames();
    return FOwners.value(Meeting(Stored));
}

QString TFolderStoredNames::OtherOwner(const QString &Source, const QString &Stored) const
{
    if (FAllOwn && !FMeeting && Stored == Source)
        return QString();
    const QString owner = Owner(Stored);
    return owner == Source ? QString() : owner;
}

QStringList TFolderStoredNames::Removable(const QStringList &Forms) const
{
    QStringList removable;
    if (!FComplete)
        return removable;
    // FFolded continues where the last call stopped: with three names folded and two added since,
    // the loop starts at index 3.
    for (; FFolded < FMeetings.size(); ++FFolded)
        FClaimed.insert(FMeetings.at(FFolded).toCaseFolded());
    for (const QString &form : Forms)
        if (!FClaimed.contains(Meeting(LastName(form)).toCaseFolded()))
            removable.append(form);
    return removable;
}
