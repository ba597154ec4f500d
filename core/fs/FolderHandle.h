// An open folder whose files are made, renamed and stamped by their bare
// names in it (the *at calls): the kernel walks no path per file, and a
// folder below the base that is or becomes a link cannot lead them
// elsewhere.
#pragma once

#include <QString>

#include <memory>
#include <sys/types.h>

class TFolderHandle
{
public:
    TFolderHandle(const TFolderHandle &) = delete;
    TFolderHandle &operator=(const TFolderHandle &) = delete;
    ~TFolderHandle();

    // Base opened as given (a link there is followed: it is the folder the
    // task names), then every part of Sub below it without following a
    // link. 0 and Out set, or the errno (ELOOP or ENOTDIR for a part that
    // is a link or no folder, ENOENT for a missing one).
    static int OpenBelow(const QString &Base, const QString &Sub, std::shared_ptr<TFolderHandle> &Out);
    // The same, making each missing part of Sub as mkdir makes a folder:
    // nothing is made through a link. Made, when given, counts the parts
    // made.
    static int MakeBelow(const QString &Base, const QString &Sub, std::shared_ptr<TFolderHandle> &Out,
                         int *Made = nullptr);
    // The folder Name in this one, not followed if it is a link: what
    // OpenBelow gives for one part more, without walking the parts again.
    int OpenChild(const QString &Name, std::shared_ptr<TFolderHandle> &Out) const;
    // Takes Fd, a folder opened elsewhere, to be closed with the last holder.
    static std::shared_ptr<TFolderHandle> Adopt(int Fd);

    int Fd() const { return FFd; }
    // Path names this very folder, not a link or another folder put in its
    // place since it was opened.
    bool IsAt(const QString &Path) const;
    // The attributes of this folder when Name in Parent is still it, read
    // from its status alone, with the archive bit reported set as for a
    // folder without an archive mark (one this run made): two status reads
    // of open folders, no path walked. -1 when Name there is another entry,
    // a link, or gone. Mode, when given, receives its permission bits.
    int UnmarkedAttrAt(const TFolderHandle &Parent, const QString &Name, mode_t *Mode = nullptr) const;

private:
    explicit TFolderHandle(int Fd) : FFd(Fd) {}
    // OpenBelow, or MakeBelow where Made is given.
    static int WalkBelow(const QString &Base, const QString &Sub, std::shared_ptr<TFolderHandle> &Out, int *Made);
    int FFd;
};
