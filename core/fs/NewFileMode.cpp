#include "core/fs/NewFileMode.h"

#include "core/fs/FileUtilsPrivate.h"

#include <sys/stat.h>

namespace {

constexpr mode_t AccessBits = S_IRWXU | S_IRWXG | S_IRWXO;
constexpr mode_t AllModeBits = S_ISUID | S_ISGID | S_ISVTX | AccessBits;
// What open(2) asks for a new file before the umask.
constexpr mode_t OpenFileMode = S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;

} // namespace

mode_t NewFileMode(std::optional<mode_t> SourceMode, mode_t Umask, bool CopyPermissions, TNewFileForm Form)
{
    mode_t mode;
    if (!SourceMode)
        mode = OpenFileMode & ~Umask;
    else if (CopyPermissions)
        mode = *SourceMode & (Form == TNewFileForm::nfArchiveEntry ? AccessBits : AllModeBits);
    else
        mode = *SourceMode & AccessBits & ~Umask;
    if (Form == TNewFileForm::nfCopy)
        mode |= S_IRUSR;
    return mode;
}

mode_t NewFolderMode(mode_t SourceMode, mode_t Umask, bool CopyPermissions)
{
    const mode_t mode = CopyPermissions ? SourceMode & AllModeBits : SourceMode & AccessBits & ~Umask;
    return mode | S_IRUSR | S_IXUSR;
}

mode_t ReplacingFileMode(mode_t OldMode, mode_t Decided)
{
    constexpr mode_t ExecBits = S_IXUSR | S_IXGRP | S_IXOTH;
    constexpr mode_t ReadBits = S_IRUSR | S_IRGRP | S_IROTH;
    // Reading and writing as both allow; running for whom the restored file
    // allows it and who could read the old one (a script restored over its
    // older copy keeps its exec bits).
    const mode_t kept = OldMode & Decided & AllModeBits & ~ExecBits;
    return kept | (Decided & ExecBits & ((OldMode & ReadBits) >> 2));
}

mode_t ProcessFileUmask()
{
    return mode_t(fsdetail::ProcessUmask());
}

mode_t ReadProcessFileUmask()
{
    return mode_t(fsdetail::RereadProcessUmask());
}
