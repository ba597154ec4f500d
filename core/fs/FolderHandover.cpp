/*
 * Keep parks one open descriptor in the thread's outermost handover, and Take gives it out once,
 * for a matching path; the thread-local pointer makes locks unnecessary.
 */
#include "core/fs/FolderHandover.h"

#include <unistd.h>

namespace {

thread_local TFolderHandover *CurrentHandover = nullptr;

// "/a/b/" and "/a/b" name one folder.
QByteArray WithoutTrailingSlash(const QByteArray &Path)
{
    qsizetype end = Path.size();
    // The size limit keeps the root: "//" becomes "/", not an empty path.
    while (end > 1 && Path[end - 1] == '/')
        --end;
    return Path.left(end);
}

} // namespace

TFolderHandover::TFolderHandover()
{
    FOuter = CurrentHandover == nullptr;
    if (FOuter)
        CurrentHandover = this;
}

TFolderHandover::~TFolderHandover()
{
    if (!FOuter)
        return;
    Drop();
    CurrentHandover = nullptr;
}

void TFolderHandover::Drop()
{
    if (FFd >= 0)
        ::close(FFd);
    FFd = -1;
    FPath.clear();
}

bool TFolderHandover::Keep(const QByteArray &Path, int Fd)
{
    TFolderHandover *h = CurrentHandover;
    if (!h)
        return false;
    h->Drop();
    h->FPath = WithoutTrailingSlash(Path);
    h->FFd = Fd;
    return true;
}

int TFolderHandover::Take(const QByteArray &Path)
{
    TFolderHandover *h = CurrentHandover;
    if (!h || h->FFd < 0 || h->FPath != WithoutTrailingSlash(Path))
        return -1;
    const int fd = h->FFd;
    // Ownership passes to the caller; without this reset Drop would later close the caller's
    // descriptor.
    h->FFd = -1;
    h->FPath.clear();
    return fd;
}
