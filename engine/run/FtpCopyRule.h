// Decisions about one file of a backup to an FTP server: whether it is
// uploaded, and the names its upload and the replaced copy take on the
// server while the copy is replaced.
#pragma once

#include "engine/run/CopyFileRule.h"

#include <QList>
#include <QString>

#include <functional>

// The local rule with what a server can tell: no attributes, no one-hour
// rule, no size limit. StoredAsIs: the copy is the plain file; a compressed,
// zipped or encrypted copy tells no size, so "sizes only" compares its times
// as "time stamps or sizes" does (and its size never decides).
TCopyFileDecision FtpCopyFileAction(const TCopyFileFacts &Facts, TCopyFileRules Rules, bool StoredAsIs);

// True when a file of the folder's backup is stored under Name (the name of
// another source file's copy).
using TStoredNameTaken = std::function<bool(const QString &Name)>;

// The name a copy is uploaded under before it replaces RemoteName: ".tmp"
// appended, else ".~tmp", then ".~tmp2" ... whichever is no stored name.
QString FtpUploadName(const QString &RemoteName, const TStoredNameTaken &Taken);
// The name the replaced copy takes until its successor has its final name:
// ".~old" appended, else ".~old2" ... likewise.
QString FtpAsideName(const QString &RemoteName, const TStoredNameTaken &Taken);

// One step that makes room for a new numbered security copy on a server:
// Name deleted, or From renamed to Name.
struct TFtpRotationStep
{
    QString From; // empty: delete Name
    QString Name;
    bool operator==(const TFtpRotationStep &) const = default;
};

// The name of history copy N written with at least Digits digits.
using THistoryName = std::function<QString(int N, int Digits)>;

// The steps before copy number 1 of MaxHist (2 or more) can be made, for
// the copies Listed finds: from number 99 down, each copy moves one number
// up, and one deleted under that number goes first, so the version just
// moved is never the one deleted; a copy with a gap below it stays; copies
// above MaxHist go.
QList<TFtpRotationStep> FtpHistoryRotation(int MaxHist, const THistoryName &Name, const TStoredNameTaken &Listed);
// Digits of the numbers of history copies.
int HistoryDigits(int MaxHist);
