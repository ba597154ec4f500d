// Stored secrets: passwords, secret texts, scrambled keys and encoded
// command lines as settings and task files hold them.
//
// Input: an option byte (bit 0: hexadecimal form), then the stored text.
#include "fuzz/FuzzSupport.h"

#include "core/settings/IniSecrets.h"
#include "core/transfer/Crypt.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    vxfuzz::Prepare();
    vxfuzz::TInput in(Data, Size);
    const bool hex = in.Byte() & 1;
    const QByteArray code = in.Rest();
    const QByteArray key = GetStorageKey(false);
    (void)DecryptPassword(key, code, hex);
    (void)DecryptText(key, code, hex);
    (void)DecodeSecretText(key, code, hex);
    (void)DecryptCommandLine(QString::fromLatin1(code));
    try {
        (void)UnscrambleKey(code);
    } catch (const Exception &) {
    }
    return 0;
}
