/*
 * Builds the numbered copy names and decides which copies move, stay or go. File access goes
 * through the caller's TArchiveCopyStore, whose four functions must be set.
 */
#include "engine/run/ArchiveCopies.h"

#include "core/fs/PathUtils.h"
#include "core/text/NumberUtils.h"

namespace {
constexpr int LastCopyNumber = 99;
constexpr int CopyNumberDigits = 2;
} // namespace

QString ArchiveCopyName(const QString &ArchiveName, const TSecSettings &Sec, int Number)
{
    QString suffix = QLatin1Char('.') + Sec.FileSuffix;
    // With the suffix "v#", copy 3 gets ".v03".
    suffix.replace(QLatin1Char('#'), IntToStrZero(CopyNumberDigits, Number));
    return InsertSuffix(ArchiveName, suffix);
}

void RotateArchiveCopies(const QString &ArchiveName, const TSecSettings &Sec, const TArchiveCopyStore &Store)
{
    // Without "#" all copies share one name, and the loop would remove the file it is about to
    // move.
    if (Sec.MaxHist <= 1 || !Sec.FileSuffix.contains(QLatin1Char('#')))
        return;
    const auto copy = [&](int K) { return ArchiveCopyName(ArchiveName, Sec, K); };
    // Runs from the top down: with MaxHist 3, copy 2 becomes 3 before copy 1 becomes 2, so no copy
    // lands on one still to be moved.
    for (int k = Sec.MaxHist; k >= 2; --k) {
        const QString older = copy(k - 1);
        if (!Store.Present(older, false))
            continue;
        // k is the number the copy would get: with MinHist 2, copy 2 may go by age, but copy 1 may
        // not.
        if (Sec.AgeInWeeks > 0 && k > Sec.MinHist && Store.PastAge(older)) {
            Store.Remove(older, QString());
            continue;
        }
        const QString newer = copy(k);
        // If the target name could not be cleared, the older copy stays where it is.
        if (Store.Remove(newer, older))
            Store.Move(older, newer);
    }
    // Copies beyond the number kept, left after it was lowered.
    for (int k = Sec.MaxHist + 1; k <= LastCopyNumber; ++k)
        if (Store.Present(copy(k), true))
            Store.Remove(copy(k), QString());
}
