/*
 * Converts between the Encrypt number and the encryption flags, and works out destination names
 * and extensions exempt from compression.
 */
#include "engine/task/BuTaskSettings.h"

#include "core/fs/PathUtils.h"

int TBuTaskSettings::GetEncryptMode() const
{
    if (!cbEncrypt)
        return EncryptOff;
    // If both key-length flags were set, 128 would win.
    if (rbEnc128)
        return EncryptAes128;
    if (rbEnc256)
        return EncryptAes256;
    return EncryptAuto;
}

void TBuTaskSettings::SetEncryptMode(int Mode)
{
    // Mode 0 clears cbEncrypt but still selects rbEncAuto; 7 gives encryption with rbEncAuto.
    cbEncrypt = Mode > EncryptOff;
    rbEnc128 = Mode == EncryptAes128;
    rbEnc256 = Mode == EncryptAes256;
    rbEncAuto = !rbEnc128 && !rbEnc256;
}

QString TBuTaskSettings::DestinationName(const QString &SourceName) const
{
    const QString name = ChangeCase(SourceName, FnMode);
    return ReplMode == cpSimple ? ReplaceInvalidFileNameChars(name, ReplChar) : name;
}

bool TBuTaskSettings::NeverCompressed(const QString &Ext) const
{
    // Only one leading dot is dropped, on both sides: ".ZIP" matches "zip".
    const QString ext = Ext.startsWith(QLatin1Char('.')) ? Ext.mid(1) : Ext;
    for (const QString &e : AktNoComp) {
        const QString x = e.startsWith(QLatin1Char('.')) ? e.mid(1) : e;
        if (x.compare(ext, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}
