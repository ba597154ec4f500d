/*
 * Translates between the encryption flags and a single mode number, and derives destination names
 * from source names.
 */
#include "engine/BuTaskSettings.h"

#include "core/PathUtils.h"

int TBuTaskSettings::GetEncryptMode() const
{
    if (!cbEncrypt)
        return EncryptOff;
    // If both size flags are set, 128 bit wins.
    if (rbEnc128)
        return EncryptAes128;
    if (rbEnc256)
        return EncryptAes256;
    return EncryptAuto;
}

void TBuTaskSettings::SetEncryptMode(int Mode)
{
    cbEncrypt = Mode > EncryptOff;
    rbEnc128 = Mode == EncryptAes128;
    rbEnc256 = Mode == EncryptAes256;
    // Also set when encryption is off, so one of the three choices is on.
    rbEncAuto = !rbEnc128 && !rbEnc256;
}

QString TBuTaskSettings::DestinationName(const QString &SourceName) const
{
    const QString name = ChangeCase(SourceName, FnMode);
    // Replacement follows the case change and is done for cpSimple only.
    return ReplMode == cpSimple ? ReplaceInvalidFileNameChars(name, ReplChar) : name;
}
