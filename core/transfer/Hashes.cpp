/*
 * Computes a digest over the rest of a stream with OpenSSL's EVP functions. A number selects the
 * algorithm, one buffer feeds the stream to the context block by block, and the result is returned
 * as hexadecimal text. A failing step returns an empty string.
 */
#include "core/transfer/Hashes.h"

#include <QIODevice>

#include <openssl/evp.h>

#include <memory>
#include <vector>

namespace {

const EVP_MD *Digest(quint8 Alg)
{
    switch (Alg) {
    case 1: return EVP_sha1();
    case 2: return EVP_sha256();
    default: return EVP_md5();
    }
}

// Lets unique_ptr release the context on every return path, including the early ones.
struct MdCtxFree
{
    void operator()(EVP_MD_CTX *Ctx) const { EVP_MD_CTX_free(Ctx); }
};

} // namespace

QString GetStreamHash(quint8 Alg, QIODevice *Stream, int BlockSize, const THashProgressEvent &OnProgress)
{
    if (!Stream || BlockSize <= 0)
        return {};
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), Digest(Alg), nullptr) != 1)
        return {};
    std::vector<char> buffer(static_cast<size_t>(BlockSize));
    if (OnProgress)
        OnProgress(0, Stream->size());
    // A stream already at its end skips the loop and gives the digest of empty input, not an empty
    // string.
    while (Stream->pos() < Stream->size()) {
        const qint64 n = Stream->read(buffer.data(), BlockSize);
        if (OnProgress) {
            OnProgress(3, qMax<qint64>(n, 0));
            OnProgress(2, Stream->pos());
        }
        // Nothing read before the end: the stream would never get there.
        if (n <= 0)
            return {};
        if (EVP_DigestUpdate(ctx.get(), buffer.data(), size_t(n)) != 1)
            return {};
    }
    if (OnProgress)
        OnProgress(1, Stream->size());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &len) != 1)
        return {};
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(len)).toHex());
}
