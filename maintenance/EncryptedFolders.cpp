/*
 * Judges a backup folder by two tests, the cheap one first: the names of its files, then the files
 * themselves until one proves a whole encrypted copy. Holds feeds the collected names through the
 * name rule and looks at contents only when that passes. NotEncryptedCopy builds the verdict for a
 * file that breaks the pattern.
 */
#include "maintenance/EncryptedFolders.h"

#include "core/fs/FileUtils.h"
#include "core/settings/VxUtils.h"
#include "core/text/Translate.h"

namespace {

bool IsProgramFile(const QString &Name)
{
    return IsBackupInfoFile(true, Name) || IsLinkInfoFile(Name);
}

} // namespace

bool IsEncryptedFormName(const QString &Name)
{
    return Name.endsWith(QStringLiteral(".enc"), Qt::CaseInsensitive)
        || Name.endsWith(QStringLiteral(".gze"), Qt::CaseInsensitive);
}

void TEncryptedFormNames::Add(const QString &Name)
{
    // One wrong name settles the answer for good. Program files change neither flag, so a folder
    // holding nothing else does not count.
    if (!FAll || IsProgramFile(Name))
        return;
    FAll = IsEncryptedFormName(Name);
    FAny = true;
}

bool AllNamesOfEncryptedForms(const QStringList &Names)
{
    TEncryptedFormNames names;
    for (const QString &name : Names)
        names.Add(name);
    return names.All();
}

TCopyForm NotEncryptedCopy()
{
    TCopyForm form;
    form.Kind = TCopyKind::Damaged;
    form.Encrypted = true;
    form.Damage = Tr("it is not encrypted like the other copies of its folder");
    return form;
}

bool TEncryptedFolders::Holds(const QString &Folder)
{
    if (const auto known = FKnown.constFind(Folder); known != FKnown.cend())
        return *known;
    QStringList names, files;
    int error = 0;
    // A failed listing skips both loops and is remembered as false.
    bool holds = ListNames(Folder, names, error);
    for (const QString &name : names) {
        if (!holds)
            break;
        // Subfolders are copies' folders of their own.
        if (DirectoryExists(Folder + name, false))
            continue;
        files.append(name);
    }
    holds = holds && AllNamesOfEncryptedForms(files);
    bool whole = false;
    for (int i = 0; holds && !whole && i < files.size(); ++i) {
        if (IsProgramFile(files[i]))
            continue;
        const TCopyForm form = CopyFormOfFile(Folder + files[i], files[i], {true, false, true});
        // The first whole copy ends the search, so later files stay unread.
        whole = form.Encrypted && (form.Kind == TCopyKind::Encrypted || form.Kind == TCopyKind::Gzip);
    }
    FKnown.insert(Folder, holds && whole);
    return holds && whole;
}
