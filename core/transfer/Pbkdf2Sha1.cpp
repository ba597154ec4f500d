// The one-block SHA-1 interface (SHA_CTX, SHA1_Transform) is deprecated in
// OpenSSL 3 but the only one that hashes a block into a copied state without
// allocating; the provider interface duplicates its context per HMAC.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "core/transfer/Pbkdf2Sha1.h"

#include <QtEndian>

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr int BlockSize = SHA_CBLOCK; // 64
constexpr int DigestSize = SHA_DIGEST_LENGTH; // 20
constexpr unsigned char IPad = 0x36;
constexpr unsigned char OPad = 0x5c;

// A state that continues after one hashed block with the given chain.
SHA_CTX ContinueFrom(const std::array<std::uint32_t, 5> &Chain)
{
    SHA_CTX c;
    SHA1_Init(&c);
    c.h0 = Chain[0];
    c.h1 = Chain[1];
    c.h2 = Chain[2];
    c.h3 = Chain[3];
    c.h4 = Chain[4];
    c.Nl = BlockSize * 8;
    return c;
}

// One compression of Block from Chain; the result, big-endian, into Out.
void Compress(const std::array<std::uint32_t, 5> &Chain, const unsigned char *Block, unsigned char *Out)
{
    SHA_CTX c;
    c.h0 = Chain[0];
    c.h1 = Chain[1];
    c.h2 = Chain[2];
    c.h3 = Chain[3];
    c.h4 = Chain[4];
    SHA1_Transform(&c, Block);
    qToBigEndian<quint32>(c.h0, Out);
    qToBigEndian<quint32>(c.h1, Out + 4);
    qToBigEndian<quint32>(c.h2, Out + 8);
    qToBigEndian<quint32>(c.h3, Out + 12);
    qToBigEndian<quint32>(c.h4, Out + 16);
    OPENSSL_cleanse(&c, sizeof c);
}

std::array<std::uint32_t, 5> ChainAfter(const unsigned char *Key, unsigned char Pad)
{
    unsigned char block[BlockSize];
    for (int i = 0; i < BlockSize; ++i)
        block[i] = Key[i] ^ Pad;
    SHA_CTX c;
    SHA1_Init(&c);
    SHA1_Update(&c, block, BlockSize);
    const std::array<std::uint32_t, 5> chain{c.h0, c.h1, c.h2, c.h3, c.h4};
    OPENSSL_cleanse(block, sizeof block);
    OPENSSL_cleanse(&c, sizeof c);
    return chain;
}

} // namespace

TPbkdf2Sha1::TPbkdf2Sha1(const QByteArray &Password)
{
    // A key longer than a block is replaced by its hash (RFC 2104).
    unsigned char key[BlockSize] = {};
    if (Password.size() > BlockSize)
        SHA1(reinterpret_cast<const unsigned char *>(Password.constData()), size_t(Password.size()), key);
    else
        std::memcpy(key, Password.constData(), size_t(Password.size()));
    FInner = ChainAfter(key, IPad);
    FOuter = ChainAfter(key, OPad);
    OPENSSL_cleanse(key, sizeof key);
}

TPbkdf2Sha1::~TPbkdf2Sha1()
{
    OPENSSL_cleanse(FInner.data(), sizeof FInner);
    OPENSSL_cleanse(FOuter.data(), sizeof FOuter);
}

void TPbkdf2Sha1::Derive(const QByteArray &Salt, int Iterations, unsigned char *Out, int ALength) const
{
    // An iteration hashes one 20-byte message after the key block: a single
    // block of the message, its padding and its length in bits.
    unsigned char block[BlockSize] = {};
    block[DigestSize] = 0x80;
    qToBigEndian<quint64>(quint64(BlockSize + DigestSize) * 8, block + BlockSize - 8);
    unsigned char u[DigestSize];
    unsigned char t[DigestSize];
    for (quint32 index = 1; ALength > 0; ++index) {
        // U1 = HMAC(P, S || INT(index)).
        unsigned char be[4];
        qToBigEndian<quint32>(index, be);
        SHA_CTX c = ContinueFrom(FInner);
        SHA1_Update(&c, Salt.constData(), size_t(Salt.size()));
        SHA1_Update(&c, be, sizeof be);
        SHA1_Final(block, &c);
        Compress(FOuter, block, u);
        std::memcpy(t, u, DigestSize);
        for (int i = 1; i < Iterations; ++i) {
            std::memcpy(block, u, DigestSize);
            Compress(FInner, block, block);
            Compress(FOuter, block, u);
            for (int k = 0; k < DigestSize; ++k)
                t[k] ^= u[k];
        }
        const int n = std::min(ALength, DigestSize);
        std::memcpy(Out, t, size_t(n));
        Out += n;
        ALength -= n;
        OPENSSL_cleanse(&c, sizeof c);
    }
    OPENSSL_cleanse(block, sizeof block);
    OPENSSL_cleanse(u, sizeof u);
    OPENSSL_cleanse(t, sizeof t);
}

QByteArray TPbkdf2Sha1::Derive(const QByteArray &Salt, int Iterations, int ALength) const
{
    QByteArray out(std::max(ALength, 0), '\0');
    Derive(Salt, Iterations, reinterpret_cast<unsigned char *>(out.data()), int(out.size()));
    return out;
}
