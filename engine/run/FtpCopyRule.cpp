#include "engine/run/FtpCopyRule.h"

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
