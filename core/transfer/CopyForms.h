// What a stored file of a separate-files backup is: a copy in one of the
// forms the backup run writes (its gzip variant, its single-file zip, its
// single encrypted file), a file of the user that only carries such a name,
// or a copy of the run that cannot be read whole. Told from what the run
// itself writes, never from the name alone:
//   gzip variant     the extra field (length 20, or 26 when encrypted)
//                    opening with the sizes sub-field 0x0001 of length 16,
//                    and the "KQ" sub-field when encrypted;
//   single-file zip  flag 0x0080 and exactly one entry, named as the zip
//                    less ".zip";
//   encrypted file   the signature "KQE" + flags byte with a key mode.
// Restore and verify, from a folder and from an FTP server, take their
// decision here.
#pragma once

#include <QByteArray>
#include <QString>

class QIODevice;
class TEncryption;

enum class TCopyKind {
    Plain,     // no name of a form: restored and compared as it is
    Gzip,      // the run's gzip variant
    SingleZip, // the run's single-file zip
    Encrypted, // the run's single encrypted file
    Foreign,   // named as a form but none of the run's: kept as it is stored
    Damaged    // recognisably a copy of the run, but not whole
};

struct TCopyForm
{
    TCopyKind Kind = TCopyKind::Plain;
    // A copy in an encrypting form (also a damaged one).
    bool Encrypted = false;
    // Foreign, but it might be a copy (a gzip or zip file holding the file
    // its name stands for, an ".enc" or ".gze" file with every mark of the
    // run overwritten, an empty file): the log says that it was kept as
    // stored.
    bool Ambiguous = false;
    // Foreign and not even a file of the form its name gives (no gzip
    // start, no zip record): the log warns that it was kept as stored.
    bool NoStart = false;
    // Damaged: what is wrong, for the log.
    QString Damage;
};

// The forms a run unpacks; a form it leaves packed is a plain file.
struct TCopyFormRules
{
    bool Gzip = true; // ".gz", ".gze"
    bool Zip = false; // ".zip"
    bool Enc = true;  // ".enc"
};

// Bytes of the start and of the end of a file that decide its form.
constexpr qint64 CopyFormHeadSize = 4096;
constexpr qint64 CopyFormTailSize = 4096;

// The form of the stored file Name of Size bytes, whose first bytes are
// Head and last bytes Tail (each up to the sizes above, less when the file
// is shorter).
TCopyForm CopyFormOf(const QString &Name, qint64 Size, const QByteArray &Head, const QByteArray &Tail,
                     const TCopyFormRules &Rules);

// The name carries the extension of a form the rules unpack: only such a
// file needs its bytes read.
bool HasCopyFormName(const QString &Name, const TCopyFormRules &Rules);

// The form of the data in Stream (read from its start; left at its start).
TCopyForm ReadCopyForm(QIODevice *Stream, const QString &Name, const TCopyFormRules &Rules);

// The form of the file Path, stored as Name; a file that cannot be read is
// taken as plain (the copy that reads it reports why).
TCopyForm CopyFormOfFile(const QString &Path, const QString &Name, const TCopyFormRules &Rules);

// With a password at hand: a foreign ".enc" file whose stream authenticates
// under the password of Decryption, where the run's header would put it,
// is a copy of the run whose signature is overwritten, so damaged. Any
// other form stays as it is. Stream is read from its start and left there.
TCopyForm CopyFormWithPassword(const TCopyForm &Form, const QString &Name, QIODevice *Stream,
                               TEncryption &Decryption);
// The same for the file Path, stored as Name, under Password.
TCopyForm CopyFormOfFileWithPassword(const TCopyForm &Form, const QString &Path, const QString &Name,
                                     const QByteArray &Password);

// The log text of a damaged copy Path: "Damaged backup file "...": <damage>".
QString DamagedCopyText(const QString &Path, const QString &Damage);
// The log note of a file kept as it is stored although it might be a copy.
QString KeptAsStoredText(const QString &Path);
