// PBKDF2 with HMAC-SHA1 as pseudo-random function (RFC 2898) for many salts
// under one password: the inner and outer hash states of the HMAC key are
// made once, so an iteration is two compression-function calls on a stack
// block, with no allocation and no context copies.
#pragma once

#include <QByteArray>

#include <array>
#include <cstdint>

class TPbkdf2Sha1
{
public:
    explicit TPbkdf2Sha1(const QByteArray &Password);
    ~TPbkdf2Sha1();
    TPbkdf2Sha1(const TPbkdf2Sha1 &) = delete;
    TPbkdf2Sha1 &operator=(const TPbkdf2Sha1 &) = delete;

    // ALength bytes of key material for Salt into Out (Iterations >= 1).
    void Derive(const QByteArray &Salt, int Iterations, unsigned char *Out, int ALength) const;
    QByteArray Derive(const QByteArray &Salt, int Iterations, int ALength) const;

private:
    // Hash chaining values after the key block xor-ed with ipad and opad.
    using TChain = std::array<std::uint32_t, 5>;
    TChain FInner{};
    TChain FOuter{};
};
