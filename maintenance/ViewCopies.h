// Viewing and comparing an entry of a confirmation list: the file a viewer
// shows (the backup file itself, or a temporary copy unpacked, decrypted or
// extracted from its archive into the program's private temporary folder),
// the options that go with a comparison program, and its argument vector.
#pragma once

#include "maintenance/FileTransferList.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

class TEncryption;

// The name of a temporary copy: the last component of Name, for a single
// compressed or encrypted file (StripExtension) without its last
// extension; "" when that is empty, "." or "..", which no copy may take.
QString ViewCopyName(const QString &Name, bool StripExtension);
// The archive an entry of a zip layout lies in: the FSource of the nearest
// ftZipName entry before Index; "" when there is none.
QString ZipArchiveOf(const TFileTransferList &List, int Index);
// The entry is shown through a temporary copy (inside an archive,
// compressed or encrypted).
bool ViewNeedsCopy(const TFileTransferInfo &Info);

// Options for a comparison program: those of WinMerge for a path that
// names it (any case), else none.
QString CompareOptionsFor(const QString &Program);
// The comparison program's arguments: the current file, the backup's copy,
// then the options split into words (no shell ever sees them).
QStringList CompareArguments(const QString &Current, const QString &Copy, const QString &Options);

// The temporary copies of one confirmation: deleted by Clear and when the
// object goes.
class TViewCopies
{
public:
    // Copies go into Folder (with a trailing "/").
    explicit TViewCopies(const QString &Folder);
    ~TViewCopies();

    TViewCopies(const TViewCopies &) = delete;
    TViewCopies &operator=(const TViewCopies &) = delete;

    // The file that shows entry Index of List: the backup file itself, or a
    // copy made with the password Pwd (8-bit; key mode KeyMode for
    // archives). 0 with Path, or the error word with the system text in
    // ErrMsg (its number errDecrypt for a wrong password).
    int Make(const TFileTransferList &List, int Index, const QByteArray &Pwd, int KeyMode, QString &Path,
             QString &ErrMsg);
    // Deletes every copy made (a read-only one too).
    void Clear();
    const QStringList &Files() const { return FFiles; }

private:
    int Extract(const QString &Archive, const TFileTransferInfo &Info, const QByteArray &Pwd, int KeyMode,
                const QString &Path, QString &ErrMsg);
    int Unpack(const TFileTransferInfo &Info, const QByteArray &Pwd, const QString &Path, QString &ErrMsg);

    QString FFolder;
    QStringList FFiles;
    std::shared_ptr<TEncryption> FDecryption;
    QByteArray FDecryptionPwd;
};
