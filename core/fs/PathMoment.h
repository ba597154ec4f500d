// One look at the file system. While a moment lives on a thread, a question
// about a path asked there again is answered as it was the first time:
// whether a walk to it meets a link, the mount table, the file-system table.
// For checks that ask about one folder several times in a row with nothing
// done in between; whoever changes what was asked in the middle (mounts a
// share, lets the user insert a medium) calls Renew.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>

#include <optional>

class TPathMoment
{
public:
    // Inside another moment of the thread the outer one holds.
    TPathMoment();
    ~TPathMoment();
    TPathMoment(const TPathMoment &) = delete;
    TPathMoment &operator=(const TPathMoment &) = delete;

    // The moment of this thread; nullptr outside any.
    static TPathMoment *Current();
    // The current moment (if any) forgets what it learned.
    static void Renew();

    // The answer kept for a walk to Path, if one was.
    std::optional<int> Walk(const QByteArray &Path) const;
    void KeepWalk(const QByteArray &Path, int Answer);
    // True the first time it is asked of What in this moment: the caller
    // looks then, and takes what it kept afterwards.
    bool FirstLook(const void *What);

private:
    bool FOuter = false;
    QHash<QByteArray, int> FWalks;
    QSet<const void *> FLooked;
};
