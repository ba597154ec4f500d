#include "core/settings/IniSecrets.h"

#include "core/transfer/Crypt.h"

namespace {

// The key for reading: none when it cannot be had, so every secret reads
// as empty.
QByteArray ReadingKey()
{
    try {
        return GetStorageKey(false);
    } catch (const std::exception &) {
        return {};
    }
}

} // namespace

void WriteIniPassword(TMemIniFile &Ini, const QString &Section, const QString &Ident, const QByteArray &Password)
{
    // The storage key is no secret to other users: the file mode is.
    Ini.NoteSecret(Section, Ident);
    if (Password.isEmpty()) {
        Ini.WriteString(Section, Ident, QString());
        return;
    }
    const QByteArray code = EncryptPassword(GetStorageKey(true), Password, StoredPasswordLength, false);
    Ini.WriteString(Section, Ident, QString::fromLatin1(code));
}

QByteArray ReadIniPassword(const TMemIniFile &Ini, const QString &Section, const QString &Ident)
{
    const QString code = Ini.ReadString(Section, Ident, QString());
    if (code.isEmpty())
        return {};
    const QByteArray key = ReadingKey();
    return key.isEmpty() ? QByteArray() : DecryptPassword(key, code.toLatin1(), false);
}

QString EncryptCommandLine(const QString &Command)
{
    if (Command.isEmpty())
        return {};
    return QString::fromLatin1(EncryptPassword32(GetStorageKey(true), Command.toUtf8(), true));
}

QString DecryptCommandLine(const QString &Code)
{
    if (Code.isEmpty())
        return {};
    const QByteArray key = ReadingKey();
    return key.isEmpty() ? QString() : QString::fromUtf8(DecryptText(key, Code.toLatin1(), true));
}
