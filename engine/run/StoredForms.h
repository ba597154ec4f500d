// The stored forms of a file at the destination (plain, ".gz", ".gze",
// ".enc", single-file ".zip"), the forms a new copy replaces, and the names
// under which the source files of one folder are stored: which file a
// stored name belongs to, and which replaced forms may go without removing
// the copy of another file.
#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

// Extension of the form a file is stored in: ".zip" (as zip, compressed or
// not), ".gze" (compressed and encrypted), ".gz", ".enc", or none.
QString StoredFormExt(bool ZipCompress, bool Compress, bool Encrypted);

// Extensions (appended to the destination name) of the other forms a copy
// stored with FormExt replaces; "" is the plain copy.
QStringList OtherStoredFormExts(const QString &FormExt, bool Compress, bool Encrypted);

// The stored names of the source files of one folder. Which file is first
// does not depend on the order they are added in: of two files stored
// under one name, the one first by name keeps it. Names are compared in the
// form they meet others under at the destination (an FTP server's form).
class TFolderStoredNames
{
public:
    using TMeetingName = std::function<QString(const QString &)>;
    // Meeting: the form a stored name meets others under; none for itself.
    explicit TFolderStoredNames(TMeetingName Meeting = {}) : FMeeting(std::move(Meeting)) {}

    // A source file of the folder that would be stored as Stored (a name in
    // the destination folder). Taken: the run backs it up (selected), so
    // it competes for that name.
    void Add(const QString &Source, const QString &Stored, bool Taken);
    // The folder's listing was incomplete: no name is known to be free.
    void MarkIncomplete() { FComplete = false; }

    // The taken source file whose copy Stored is, or whose copy meets it;
    // "" when none.
    QString Owner(const QString &Stored) const;
    // Owner of Stored, when it is another file than Source: "" when the
    // taken file Source keeps its stored name Stored. While every taken
    // file is stored under its own name, no other can meet one, and no
    // table of names is made.
    QString OtherOwner(const QString &Source, const QString &Stored) const;
    // The names among Forms (paths or names in the destination folder) that
    // are no source file's own stored name, compared without regard to case
    // (a case-blind destination holds one file for both); none when the
    // listing was incomplete.
    QStringList Removable(const QStringList &Forms) const;

private:
    QString Meeting(const QString &Stored) const { return FMeeting ? FMeeting(Stored) : Stored; }
    // The taken files stored under their own names into FOwners.
    void ListOwnNames() const;
    void Claim(const QString &MeetingName, const QString &Source) const;

    TMeetingName FMeeting;
    mutable QHash<QString, QString> FOwners; // meeting name -> taken source first by name
    // Taken files stored under their own names, not yet in FOwners.
    mutable QStringList FOwnNames;
    // Every taken file so far is stored under its own name (and names meet
    // as themselves).
    bool FAllOwn = true;
    QStringList FMeetings;           // meeting names of all source files
    // FMeetings case folded, made at the first question: a folder whose
    // files are all current asks none.
    mutable QSet<QString> FClaimed;
    mutable qsizetype FFolded = 0; // of FMeetings in FClaimed
    bool FComplete = true;
};
