// AE streams: AES in counter mode with HMAC-SHA1 authentication, keyed from
// a password by PBKDF2-HMAC-SHA1. A stream is salt, 2-byte password
// verifier, ciphertext (as long as the plaintext) and a 10-byte
// authentication code; the container stores the key mode and the length.
#pragma once

#include "core/seams/ProgressSink.h"
#include "core/transfer/KeyPrefetch.h"
#include "core/transfer/Pbkdf2Sha1.h"

#include <QByteArray>
#include <QtGlobal>

#include <openssl/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QIODevice;

// Result of every stream operation; after orError, TEncryption::LastError()
// tells whether a device failed and why.
enum TOpResult { orOk, orError, orUserBreak };

// Polled between blocks; true means "stop now".
using TStatusEvent = std::function<bool()>;

// Pause gate, called before every block: returns when the work may go on
// (the owner blocks in it while paused, e.g. in TRunControl::WaitWhilePaused).
// Empty = never pauses.
using TPauseGate = std::function<void()>;

// PBKDF2 with HMAC-SHA1 as pseudo-random function (RFC 2898): ALength
// bytes. One-shot form of TPbkdf2Sha1.
QByteArray Pbkdf2Sha1(const QByteArray &Password, const QByteArray &Salt, int Iterations, int ALength);

// Incremental HMAC-SHA1 (RFC 2104). Init may be called again to start over.
class THmacSha1
{
public:
    static constexpr int DigestSize = 20;

    THmacSha1();
    ~THmacSha1();
    THmacSha1(const THmacSha1 &) = delete;
    THmacSha1 &operator=(const THmacSha1 &) = delete;

    void Init(const void *Key, int KeyLen);
    void Update(const void *Data, qint64 Len);
    // Finishes the code into Digest (DigestSize bytes); Init starts the next one.
    void Final(unsigned char *Digest);

    // One-shot form.
    static QByteArray Compute(const QByteArray &Key, const QByteArray &Data);

private:
    EVP_MAC_CTX *FCtx = nullptr;
};

// Keyed state of one stream: counter block (its low 8 bytes as a number;
// the high 8 bytes stay zero), the current keystream block and the read
// position in it, the AES key schedule and the MAC.
struct TFCryptContext
{
    std::uint64_t Counter = 0;
    unsigned char KeyStream[16] = {};
    int Position = 16;
    EVP_CIPHER_CTX *Aes = nullptr;
    THmacSha1 Mac;
    int PwdLen = 0;
    int Mode = 0;
};

// Password, key mode and work buffer shared by the encryption classes.
class TCrypt
{
public:
    // Keeps the first 128 bytes of Password. ABufSize is the block size of
    // the stream operations (4096 when not positive). AMode as for SetKeyMode.
    TCrypt(const QByteArray &Password, int AMode, int ABufSize);
    virtual ~TCrypt();
    TCrypt(const TCrypt &) = delete;
    TCrypt &operator=(const TCrypt &) = delete;

    // 1 AES-128, 2 AES-192, 3 AES-256. Any other value chooses by the
    // password's length: under 32 bytes 1, 48 bytes or more 3, else 2.
    int KeyMode() const { return FMode; }
    void SetKeyMode(int AMode);
    bool FixedKey() const { return FFixedKey; }

    int GetHeaderSize() const; // salt + verifier: 10, 14 or 18
    int GetTrailerSize() const; // 10

    // Pause gate of the stream loops; the owner keeps it valid.
    void SetEvent(TPauseGate AEvent) { FEvent = std::move(AEvent); }
    // Off: new streams derive their keys on the calling thread (for an
    // object that is itself one of several workers).
    void SetPrefetchKeys(bool Value) { FPrefetchKeys = Value; }

protected:
    int SaltSize() const;
    // Derives the keys of a stream from its salt; returns the 2-byte verifier.
    QByteArray DeriveKeys(const QByteArray &Salt);
    // Keys of a new stream under a fresh random salt (into Salt); returns
    // the verifier. From the second stream on, workers derive them ahead.
    QByteArray NewStreamKeys(QByteArray &Salt);
    // Counter-mode transform of In into Out, continuing the keystream. In
    // and Out are the same bytes (in place) or do not overlap.
    void Crypt(const unsigned char *In, unsigned char *Out, qint64 Len);
    void Crypt(unsigned char *Data, qint64 Len) { Crypt(Data, Data, Len); }

    int FMode = 1;
    bool FFixedKey = true;
    TFCryptContext FCryptCtx;
    QByteArray FPwd;
    quint32 CBufSize = 0;
    std::vector<unsigned char> CBuffer;
    TPauseGate FEvent;

private:
    // Keys the cipher and the MAC with key material; returns the verifier.
    QByteArray ApplyKeys(QByteArray &Keys);

    // The password's HMAC states, made once for the keys of every stream.
    std::shared_ptr<const TPbkdf2Sha1> FKdf;
    // Started by the second new stream: a single stream needs no workers.
    std::unique_ptr<TKeyPrefetch> FPrefetch;
    int FNewStreams = 0;
    bool FPrefetchKeys = true;
    // Keystream, made from many counter blocks per library call.
    std::vector<unsigned char> FKsBuffer;
};

// Writes and reads AE streams.
class TEncryption : public TCrypt
{
public:
    TEncryption(const QByteArray &Password, int AMode, int ABufSize);
    ~TEncryption() override;

    // Reports acEncrypt / acDecrypt with the running byte count, on the
    // calling thread.
    TFileProgressEvent OnProgress() const { return FOnProgress; }
    void SetOnProgress(TFileProgressEvent AEvent) { FOnProgress = std::move(AEvent); }

    // Fresh salt and keys; writes salt and verifier. False when writing fails.
    bool WriteHeader(QIODevice *sDest);
    // Encrypts in place and authenticates; pieces of any length may follow.
    void EncryptBlock(void *Buffer, qint64 BLen);
    // The same from In into Out (the same bytes, or not overlapping): a
    // copy costs no extra pass over the data.
    void EncryptBlock(const void *In, void *Out, qint64 BLen);
    // Writes the first 10 bytes of the code. False when writing fails.
    bool WriteTrailer(QIODevice *sDest);

    // Reads salt and verifier and derives the keys; true when the verifier
    // matches the password.
    bool ReadHeader(QIODevice *sSource);
    // Authenticates, then decrypts in place.
    void DecryptBlock(void *Buffer, qint64 BLen);
    // The same from In into Out (the same bytes, or not overlapping).
    void DecryptBlock(const void *In, void *Out, qint64 BLen);
    // True when the next 10 bytes equal the code.
    bool ReadTrailer(QIODevice *sSource);

    // Header, everything from the current position of sSource to its end,
    // trailer. A QBuffer on either side is read or written in its own
    // memory, without a copy through the stream's buffer.
    TOpResult EncryptStreamEx(QIODevice *sSource, QIODevice *sDest, bool SpeedLimit,
                              const TStatusEvent &CancelEncryption);
    bool EncryptStream(QIODevice *sSource, QIODevice *sDest, bool SpeedLimit);

    // SLength: length of the whole stream (header, data, trailer) from the
    // current position of sSource. Without sDest the stream is only
    // authenticated. A short or truncated stream gives orError. QBuffers
    // as with EncryptStreamEx.
    TOpResult DecryptStreamEx(QIODevice *sSource, QIODevice *sDest, qint64 SLength, bool SpeedLimit,
                              const TStatusEvent &CancelDecryption);
    bool DecryptStream(QIODevice *sSource, QIODevice *sDest, qint64 SLength, bool SpeedLimit);

    // System error code of the read or write that failed the last operation
    // above (112 for a full disk), so that callers can tell a full
    // destination from a broken stream; 0 when no device call failed or the
    // device keeps no code (see StreamError).
    std::uint32_t LastError() const { return FLastError; }

private:
    // Device calls that keep the failure's system error code.
    qint64 ReadFrom(QIODevice *Dev, void *Buffer, qint64 Len);
    bool WriteTo(QIODevice *Dev, const void *Buffer, qint64 Len);

    TFileProgressEvent FOnProgress;
    std::uint32_t FLastError = 0;
};

// Frees the calling thread's state in the crypto library (its random
// generator). Worker threads call it before they report done: the library
// would free it only once the thread itself has gone, which may be after the
// program has ended.
void ReleaseThreadCryptoState();
