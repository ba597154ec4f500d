// Decisions about one file of a backup to an FTP server: whether it is
// uploaded, and the names its upload and the replaced copy take on the
// server while the copy is replaced.
#pragma once

#include "engine/run/CopyFileRule.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <functional>
#include <optional>

// The local rule with what a server can tell: no attributes, no one-hour
// rule, no size limit. StoredAsIs: the copy is the plain file, whose listed
// size (StoredSize) is the source's: another size is a change in every
// mode. A compressed, zipped or encrypted copy tells no size, so "sizes
// only" compares its times as "time stamps or sizes" does (and its size
// never decides).
TCopyFileDecision FtpCopyFileAction(const TCopyFileFacts &Facts, TCopyFileRules Rules, bool StoredAsIs);

// A copy left as it is by its listed time may bear only the time of its
// upload: it is listed newer than its source (beyond the task's tolerance)
// and no entry of the record (Recorded) tells the time it was meant to
// have. Where the server keeps no times, such a copy is uploaded again.
// Never where the times decide nothing (the archive bit, or the size of a
// copy stored as it is).
bool FtpListedTimeInDoubt(const TCopyFileFacts &Facts, const TCopyFileRules &Rules, bool StoredAsIs, bool Recorded);

// The permission bits a copy on a server is given (SITE CHMOD), from the
// mode of the source as its upload read it: a local copy's (NewFileMode),
// with owner write, since a server's copy carries no read-only attribute
// (and a read-only copy could not be stamped or replaced on some servers).
// None when the source's mode is not known: the server's own mode stays.
std::optional<mode_t> FtpCopyMode(std::optional<mode_t> SourceMode, mode_t Umask, bool CopyPermissions);

// When a copy on a server is given the mode Wanted (FtpCopyMode): not at
// all where Wanted is what the server gives a new file (Default), before
// its data (an empty upload takes the mode, the data follows) where it
// withholds from group or others a bit they would have (with an unknown
// default, not yet learnt or not told: read), else after its data. Not at
// all without a mode to give or where the server keeps none.
enum class TFtpModeStep { None, BeforeData, AfterData };
TFtpModeStep FtpModeStep(std::optional<mode_t> Wanted, std::optional<mode_t> Default, bool ModesRefused);

// True when a file of the folder's backup is stored under Name (the name of
// another source file's copy).
using TStoredNameTaken = std::function<bool(const QString &Name)>;

// The name a copy is uploaded under before it takes the name RemoteName:
// the run's upload name of Tag (net/FtpNames.h), numbered on where a
// stored name has it; where that would pass the bytes a folder's name can
// hold, of a hash of RemoteName in its place.
QString FtpUploadName(const QString &RemoteName, const QString &Tag, const TStoredNameTaken &Taken);
// The name the replaced copy takes until its successor has its final name
// and time: the run's aside name of Tag, likewise.
QString FtpAsideName(const QString &RemoteName, const QString &Tag, const TStoredNameTaken &Taken);
// The names earlier versions uploaded and set aside under (".tmp" and
// ".~old" appended), removed where the file is replaced unless stored.
QStringList LegacyFtpRunNames(const QString &RemoteName);

// What a run does with the uploads and aside copies of runs killed before
// they ended, among the names Listed of a folder: an upload is deleted; an
// aside copy takes its name back where no copy has it (it is the only
// whole one), else it is deleted and the copy under that name counts as
// suspect (it may bear the upload's time: its stamp may not have been
// set). Only names of a process known to be gone (IsOrphanedFtpRunName)
// and never a stored name.
struct TFtpLeftoverStep
{
    QString Name;
    QString RestoreAs; // empty: delete Name
    bool operator==(const TFtpLeftoverStep &) const = default;
};
struct TFtpLeftovers
{
    QList<TFtpLeftoverStep> Steps;
    QStringList Suspect;
};
TFtpLeftovers FtpLeftovers(const QStringList &Listed, const TStoredNameTaken &Stored, const QString &Machine,
                           const std::function<bool(qint64 Pid)> &Alive);
// The same of Count names read one by one (NameAt), never gathered.
TFtpLeftovers FtpLeftovers(int Count, const std::function<QString(int Index)> &NameAt, const TStoredNameTaken &Stored,
                           const QString &Machine, const std::function<bool(qint64 Pid)> &Alive);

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
