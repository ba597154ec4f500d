#include "core/transfer/AesLib.h"

#include "core/text/Exceptions.h"
#include "core/fs/HandleStream.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/Translate.h"
#include "core/transfer/MemoryBuffer.h"

#include <QBuffer>
#include <QIODevice>
#include <QtEndian>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr int MaxPasswordLength = 128;
constexpr int DefaultBufSize = 4096;
constexpr int KdfIterations = 1000;
constexpr int VerifierSize = 2;
constexpr int TrailerSize = 10;
// The piece that is encrypted and then authenticated while it is still in
// the cache, and its counter blocks, encrypted in one library call.
constexpr qint64 PieceSize = 8 * 1024;
constexpr int KsBlocks = int(PieceSize / 16);
// The MAC takes a piece in steps; between them the cache is asked for
// the bytes the next transform will read and write.
constexpr qint64 MacStep = 512;
constexpr qint64 CacheLine = 64;
// Locality argument of __builtin_prefetch that fetches into the second-level cache.
constexpr int SecondLevelCache = 2;
// Key sets made ahead: enough to cover a run of tiny entries.
constexpr int PrefetchDepth = 16;

[[noreturn]] void RaiseLibraryError(const char *Function)
{
    throw Exception(SafeFormat(Tr("Encryption library error in %s"), {Function}));
}

int AesKeySize(int Mode) { return 8 + 8 * Mode; } // 16, 24, 32

const EVP_CIPHER *AesEcb(int Mode)
{
    switch (Mode) {
    case 2: return EVP_aes_192_ecb();
    case 3: return EVP_aes_256_ecb();
    default: return EVP_aes_128_ecb();
    }
}

EVP_MAC *HmacAlgorithm()
{
    // Fetched once; the library keeps it for the life of the program.
    static EVP_MAC *Mac = EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr);
    return Mac;
}

void XorBytes(unsigned char *__restrict Data, const unsigned char *__restrict Key, qint64 Len)
{
    for (qint64 i = 0; i < Len; ++i)
        Data[i] ^= Key[i];
}

// Out = In ^ Key for bytes that do not overlap: the copy rides on the
// transform (in place and out of place are separate loops, so that both
// vectorise without a test for overlap).
void XorBytes(unsigned char *__restrict Out, const unsigned char *__restrict In, const unsigned char *__restrict Key,
              qint64 Len)
{
    for (qint64 i = 0; i < Len; ++i)
        Out[i] = In[i] ^ Key[i];
}

// Bytes the next transform will read or write, asked of the cache (its
// second level) a share at a time: a hint that never faults and changes
// no byte.
class TFetchAhead
{
public:
    TFetchAhead() = default;
    TFetchAhead(const unsigned char *P, qint64 Len) : FP(P), FLen(P ? Len : 0) {}

    void SplitInto(qint64 Steps)
    {
        FShare = Steps > 0 ? ((FLen + Steps - 1) / Steps + CacheLine - 1) / CacheLine * CacheLine : 0;
    }
    void FetchShare()
    {
        for (const qint64 end = std::min(FLen, FDone + FShare); FDone < end; FDone += CacheLine)
            __builtin_prefetch(FP + FDone, 0, SecondLevelCache);
    }

private:
    const unsigned char *FP = nullptr;
    qint64 FLen = 0;
    qint64 FShare = 0;
    qint64 FDone = 0;
};

// Authenticates Len bytes at Data and meanwhile fetches A and B. The MAC
// is bound by the processor and the XOR pass of the transform by memory:
// fetched here, that pass's source and the destination lines it stores to
// (which the processor would otherwise read only at the store) come in
// under the MAC's work instead of after it.
void MacWhileFetching(THmacSha1 &Mac, const unsigned char *Data, qint64 Len, TFetchAhead A, TFetchAhead B)
{
    const qint64 steps = (Len + MacStep - 1) / MacStep;
    A.SplitInto(steps);
    B.SplitInto(steps);
    for (qint64 done = 0; done < Len; done += MacStep) {
        Mac.Update(Data + done, std::min(MacStep, Len - done));
        A.FetchShare();
        B.FetchShare();
    }
}

// A memory destination, unless it is the source's own array (a write
// there could move the bytes still to be read).
QBuffer *InMemoryDest(QIODevice *Dest, const QBuffer *Source)
{
    QBuffer *buf = Dest ? InMemory(Dest, QIODevice::WriteOnly) : nullptr;
    return buf && Source && &buf->data() == &Source->data() ? nullptr : buf;
}

// Reads until Len bytes or the end; -1 when the device reports an error.
qint64 ReadFull(QIODevice *Dev, void *Buffer, qint64 Len)
{
    auto *p = static_cast<char *>(Buffer);
    qint64 done = 0;
    while (done < Len) {
        qint64 n = Dev->read(p + done, Len - done);
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

bool WriteAll(QIODevice *Dev, const void *Buffer, qint64 Len)
{
    return Len == 0 || Dev->write(static_cast<const char *>(Buffer), Len) == Len;
}

} // namespace

QByteArray Pbkdf2Sha1(const QByteArray &Password, const QByteArray &Salt, int Iterations, int ALength)
{
    return TPbkdf2Sha1(Password).Derive(Salt, Iterations, ALength);
}

// ---------------------------------------------------------------- THmacSha1

THmacSha1::THmacSha1()
{
    EVP_MAC *mac = HmacAlgorithm();
    FCtx = mac ? EVP_MAC_CTX_new(mac) : nullptr;
    if (!FCtx)
        RaiseLibraryError("EVP_MAC_CTX_new");
    char digest[] = "SHA1";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                           OSSL_PARAM_construct_end()};
    if (EVP_MAC_CTX_set_params(FCtx, params) != 1) {
        EVP_MAC_CTX_free(FCtx);
        RaiseLibraryError("EVP_MAC_CTX_set_params");
    }
}

THmacSha1::~THmacSha1()
{
    EVP_MAC_CTX_free(FCtx);
}

void THmacSha1::Init(const void *Key, int KeyLen)
{
    // A null key would mean "keep the previous key".
    static const unsigned char NoKey = 0;
    if (EVP_MAC_init(FCtx, Key ? static_cast<const unsigned char *>(Key) : &NoKey, size_t(KeyLen), nullptr) != 1)
        RaiseLibraryError("EVP_MAC_init");
}

void THmacSha1::Update(const void *Data, qint64 Len)
{
    if (Len > 0 && EVP_MAC_update(FCtx, static_cast<const unsigned char *>(Data), size_t(Len)) != 1)
        RaiseLibraryError("EVP_MAC_update");
}

void THmacSha1::Final(unsigned char *Digest)
{
    size_t len = 0;
    if (EVP_MAC_final(FCtx, Digest, &len, DigestSize) != 1 || len != DigestSize)
        RaiseLibraryError("EVP_MAC_final");
}

QByteArray THmacSha1::Compute(const QByteArray &Key, const QByteArray &Data)
{
    THmacSha1 mac;
    mac.Init(Key.constData(), int(Key.size()));
    mac.Update(Data.constData(), Data.size());
    QByteArray out(DigestSize, '\0');
    mac.Final(reinterpret_cast<unsigned char *>(out.data()));
    return out;
}

// ------------------------------------------------------------------- TCrypt

TCrypt::TCrypt(const QByteArray &Password, int AMode, int ABufSize)
    // A deep copy, so that the destructor clears the only copy it owns.
    : FPwd(Password.constData(), std::min<qsizetype>(Password.size(), MaxPasswordLength)),
      CBufSize(quint32(ABufSize > 0 ? ABufSize : DefaultBufSize)),
      CBuffer(CBufSize),
      FKdf(std::make_shared<const TPbkdf2Sha1>(FPwd)),
      FKsBuffer(16 * KsBlocks)
{
    FCryptCtx.PwdLen = int(FPwd.size());
    FCryptCtx.Aes = EVP_CIPHER_CTX_new();
    if (!FCryptCtx.Aes)
        RaiseLibraryError("EVP_CIPHER_CTX_new");
    SetKeyMode(AMode);
    FFixedKey = true;
}

TCrypt::~TCrypt()
{
    FPrefetch.reset();
    if (!FPwd.isEmpty())
        OPENSSL_cleanse(FPwd.data(), size_t(FPwd.size()));
    OPENSSL_cleanse(CBuffer.data(), CBuffer.size());
    OPENSSL_cleanse(FKsBuffer.data(), FKsBuffer.size());
    OPENSSL_cleanse(FCryptCtx.KeyStream, sizeof FCryptCtx.KeyStream);
    EVP_CIPHER_CTX_free(FCryptCtx.Aes); // clears the key schedule
}

void TCrypt::SetKeyMode(int AMode)
{
    const int before = FMode;
    if (AMode >= 1 && AMode <= 3) {
        FMode = AMode;
    } else {
        FFixedKey = false;
        const qsizetype len = FPwd.size();
        FMode = len < 32 ? 1 : len >= 48 ? 3 : 2;
    }
    FCryptCtx.Mode = FMode;
    // Keys made ahead have the old mode's salt and key lengths.
    if (FMode != before)
        FPrefetch.reset();
}

int TCrypt::SaltSize() const { return 4 + 4 * FMode; } // 8, 12, 16

int TCrypt::GetHeaderSize() const { return SaltSize() + VerifierSize; }

int TCrypt::GetTrailerSize() const { return TrailerSize; }

QByteArray TCrypt::DeriveKeys(const QByteArray &Salt)
{
    QByteArray keys = FKdf->Derive(Salt, KdfIterations, 2 * AesKeySize(FMode) + VerifierSize);
    return ApplyKeys(keys);
}

QByteArray TCrypt::NewStreamKeys(QByteArray &Salt)
{
    if (++FNewStreams == 2 && FPrefetchKeys && !FPrefetch)
        FPrefetch = std::make_unique<TKeyPrefetch>(FKdf, SaltSize(), 2 * AesKeySize(FMode) + VerifierSize,
                                                   KdfIterations, TKeyPrefetch::DefaultWorkers(), PrefetchDepth);
    TKeyPrefetch::TKeySet set;
    if (FPrefetch && FPrefetch->Take(set)) {
        Salt = set.Salt;
        return ApplyKeys(set.Keys);
    }
    Salt = QByteArray(SaltSize(), '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(Salt.data()), int(Salt.size())) != 1)
        RaiseLibraryError("RAND_bytes");
    return DeriveKeys(Salt);
}

QByteArray TCrypt::ApplyKeys(QByteArray &Keys)
{
    const int keyLen = AesKeySize(FMode);
    auto *k = reinterpret_cast<const unsigned char *>(Keys.constData());
    bool ok = EVP_EncryptInit_ex(FCryptCtx.Aes, AesEcb(FMode), nullptr, k, nullptr) == 1;
    if (ok)
        EVP_CIPHER_CTX_set_padding(FCryptCtx.Aes, 0);
    if (ok)
        FCryptCtx.Mac.Init(k + keyLen, keyLen);
    QByteArray verifier = Keys.mid(2 * keyLen, VerifierSize);
    OPENSSL_cleanse(Keys.data(), size_t(Keys.size()));
    if (!ok)
        RaiseLibraryError("EVP_EncryptInit_ex");
    FCryptCtx.Counter = 0;
    FCryptCtx.Position = 16;
    return verifier;
}

void TCrypt::Crypt(const unsigned char *In, unsigned char *Out, qint64 Len)
{
    TFCryptContext &c = FCryptCtx;
    while (Len > 0 && c.Position < 16) {
        *Out++ = *In++ ^ c.KeyStream[c.Position++];
        --Len;
    }
    while (Len > 0) {
        // Counter blocks for the next piece, the last one possibly used in
        // part, encrypted in place into their keystream. The counter is kept
        // in a local: stores through the byte pointer could alias it.
        const int blocks = int(std::min<qint64>((Len + 15) / 16, KsBlocks));
        unsigned char *ks = FKsBuffer.data();
        std::uint64_t counter = c.Counter;
        for (int i = 0; i < blocks; ++i) {
            qToLittleEndian<quint64>(++counter, ks + 16 * i);
            qToLittleEndian<quint64>(0, ks + 16 * i + 8);
        }
        c.Counter = counter;
        const qint64 n = std::min<qint64>(Len, 16 * blocks);
        int outLen = 0;
        if (EVP_EncryptUpdate(c.Aes, ks, &outLen, ks, 16 * blocks) != 1 || outLen != 16 * blocks)
            RaiseLibraryError("EVP_EncryptUpdate");
        if (In == Out)
            XorBytes(Out, ks, n);
        else
            XorBytes(Out, In, ks, n);
        In += n;
        Out += n;
        Len -= n;
        if (n % 16) {
            std::memcpy(c.KeyStream, ks + 16 * (blocks - 1), 16);
            c.Position = int(n % 16);
        }
    }
}

// -------------------------------------------------------------- TEncryption

TEncryption::TEncryption(const QByteArray &Password, int AMode, int ABufSize)
    : TCrypt(Password, AMode, ABufSize)
{
}

TEncryption::~TEncryption() = default;

qint64 TEncryption::ReadFrom(QIODevice *Dev, void *Buffer, qint64 Len)
{
    const qint64 n = ReadFull(Dev, Buffer, Len);
    if (n < 0)
        FLastError = StreamError(Dev);
    return n;
}

bool TEncryption::WriteTo(QIODevice *Dev, const void *Buffer, qint64 Len)
{
    if (WriteAll(Dev, Buffer, Len))
        return true;
    FLastError = StreamError(Dev);
    return false;
}

bool TEncryption::WriteHeader(QIODevice *sDest)
{
    FLastError = 0;
    try {
        if (!sDest)
            return false;
        QByteArray header;
        const QByteArray verifier = NewStreamKeys(header);
        header += verifier;
        return WriteTo(sDest, header.constData(), header.size());
    } catch (...) {
        return false;
    }
}

void TEncryption::EncryptBlock(void *Buffer, qint64 BLen)
{
    EncryptBlock(Buffer, Buffer, BLen);
}

void TEncryption::EncryptBlock(const void *In, void *Out, qint64 BLen)
{
    auto *in = static_cast<const unsigned char *>(In);
    auto *out = static_cast<unsigned char *>(Out);
    for (qint64 done = 0; done < BLen;) {
        const qint64 n = std::min(PieceSize, BLen - done);
        Crypt(in + done, out + done, n);
        done += n;
        // The next piece's source and destination come in while this one is authenticated.
        const qint64 ahead = std::min(PieceSize, BLen - done);
        MacWhileFetching(FCryptCtx.Mac, out + done - n, n, {in + done, ahead},
                         {in == out ? nullptr : out + done, ahead});
    }
}

bool TEncryption::WriteTrailer(QIODevice *sDest)
{
    FLastError = 0;
    try {
        unsigned char digest[THmacSha1::DigestSize];
        FCryptCtx.Mac.Final(digest);
        return sDest && WriteTo(sDest, digest, TrailerSize);
    } catch (...) {
        return false;
    }
}

bool TEncryption::ReadHeader(QIODevice *sSource)
{
    FLastError = 0;
    try {
        if (!sSource)
            return false;
        QByteArray header(GetHeaderSize(), '\0');
        if (ReadFrom(sSource, header.data(), header.size()) != header.size())
            return false;
        const QByteArray verifier = DeriveKeys(header.left(SaltSize()));
        return CRYPTO_memcmp(verifier.constData(), header.constData() + SaltSize(), VerifierSize) == 0;
    } catch (...) {
        return false;
    }
}

void TEncryption::DecryptBlock(void *Buffer, qint64 BLen)
{
    DecryptBlock(Buffer, Buffer, BLen);
}

void TEncryption::DecryptBlock(const void *In, void *Out, qint64 BLen)
{
    auto *in = static_cast<const unsigned char *>(In);
    auto *out = static_cast<unsigned char *>(Out);
    for (qint64 done = 0; done < BLen;) {
        const qint64 n = std::min(PieceSize, BLen - done);
        MacWhileFetching(FCryptCtx.Mac, in + done, n, {}, {in == out ? nullptr : out + done, n});
        Crypt(in + done, out + done, n);
        done += n;
    }
}

bool TEncryption::ReadTrailer(QIODevice *sSource)
{
    FLastError = 0;
    try {
        unsigned char digest[THmacSha1::DigestSize];
        FCryptCtx.Mac.Final(digest);
        unsigned char stored[TrailerSize];
        return sSource && ReadFrom(sSource, stored, TrailerSize) == TrailerSize
               && CRYPTO_memcmp(stored, digest, TrailerSize) == 0;
    } catch (...) {
        return false;
    }
}

TOpResult TEncryption::EncryptStreamEx(QIODevice *sSource, QIODevice *sDest, bool SpeedLimit,
                                       const TStatusEvent &CancelEncryption)
{
    FLastError = 0;
    if (!sSource || !WriteHeader(sDest))
        return orError;
    QBuffer *memIn = InMemory(sSource, QIODevice::ReadOnly);
    QBuffer *memOut = InMemoryDest(sDest, memIn);
    try {
        qint64 total = 0;
        qint64 n;
        do {
            if (FEvent)
                FEvent();
            // Each block is read from where it is and encrypted into where it
            // goes; the stream's buffer stands in for a side not in memory.
            const unsigned char *in = CBuffer.data();
            n = CBufSize;
            if (memIn)
                in = MemoryBytes(memIn, n);
            else if ((n = ReadFrom(sSource, CBuffer.data(), CBufSize)) < 0)
                return orError;
            total += n;
            if (FOnProgress)
                FOnProgress(acEncrypt, total, SpeedLimit);
            unsigned char *out = memOut ? MemoryRoom(memOut, n) : CBuffer.data();
            EncryptBlock(in, out, n);
            if (memIn)
                Advance(memIn, n);
            if (memOut)
                Advance(memOut, n);
            else if (!WriteTo(sDest, out, n))
                return orError;
            if (CancelEncryption && CancelEncryption())
                return orUserBreak;
        } while (n == qint64(CBufSize));
    } catch (...) {
        return orError;
    }
    return WriteTrailer(sDest) ? orOk : orError;
}

bool TEncryption::EncryptStream(QIODevice *sSource, QIODevice *sDest, bool SpeedLimit)
{
    return EncryptStreamEx(sSource, sDest, SpeedLimit, {}) == orOk;
}

TOpResult TEncryption::DecryptStreamEx(QIODevice *sSource, QIODevice *sDest, qint64 SLength, bool SpeedLimit,
                                       const TStatusEvent &CancelDecryption)
{
    FLastError = 0;
    // Too short to hold header and trailer: never a valid stream.
    if (SLength < qint64(GetHeaderSize()) + GetTrailerSize())
        return orError;
    if (!ReadHeader(sSource))
        return orError;
    qint64 left = SLength - GetHeaderSize() - GetTrailerSize();
    QBuffer *memIn = InMemory(sSource, QIODevice::ReadOnly);
    QBuffer *memOut = InMemoryDest(sDest, memIn);
    try {
        qint64 total = 0;
        do {
            if (FEvent)
                FEvent();
            const qint64 want = std::min<qint64>(CBufSize, left);
            // As in EncryptStreamEx: no copy through the buffer for a side in memory.
            const unsigned char *in = CBuffer.data();
            qint64 n = want;
            if (memIn)
                in = MemoryBytes(memIn, n);
            else if ((n = ReadFrom(sSource, CBuffer.data(), want)) < 0)
                return orError;
            total += n;
            if (FOnProgress)
                FOnProgress(acDecrypt, total, SpeedLimit);
            if (n < want)
                return orError; // the source ends before the stream does
            if (!sDest) {
                // Only authenticated: the plain text would be thrown away.
                FCryptCtx.Mac.Update(in, n);
            } else {
                unsigned char *out = memOut ? MemoryRoom(memOut, n) : CBuffer.data();
                DecryptBlock(in, out, n);
                if (memOut)
                    Advance(memOut, n);
                else if (!WriteTo(sDest, out, n))
                    return orError;
            }
            if (memIn)
                Advance(memIn, n);
            left -= n;
            if (CancelDecryption && CancelDecryption())
                return orUserBreak;
        } while (left > 0);
    } catch (...) {
        return orError;
    }
    return ReadTrailer(sSource) ? orOk : orError;
}

bool TEncryption::DecryptStream(QIODevice *sSource, QIODevice *sDest, qint64 SLength, bool SpeedLimit)
{
    return DecryptStreamEx(sSource, sDest, SLength, SpeedLimit, {}) == orOk;
}

void ReleaseThreadCryptoState()
{
    OPENSSL_thread_stop();
}
