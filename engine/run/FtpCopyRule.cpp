#include "engine/run/FtpCopyRule.h"

#include <QHash>

namespace {

constexpr int MaxNameTries = 100;

QString FreeName(const QString &RemoteName, const QString &First, const QString &Next, const TStoredNameTaken &Taken)
{
    QString name = RemoteName + First;
    // A bounded search: every name counts as taken when the folder's
    // listing was incomplete.
    for (int n = 2; Taken && Taken(name) && n < MaxNameTries; ++n)
        name = RemoteName + Next + QString::number(n);
    return name;
}

} // namespace

TCopyFileDecision FtpCopyFileAction(const TCopyFileFacts &Facts, TCopyFileRules Rules, bool StoredAsIs)
{
    TCopyFileFacts facts = Facts;
    Rules.IgnoreAttributes = true;
    Rules.IgnoreOneHour = false;
    Rules.FatLimit = false;
    if (!StoredAsIs) {
        if (Rules.CompareMode == CompareOtherSize)
            Rules.CompareMode = CompareOtherTimeOrSize;
        facts.StoredSize = nullptr;
    }
    facts.EncryptionChanged = nullptr;
    return CopyFileAction(facts, Rules);
}

QString FtpUploadName(const QString &RemoteName, const TStoredNameTaken &Taken)
{
    if (!Taken || !Taken(RemoteName + QStringLiteral(".tmp")))
        return RemoteName + QStringLiteral(".tmp");
    return FreeName(RemoteName, QStringLiteral(".~tmp"), QStringLiteral(".~tmp"), Taken);
}

QString FtpAsideName(const QString &RemoteName, const TStoredNameTaken &Taken)
{
    return FreeName(RemoteName, QStringLiteral(".~old"), QStringLiteral(".~old"), Taken);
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
