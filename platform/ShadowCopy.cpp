/*
 * Supplies the texts of the shadow copy steps and the access to the snapshot backend in use, with
 * two simple backends. The default one reports that it is unavailable and throws EVssError from
 * its snapshot operations. The recording one logs each operation as a line of text and then
 * succeeds or throws as its fields tell it, so a test can script a backup and check the order of
 * calls, also from another thread. Slot holds the current backend for the whole process.
 */
#include "platform/ShadowCopy.h"

#include "core/text/ExtSysUtils.h"
#include "core/fs/PathUtils.h"
#include "core/text/Translate.h"
#include "platform/ServiceSlot.h"

#include <QDeadlineTimer>
#include <QMutexLocker>
#include <QThread>

namespace {

TServiceSlot<TShadowCopyBackend> Slot([] { return std::make_shared<TNoShadowCopyBackend>(); });

// Texts in N_() are marked for translation and looked up by Tr when shown. Log texts are used as
// they stand, so the log reads the same in every language.
struct TStatusEntry
{
    const char *Log;
    const char *Display; // nullptr: as the log text
};

// The log text and the status-line text of each step; only step 8 differs.
const TStatusEntry StatusTexts[VssStatusCount] = {
    {N_("Volume Shadow Copy could not be initialized on this system!"), nullptr},
    {N_("Initializing IVssBackupComponents Interface ..."), nullptr},
    {N_("Initialize writer metadata ..."), nullptr},
    {N_("Gathering writer metadata ..."), nullptr},
    {N_("Gathering writer status ..."), nullptr},
    {N_("Discover directly excluded components ..."), nullptr},
    {N_("Discover components that reside outside the shadow set ..."), nullptr},
    {N_("Discover all excluded components ..."), nullptr},
    {"Discover excluded writes ...", N_("Discover excluded writers ...")},
    {N_("Discover explicitly included components ..."), nullptr},
    {N_("Select explicitly included components ..."), nullptr},
    {N_("Saving the backup components document ..."), nullptr},
    {N_("Add volumes to snapshot set ..."), nullptr},
    {N_("Preparing for backup ..."), nullptr},
    {N_("Creating the shadow copy ..."), nullptr},
    {N_("Shadow copy set successfully created"), nullptr},
    {N_("Querying all shadow copies in the system ..."), nullptr},
    {N_("Querying all shadow copies with the SnapshotSetID %s ..."), nullptr},
    {N_("Creating shadow set {%s} ..."), nullptr},
    {N_("Completing the backup ..."), nullptr},
};

} // namespace

QString VssStatusText(int No, bool ForDisplay, const QString &Arg)
{
    // A number outside the table gives an empty string instead of reading past the array.
    if (No < 0 || No >= VssStatusCount)
        return QString();
    const TStatusEntry &e = StatusTexts[No];
    // For step 8 the log gets "Discover excluded writes ..." and the display the translation of
    // "Discover excluded writers ...". The other steps have no display text and fall back to
    // translating the log text.
    const QString pattern = ForDisplay ? Tr(e.Display ? e.Display : e.Log) : QString::fromLatin1(e.Log);
    // Arg matters only for patterns with a placeholder: step 18 with "ab" in the log gives
    // "Creating shadow set {ab} ...". Other steps ignore it.
    return pattern.contains(QLatin1String("%s")) ? SafeFormat(pattern, {Arg}) : pattern;
}

QString AddTrailingDelimiter(const QString &Path)
{
    return IncludeTrailingDelimiter(Path);
}

std::shared_ptr<TShadowCopyBackend> GetShadowCopyBackend()
{
    return Slot.Get();
}

void SetShadowCopyBackend(std::shared_ptr<TShadowCopyBackend> Backend)
{
    Slot.Set(std::move(Backend));
}

bool IsVssAvailable()
{
    // The backend must be given a place for its reason, which is dropped here; callers that want
    // to show it ask the backend themselves.
    QString reason;
    return GetShadowCopyBackend()->IsAvailable(reason);
}

// ---- TNoShadowCopyBackend ---------------------------------------------------

QString TNoShadowCopyBackend::UnavailableText()
{
    return QStringLiteral("No snapshot service is available on this system");
}

QString TNoShadowCopyBackend::Name() const
{
    return QStringLiteral("none");
}

bool TNoShadowCopyBackend::IsAvailable(QString &Reason)
{
    Reason = UnavailableText();
    return false;
}

TShadowSnapshot TNoShadowCopyBackend::CreateSnapshot(const QString &, const QUuid &, TShadowCopyProgress &)
{
    // No snapshot is ever made here, so there is nothing for the caller to delete after this
    // exception.
    throw EVssError(UnavailableText());
}

QString TNoShadowCopyBackend::BackupDocument(const TShadowSnapshot &)
{
    throw EVssError(UnavailableText());
}

void TNoShadowCopyBackend::DeleteSnapshot(const TShadowSnapshot &, bool, TShadowCopyProgress &)
{
    throw EVssError(UnavailableText());
}

// ---- TRecordingShadowCopyBackend --------------------------------------------

QString TRecordingShadowCopyBackend::Name() const
{
    return QStringLiteral("test");
}

bool TRecordingShadowCopyBackend::IsAvailable(QString &Reason)
{
    // Reason is cleared on success, so text left from an earlier query does not remain.
    Reason = Available ? QString() : TNoShadowCopyBackend::UnavailableText();
    return Available;
}

TShadowSnapshot TRecordingShadowCopyBackend::CreateSnapshot(const QString &VolumeRoot, const QUuid &SetId,
                                                            TShadowCopyProgress &Progress)
{
    // This line carries the volume root, whereas the document and delete lines carry the device
    // name; a test that matches lines has to use the right one.
    Record(QStringLiteral("create ") + VolumeRoot);
    // Runs without the lock held, so the callback may call Calls() or WaitForCall(). It also runs
    // when the creation is set to fail, since the failure is checked afterwards.
    if (OnCreate)
        OnCreate(Progress);
    if (!CreateFailText.isEmpty())
        throw EVssError(CreateFailText);
    TShadowSnapshot s;
    // Each snapshot gets a fresh id, while the set id is the caller's, so snapshots made with the
    // same SetId belong together.
    s.SnapshotId = QUuid::createUuid();
    s.SnapshotSetId = SetId;
    s.VolumeName = VolumeRoot;
    s.DeviceName = DeviceName;
    s.CreationTime = QDateTime::currentDateTime();
    return s;
}

QString TRecordingShadowCopyBackend::BackupDocument(const TShadowSnapshot &Snapshot)
{
    Record(QStringLiteral("document ") + Snapshot.DeviceName);
    if (!DocumentFailText.isEmpty())
        throw EVssError(DocumentFailText);
    return Document;
}

void TRecordingShadowCopyBackend::DeleteSnapshot(const TShadowSnapshot &Snapshot, bool Succeeded,
                                                 TShadowCopyProgress &)
{
    // Recorded before the failure check, so a failed deletion shows too. Device "d" after a good
    // backup gives "delete d ok", otherwise "delete d failed".
    Record(QStringLiteral("delete ") + Snapshot.DeviceName + (Succeeded ? QStringLiteral(" ok") : QStringLiteral(" failed")));
    if (!DeleteFailText.isEmpty())
        throw EVssError(DeleteFailText);
}

QStringList TRecordingShadowCopyBackend::Calls() const
{
    // Returns a copy taken under the lock, so the caller can go through it while other threads go
    // on recording.
    QMutexLocker lock(&FLock);
    return FCalls;
}

// Polls until some recorded line equals Line in full; a part of a line does not match. A line
// recorded before the call counts as well and ends the wait at once.
bool TRecordingShadowCopyBackend::WaitForCall(const QString &Line, int TimeoutMs) const
{
    const QDeadlineTimer deadline(TimeoutMs);
    // The list is checked before the deadline, so a timeout of 0 still makes one check. With -1
    // the deadline never expires.
    while (!Calls().contains(Line)) {
        if (deadline.hasExpired())
            return false;
        // Sleeps without the lock, or the recording thread could not add the awaited line.
        QThread::msleep(5);
    }
    return true;
}

void TRecordingShadowCopyBackend::Record(const QString &Line)
{
    QMutexLocker lock(&FLock);
    FCalls.append(Line);
}
