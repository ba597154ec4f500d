// Remote names and paths of the FTP client: the mapping between local names
// and the names stored on a server, the "/" path helpers, and which names
// from a server listing may be used at all.
#pragma once

#include "core/text/StringUtils.h"

#include <QString>

#include <functional>

// The remote form: each character of ReplaceChars escaped as "%" + four hex
// digits, then the case changed by CaseMode.
QString ModifyFtpName(const QString &FName, const QString &ReplaceChars, TTextChange CaseMode);
// The local form: each escape of a character of ReplaceChars ("%" + its four
// hex digits, in either case) becomes that character; any other "%" stays.
// The case is not restored.
QString RetrieveFtpName(const QString &FName, const QString &ReplaceChars);
// With UseQuotes and a blank in S: S in double quotes, inner quotes doubled.
QString MakeQuotedFtpPath(const QString &S, bool UseQuotes);

QString IncludeTrailingSlash(const QString &Path); // "" stays ""
QString ExcludeTrailingSlash(const QString &Path); // one "/" removed
bool IsAbsoluteFtpPath(const QString &Path);
QString MakeFtpPath(const QString &Path); // "\" becomes "/"
// The part after the last of the Delimiters characters; all of Path without one.
QString ExtractLastFtpName(const QString &Delimiters, const QString &Path);
// The part before the last "\" or "/"; "" without one.
QString ExtractFtpDir(const QString &Path);
QString JoinFtpPath(const QString &Dir, const QString &Name);
// Path without BaseDir in front (both with "/" separators, case ignored);
// "" when Path does not start with BaseDir.
QString ExtractRelativeFtpPath(const QString &BaseDir, const QString &Path);
// The folder above Dir ("/" separators, a trailing one ignored): the part
// before its last "/" or "\", "/" when that is empty (also for "/" itself).
QString FtpParentDir(const QString &Dir);
// Name inside the folder Dir ("/" + Name for the root).
QString ChildFtpPath(const QString &Dir, const QString &Name);
// Path as an absolute path: itself when absolute, else below Dir.
QString AbsoluteFtpPath(const QString &Dir, const QString &Path);

// Bytes of the longest name a local folder holds.
constexpr int MaxLocalNameBytes = 255;
// A name from a listing (local form) names an entry of that folder only:
// not empty, not "." or "..", no "/", "\", NUL, CR or LF, and no longer
// than a local name can be.
bool IsUsableListedName(const QString &Name);
// A name that would break a command line: NUL, CR or LF in it.
bool BreaksFtpCommand(const QString &Name);

// Whether a refusal (Code) of a command on Path may speak of the server
// rather than of that path: "not understood in its parameters" (501) for a
// path of anything but printable ASCII without blanks is of the path only.
bool RefusalMayBeOfServer(int Code, const QString &Path);

// A backup run's own names on a server while it replaces a copy: the upload
// "<final>.<tag>.tmp" and the replaced copy set aside "<final>.<tag>.~old"
// ("-<n>" after the tag where a stored file bears the name). The tag
// "vx<pid>-<8 hex digits>" names the process and, by its digits, the
// machine, so that a later run tells a leftover of a process that is gone.
// A server's name rules may change their case.
enum class TFtpRunNameKind { None, Upload, Aside };

struct TFtpRunName
{
    TFtpRunNameKind Kind = TFtpRunNameKind::None;
    QString Final;   // the copy's name it stands for
    qint64 Pid = 0;
    QString Machine; // 8 lower-case hex digits
};

// This machine's digits of the tag.
QString FtpMachineMark();
// The tag of this process: "vx<pid>-" + FtpMachineMark().
QString FtpRunTag();
// The name of Kind (not None) for Final with Tag; N > 1 adds "-<N>".
QString MakeFtpRunName(const QString &Final, TFtpRunNameKind Kind, const QString &Tag, int N = 1);
// What Name (a file name, any case) is; Kind None for any other name. The
// recogniser of every temporary name of a run (core/fs/RunLeftovers) tells it.
TFtpRunName ParseFtpRunName(const QString &Name);
// Name is a run's upload or a copy it set aside.
bool IsFtpRunName(const QString &Name);
// The process that made N is known to be gone: one of the machine Machine
// that Alive says is not running. A name of another machine is never known
// to be free.
bool IsOrphanedFtpRunName(const TFtpRunName &N, const QString &Machine, const std::function<bool(qint64 Pid)> &Alive);
// The final name the aside copy Name stands in for where the process that
// set it aside is known to be gone (IsOrphanedFtpRunName) and Listed says no
// copy has that name: killed between its two renames, the run left it as
// the last whole version of the file. Empty for any other name.
QString FtpAsideStandsFor(const QString &Name, const std::function<bool(const QString &Final)> &Listed,
                          const QString &Machine, const std::function<bool(qint64 Pid)> &Alive);
