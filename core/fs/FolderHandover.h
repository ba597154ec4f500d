// A folder opened to be checked, handed on to the listing that follows.
// While a handover lives on a thread, the folder CheckDirAccess opened
// there last stays open, and the next scan there that lists the same path
// for its names takes it instead of opening the folder a second time. What
// is not taken is closed with the handover.
#pragma once

#include <QByteArray>

class TFolderHandover
{
public:
    // Inside another handover of the thread the outer one holds.
    TFolderHandover();
    ~TFolderHandover();
    TFolderHandover(const TFolderHandover &) = delete;
    TFolderHandover &operator=(const TFolderHandover &) = delete;

    // For the lister: Fd, the folder Path opened to be listed, is kept
    // (true) when a handover lives on this thread; one kept before is
    // closed. Without one the caller keeps Fd.
    static bool Keep(const QByteArray &Path, int Fd);
    // The folder kept for Path (a trailing "/" aside), now the caller's;
    // -1 when none is.
    static int Take(const QByteArray &Path);

private:
    void Drop();
    bool FOuter = false;
    QByteArray FPath;
    int FFd = -1;
};
