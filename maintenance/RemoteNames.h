// The local files an FTP backup's remote names stand for. A server keeps a
// name in its remote form (characters escaped, case changed: net/FtpNames.h)
// and the case cannot be undone: a listed name is matched to the local
// entry whose remote form equals its own. So too the stored names of a
// local backup made under a case rule (TCaseRuleNames).
#pragma once

#include "core/text/StringUtils.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

// The name among LocalNames that the listed name ListedName (its local
// form, escapes undone, as TExtFtp lists it) stands for: itself when it is
// there, else the first whose remote form equals that of ListedName; ""
// when none.
QString MatchRemoteName(const QStringList &LocalNames, const QString &ListedName, const QString &ReplaceChars,
                        TTextChange CaseMode);
// Every name among LocalNames the listed name stands for: itself when it
// is there, then, in their order, those whose remote form equals that of
// ListedName (a case rule gives several names one form).
QStringList MatchRemoteNames(const QStringList &LocalNames, const QString &ListedName, const QString &ReplaceChars,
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
    // The same with every entry it stands for (MatchRemoteNames) in Locals.
    TRemoteMatch FindAll(const QString &Dir, const QString &ListedName, bool Dirs, QStringList &Locals);

private:
    struct TFolder
    {
        bool Unreadable = false;
        QStringList Files;
        QStringList Dirs;
    };
    const TFolder &Read(const QString &Dir);

    QString FReplaceChars;
    TTextChange FCaseMode;
    // The folders read lately: a stored folder may stand for several
    // source folders, asked in turn for each name.
    QHash<QString, TFolder> FFolders;
};

// Tells of a name whether the backup holds it as a copy of its own.
using THeldAsStored = std::function<bool(const QString &Name)>;

// The folder BackupDir (with "/") of a local backup holds Name as a copy
// of its own: a folder of that name (IsDir), else a file of that name or
// of one of its stored forms.
bool HoldsOwnCopy(const QString &BackupDir, const QString &Name, bool IsDir);

// The names of one folder a stored name of a local backup may stand for.
// Only a known case rule maps a name: a stored name stands for the entry
// of its own name, else, under the rule Rule, for the first by name whose
// form under the rule it is, unless the backup holds that name itself
// (then its own copy stands for it). Without a rule (tcNone) a name stands
// for itself alone.
class TCaseRuleIndex
{
public:
    explicit TCaseRuleIndex(const QStringList &Names = {}, TTextChange Rule = tcNone);
    // The name StoredName stands for; "" when none.
    QString Find(const QString &StoredName, const THeldAsStored &HeldAsStored) const;
    // Every name StoredName may stand for: itself where it is there, then
    // by name each whose form under the rule it is, unless the backup holds
    // that name itself.
    QStringList FindAll(const QString &StoredName, const THeldAsStored &HeldAsStored) const;

private:
    QSet<QString> FNames;
    QHash<QString, QStringList> FByForm; // by the rule's form, by name
};

// The entries of one local folder at a time, read once per folder, matched
// with stored names made under the case rule Rule (TCaseRuleIndex).
class TCaseRuleNames
{
public:
    // The rule of the stored names; a new one reads the folder again.
    void SetRule(TTextChange Rule);
    // The entry of the folder Dir (with "/") StoredName stands for: a
    // folder with Dirs, else a file (links and special files are neither);
    // "" when none.
    QString Find(const QString &Dir, const QString &StoredName, bool Dirs, const THeldAsStored &HeldAsStored);
    // Every entry it may stand for (TCaseRuleIndex::FindAll).
    QStringList FindAll(const QString &Dir, const QString &StoredName, bool Dirs, const THeldAsStored &HeldAsStored);

private:
    const TCaseRuleIndex &Read(const QString &Dir, bool Dirs);

    TTextChange FRule = tcNone;
    QString FDir;
    bool FRead = false;
    TCaseRuleIndex FFiles;
    TCaseRuleIndex FDirs;
};
