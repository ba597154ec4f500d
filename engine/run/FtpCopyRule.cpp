#include "engine/run/FtpCopyRule.h"

#include "core/fs/NewFileMode.h"
#include "core/text/NameBytes.h"
#include "net/FtpNames.h"

#include <QCryptographicHash>
#include <QHash>
#include <QSet>

#include <sys/stat.h>

#include <algorithm>

namespace {

constexpr int MaxNameTries = 100;
// Hex digits of the name's hash that stand for a name too long to carry
// the run's mark.
constexpr int ShortStemDigits = 16;

QString RunName(const QString &RemoteName, TFtpRunNameKind Kind, const QString &Tag, int N)
{
    const QString name = MakeFtpRunName(RemoteName, Kind, Tag, N);
    // An upload of a name near the bound of what a folder can hold: its
    // hash in place of the name, in the same folder. Its final name is
    // known to the run alone; a killed run's upload is removed either way.
    if (Kind != TFtpRunNameKind::Upload || NameToBytes(name).size() <= MaxLocalNameBytes)
        return name;
    const QString stem = QString::fromLatin1(
        QCryptographicHash::hash(NameToBytes(RemoteName), QCryptographicHash::Sha256).toHex().left(ShortStemDigits));
    return MakeFtpRunName(stem, Kind, Tag, N);
}

QString FreeName(const QString &RemoteName, TFtpRunNameKind Kind, const QString &Tag, const TStoredNameTaken &Taken)
{
    QString name = RunName(RemoteName, Kind, Tag, 1);
    // A bounded search: every name counts as taken when the folder's
    // listing was incomplete.
    for (int n = 2; Taken && Taken(name) && n < MaxNameTries; ++n)
        name = RunName(RemoteName, Kind, Tag, n);
    return name;
}

} // namespace

TCopyFileDecision FtpCopyFileAction(const TCopyFileFacts &Facts, TCopyFileRules Rules, bool StoredAsIs)
{
    TCopyFileFacts facts = Facts;
    Rules.IgnoreAttributes = true;
    Rules.IgnoreOneHour = false;
    Rules.FatLimit = false;
    facts.PlainSize = -1;
    if (!StoredAsIs) {
        if (Rules.CompareMode == CompareOtherSize)
            Rules.CompareMode = CompareOtherTimeOrSize;
        facts.StoredSize = nullptr;
    } else if (facts.DestExists && facts.StoredSize) {
        // The listed size of a plain copy is the source's size: another
        // one is other content whatever the times say, as for local copies.
        facts.PlainSize = facts.StoredSize();
    }
    facts.EncryptionChanged = nullptr;
    return CopyFileAction(facts, Rules);
}

bool FtpListedTimeInDoubt(const TCopyFileFacts &Facts, const TCopyFileRules &Rules, bool StoredAsIs, bool Recorded)
{
    if (!Facts.DestExists || Recorded || Facts.DestTime == 0 || Rules.ByArchiveBit)
        return false;
    if (Rules.CompareMode == CompareOtherSize && StoredAsIs)
        return false;
    return Facts.DestTime > Facts.Time + std::max(Rules.DeltaTime, 0);
}

std::optional<mode_t> FtpCopyMode(std::optional<mode_t> SourceMode, mode_t Umask, bool CopyPermissions)
{
    if (!SourceMode)
        return std::nullopt;
    return NewFileMode(SourceMode, Umask, CopyPermissions, TNewFileForm::nfCopy) | S_IWUSR;
}

TFtpModeStep FtpModeStep(std::optional<mode_t> Wanted, std::optional<mode_t> Default, bool ModesRefused)
{
    if (!Wanted || ModesRefused)
        return TFtpModeStep::None;
    const mode_t wanted = *Wanted & ALLPERMS;
    constexpr mode_t Others = S_IRWXG | S_IRWXO;
    if (!Default) {
        // Data others may read goes up before the default is known; the
        // upload then tells it.
        constexpr mode_t Readable = S_IRGRP | S_IROTH;
        return (wanted & Readable) != Readable ? TFtpModeStep::BeforeData : TFtpModeStep::AfterData;
    }
    const mode_t given = *Default & ALLPERMS;
    if (wanted == given)
        return TFtpModeStep::None;
    return (given & ~wanted & Others) != 0 ? TFtpModeStep::BeforeData : TFtpModeStep::AfterData;
}

QString FtpUploadName(const QString &RemoteName, const QString &Tag, const TStoredNameTaken &Taken)
{
    return FreeName(RemoteName, TFtpRunNameKind::Upload, Tag, Taken);
}

QString FtpAsideName(const QString &RemoteName, const QString &Tag, const TStoredNameTaken &Taken)
{
    return FreeName(RemoteName, TFtpRunNameKind::Aside, Tag, Taken);
}

QStringList LegacyFtpRunNames(const QString &RemoteName)
{
    return {RemoteName + QStringLiteral(".tmp"), RemoteName + QStringLiteral(".~old")};
}

TFtpLeftovers FtpLeftovers(const QStringList &Listed, const TStoredNameTaken &Stored, const QString &Machine,
                           const std::function<bool(qint64 Pid)> &Alive)
{
    return FtpLeftovers(int(Listed.size()), [&Listed](int Index) { return Listed.at(Index); }, Stored, Machine, Alive);
}

TFtpLeftovers FtpLeftovers(int Count, const std::function<QString(int Index)> &NameAt, const TStoredNameTaken &Stored,
                           const QString &Machine, const std::function<bool(qint64 Pid)> &Alive)
{
    TFtpLeftovers r;
    // Only run names and the names they stand for are ever looked up: the
    // set holds those that are listed, not every name of a large folder.
    QSet<QString> asked;
    for (int i = 0; i < Count; ++i) {
        const QString name = NameAt(i);
        const TFtpRunName run = ParseFtpRunName(name);
        if (run.Kind != TFtpRunNameKind::None) {
            asked.insert(name);
            asked.insert(run.Final);
        }
    }
    if (asked.isEmpty())
        return r;
    QSet<QString> present;
    for (int i = 0; i < Count; ++i)
        if (const QString name = NameAt(i); asked.contains(name))
            present.insert(name);
    for (int i = 0; i < Count; ++i) {
        const QString name = NameAt(i);
        if (!asked.contains(name))
            continue;
        const TFtpRunName run = ParseFtpRunName(name);
        if (!IsOrphanedFtpRunName(run, Machine, Alive) || (Stored && Stored(name)))
            continue;
        if (!FtpAsideStandsFor(name, [&present](const QString &Final) { return present.contains(Final); }, Machine,
                               Alive)
                 .isEmpty()) {
            r.Steps.append({name, run.Final});
            present.insert(run.Final);
        } else {
            r.Steps.append({name, QString()});
            if (run.Kind == TFtpRunNameKind::Aside && !r.Suspect.contains(run.Final))
                r.Suspect.append(run.Final);
        }
        present.remove(name);
    }
    return r;
}

int HistoryDigits(int MaxHist)
{
    return MaxHist < 10 ? 1 : 2;
}

QList<TFtpRotationStep> FtpHistoryRotation(int MaxHist, const THistoryName &Name, const TStoredNameTaken &Listed)
{
    constexpr int LastNumber = 99;
    const int digits = HistoryDigits(MaxHist);
    // The folder as the steps so far leave it.
    QHash<QString, bool> changed;
    const auto present = [&](const QString &N) { return changed.contains(N) ? changed.value(N) : Listed(N); };
    QList<TFtpRotationStep> steps;
    const auto remove = [&](const QString &N) {
        steps.append({QString(), N});
        changed[N] = false;
    };
    for (int n = LastNumber; n >= 2; --n) {
        const QString cur = Name(n, digits);
        QString prev = Name(n - 1, 2);
        if (n <= 10) {
            prev = Name(n - 1, 1);
            if (!present(prev))
                prev = Name(n - 1, 2);
        }
        if (n <= MaxHist && present(prev)) {
            // Servers differ on a rename onto a present name.
            if (present(cur))
                remove(cur);
            steps.append({prev, cur});
            changed[prev] = false;
            changed[cur] = true;
        } else if (n > MaxHist && present(cur)) {
            // A gap below a copy leaves it where it is.
            remove(cur);
        }
    }
    return steps;
}
