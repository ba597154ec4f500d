#include "engine/BuTaskSettings.h"

int TBuTaskSettings::GetEncryptMode() const
{
    if (!cbEncrypt)
        return EncryptOff;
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
    rbEncAuto = !rbEnc128 && !rbEnc256;
}
