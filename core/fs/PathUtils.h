// Stateless path and file-name functions.
//
// Paths are POSIX paths: "/" is the only delimiter (a backslash is an ordinary
// character), a path is absolute when it begins with "/", and paths compare
// case-sensitively. There is no drive part: the root "/" takes its place where
// a function removes or tests one. Nothing here touches the file system except
// GetExistingDir; no function raises.
#pragma once

#include <QChar>
#include <QString>

inline constexpr QChar PathDelimiter = QLatin1Char('/');

// Path with "/" appended unless it already ends in one; "" stays "".
QString IncludeTrailingDelimiter(const QString &Path);
// Path without its trailing "/" characters; "/" stays "/".
QString ExcludeTrailingDelimiter(const QString &Path);

// Both paths, with a trailing delimiter, are equal; two empty paths are equal.
bool SamePath(const QString &PathA, const QString &PathB);
// As SamePath, but False when PathA is empty.
bool SameNonEmptyPath(const QString &PathA, const QString &PathB);

// Extension of the last component without its dot ("" when it has none);
// a leading dot counts: ".profile" has the extension "profile".
QString GetExtension(const QString &FileName);
// FileName without the dot and extension of its last component.
QString RemoveExtension(const QString &FileName);
// "" for an empty FileName; else the extension replaced by Ext (with or
// without its dot); an empty Ext removes the extension.
QString ChangeExtension(const QString &FileName, const QString &Ext);
// Mode 0: appends Ext unless the name already has it (ignoring case);
// mode 1: replaces the extension; mode 2 and above: always appends.
// FileName unchanged when FileName or Ext is empty.
QString AddExtension(const QString &FileName, const QString &Ext, int Mode);
// Dir when Name is empty, Name when Dir is empty, else Dir + "/" + Name.
QString JoinPath(const QString &Dir, const QString &Name);
// Name with DefExt appended when it holds no dot, placed in Dir unless it is
// absolute or Dir is empty.
QString CompleteFileName(const QString &Dir, const QString &Name, const QString &DefExt);
// RemoveExtension(FileName) + Suffix + Ext (a dot put before a bare Ext).
QString ChangeExtensionWithSuffix(const QString &FileName, const QString &Suffix, const QString &Ext);
// Suffix inserted before the extension: "a.txt" with "_1" gives "a_1.txt".
QString InsertSuffix(const QString &FileName, const QString &Suffix);

// Wildcard test, ignoring case: "*" any run, "?" one character, "[...]" a set
// of characters and ranges ("[a-f0-9]"), "[!...]" its complement. An unclosed
// "[" is an ordinary character. False for an empty Mask.
bool MatchesFileMask(const QString &Mask, const QString &FileName);

// Display form of Path in at most MaxLen characters: middle folders replaced
// by "...", or "..." and the tail when that is not enough.
QString ShortenPath(const QString &Path, int MaxLen);

// Path without its last component: "/a/b" and "/a/b/" give "/a"; "/a" and "/"
// give "/"; a relative name without "/" is returned as it is.
QString GetParentDir(const QString &Path);
// Last component after removing one trailing "/": "/a/b/" gives "b".
QString ExtractLastDir(const QString &Path);
// Path equals Dir or lies below it (whole components); False for an empty Dir.
bool IsParentPath(const QString &Dir, const QString &Path);
// True for the root "/" and for "".
bool IsDriveRoot(const QString &Path);
// True when Path begins with "/".
bool IsAbsolutePath(const QString &Path);
// "" when both are the same folder; Path below BaseDir relative to it;
// else Path unchanged.
QString MakeRelativePath(const QString &BaseDir, const QString &Path);
// Path when absolute, else BaseDir + "/" + Path (not normalised).
QString MakeAbsolutePath(const QString &BaseDir, const QString &Path);
// Path when absolute, else BaseDir + "/" + Path with "." and ".." resolved
// (never above "/"); a trailing "/" is kept.
QString ExpandRelativePath(const QString &BaseDir, const QString &Path);
// Longest run of leading whole components common to both, with its trailing
// "/" ("/a/b" and "/a/c" give "/a/"); "" when none.
QString ExtractCommonPath(const QString &PathA, const QString &PathB);
// Path when it is an existing folder, else its nearest existing parent;
// Default for an empty or relative Path.
QString GetExistingDir(const QString &Path, const QString &Default);

// The user's folders by their bytes (core/text/NameBytes), so that a home
// whose name is no UTF-8 is the folder it names: QDir::homePath(),
// QDir::currentPath() and QStandardPaths turn such bytes into U+FFFD.
// $HOME, else the folder of the user's account; never with a trailing "/".
QString GetHomeDir();
// $Variable when it holds an absolute path, else GetHomeDir() + "/" +
// Fallback (the rule of XDG_CONFIG_HOME, XDG_DATA_HOME...).
QString GetXdgDir(const char *Variable, const char *Fallback);
// The current folder ("" when it cannot be read).
QString GetCurrentDir();
// A path that Qt built from its home folder (QStandardPaths) moved onto
// GetHomeDir(); any other path unchanged.
QString ByteTrueHomePath(const QString &QtPath);

// No drive letters here: Path unchanged.
QString ReplaceDriveLetter(const QString &Path, const QString &Drive);
// An absolute Path relative to the root ("/a/b" gives "a/b", "/" gives "");
// a relative Path unchanged.
QString RemoveDrive(const QString &Path);

// Name holds no character below 32 and none of " * / : < > ? \ | (so it is
// valid on every destination file system); an empty Name is valid.
bool IsValidFileName(const QString &Name);
// Name names a file in the folder it is joined to: not empty, not "." or
// "..", no "/" and no NUL.
bool IsPlainFileName(const QString &Name);
// Name with every character that IsValidFileName rejects replaced by Ch.
QString ReplaceInvalidFileNameChars(const QString &Name, QChar Ch);
// False for "." and "..", and for a Name that starts with one of the
// characters of ExcludedFirstChars; the filter of every folder scan.
bool IsRealDirName(const QString &Name, const QString &ExcludedFirstChars = QString());
