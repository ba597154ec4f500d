// The local files an FTP backup's remote names stand for. A server keeps a
// name in its remote form (characters escaped, case changed: net/FtpNames.h)
// and the case cannot be undone: a listed name is matched to the local
// entry whose remote form equals its own.
#pragma once

#include "core/text/StringUtils.h"

#include <QString>
#include <QStringList>

// The name among LocalNames that the listed name ListedName (its local
// form, escapes undone, as TExtFtp lists it) stands for: itself when it is
// there, else the first whose remote form equals that of ListedName; ""
// when none.
QString MatchRemoteName(const QStringList &LocalNames, const QString &ListedName, const QString &ReplaceChars,
                        TTextChange CaseMode);

// What a local folder says about a listed name.
enum class TRemoteMatch {
    Found,    // an entry of that kind stands for it
    Missing,  // none does (the folder may be missing too)
    Unknown   // the folder cannot be read: nothing can be told
};

// The local entries of one folder at a time, read once per folder, matched
// with listed names.
class TRemoteNameMap
{
public:
    TRemoteNameMap(const QString &ReplaceChars, TTextChange CaseMode);

    // The entry of the folder Dir (with "/") that ListedName stands for:
    // a folder with Dirs, else a file (links and special files are no
    // files). Local: its name.
    TRemoteMatch Find(const QString &Dir, const QString &ListedName, bool Dirs, QString &Local);

private:
    void Read(const QString &Dir);

    QString FReplaceChars;
    TTextChange FCaseMode;
    QString FDir;
    bool FRead = false;
    bool FUnreadable = false;
    QStringList FFiles;
    QStringList FDirs;
};
