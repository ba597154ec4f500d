// Throughput of AE streams (AES-256 counter mode + HMAC-SHA1) against
// OpenSSL's own AES-256-CTR plus HMAC-SHA1 over the same buffer.
#include "core/transfer/AesLib.h"
#include "core/transfer/AeWriteDevice.h"

#include <QBuffer>
#include <benchmark/benchmark.h>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <random>

namespace {

constexpr qsizetype DataSize = 64 * 1024 * 1024;
constexpr int TaskBufSize = 1024 * 1024;

const QByteArray &Data()
{
    static const QByteArray data = [] {
        std::mt19937_64 gen(42);
        QByteArray d(DataSize, '\0');
        for (qsizetype i = 0; i + 8 <= d.size(); i += 8) {
            const std::uint64_t v = gen();
            memcpy(d.data() + i, &v, 8);
        }
        return d;
    }();
    return data;
}

// Shared hosts are noisy: five runs each; compare the medians.
void Configure(benchmark::internal::Benchmark *B)
{
    B->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
}

void SetRate(benchmark::State &State)
{
    const double bytes = double(State.iterations()) * double(DataSize);
    State.SetBytesProcessed(int64_t(bytes));
    State.counters["MB/s"] = benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsRate);
}

// The pair the stream is made of, each done by OpenSSL over the whole buffer.
void BM_OpenSslAes256CtrPlusHmacSha1(benchmark::State &State)
{
    QByteArray buf = Data();
    unsigned char key[32] = {1}, iv[16] = {0}, macKey[32] = {2}, digest[20];
    EVP_CIPHER_CTX *aes = EVP_CIPHER_CTX_new();
    EVP_MAC *hmac = EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr);
    EVP_MAC_CTX *mac = EVP_MAC_CTX_new(hmac);
    char sha1[] = "SHA1";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, sha1, 0),
                           OSSL_PARAM_construct_end()};
    auto *p = reinterpret_cast<unsigned char *>(buf.data()); // own copy, made before the measurement
    for (auto _ : State) {
        int outLen = 0;
        size_t macLen = 0;
        EVP_EncryptInit_ex(aes, EVP_aes_256_ctr(), nullptr, key, iv);
        EVP_EncryptUpdate(aes, p, &outLen, p, int(buf.size()));
        EVP_MAC_init(mac, macKey, sizeof macKey, params);
        EVP_MAC_update(mac, p, size_t(buf.size()));
        EVP_MAC_final(mac, digest, &macLen, sizeof digest);
        benchmark::DoNotOptimize(digest);
    }
    SetRate(State);
    EVP_MAC_CTX_free(mac);
    EVP_MAC_free(hmac);
    EVP_CIPHER_CTX_free(aes);
}
BENCHMARK(BM_OpenSslAes256CtrPlusHmacSha1)->Apply(Configure);

// A whole stream as a backup writes it: key derivation, blocks of the task
// buffer read from a source and written to a destination, trailer.
void BM_AeStreamEncryptAes256(benchmark::State &State)
{
    QByteArray in = Data(), out;
    out.reserve(DataSize + 64);
    TEncryption enc("benchmark password", 3, TaskBufSize);
    auto run = [&] {
        out.resize(0);
        QBuffer src(&in), dst(&out);
        src.open(QIODevice::ReadOnly);
        dst.open(QIODevice::WriteOnly);
        return enc.EncryptStreamEx(&src, &dst, false, {}) == orOk;
    };
    run(); // the output's pages come in here, not in the measurement
    for (auto _ : State)
        if (!run())
            State.SkipWithError("encryption failed");
    SetRate(State);
}
BENCHMARK(BM_AeStreamEncryptAes256)->Apply(Configure);

void BM_AeStreamDecryptAes256(benchmark::State &State)
{
    TEncryption enc("benchmark password", 3, TaskBufSize);
    QByteArray in = Data(), stream;
    {
        QBuffer src(&in), dst(&stream);
        src.open(QIODevice::ReadOnly);
        dst.open(QIODevice::WriteOnly);
        enc.EncryptStreamEx(&src, &dst, false, {});
    }
    QByteArray out;
    out.reserve(DataSize);
    auto run = [&] {
        out.resize(0);
        QBuffer src(&stream), dst(&out);
        src.open(QIODevice::ReadOnly);
        dst.open(QIODevice::WriteOnly);
        return enc.DecryptStreamEx(&src, &dst, stream.size(), false, {}) == orOk;
    };
    run();
    for (auto _ : State)
        if (!run())
            State.SkipWithError("decryption failed");
    SetRate(State);
}
BENCHMARK(BM_AeStreamDecryptAes256)->Apply(Configure);

// The block operation alone, in place (containers that assemble streams themselves).
void BM_AeEncryptBlockAes256(benchmark::State &State)
{
    QByteArray buf = Data(), sink;
    auto *p = buf.data(); // own copy, made before the measurement
    TEncryption enc("benchmark password", 3, TaskBufSize);
    QBuffer dst(&sink);
    dst.open(QIODevice::WriteOnly);
    for (auto _ : State) {
        enc.WriteHeader(&dst);
        enc.EncryptBlock(p, buf.size());
        enc.WriteTrailer(&dst);
    }
    SetRate(State);
}
BENCHMARK(BM_AeEncryptBlockAes256)->Apply(Configure);

// The write device into memory, as the archive's entries made ahead are
// sealed: the caller's bytes in pieces of 64 KiB (what a deflate stream
// hands on) into a buffer's array.
void BM_AeWriteDeviceIntoMemoryAes256(benchmark::State &State)
{
    constexpr qint64 Piece = 64 * 1024;
    const QByteArray &in = Data();
    QByteArray out;
    out.reserve(DataSize + 64);
    TEncryption enc("benchmark password", 3, TaskBufSize);
    auto run = [&] {
        out.resize(0);
        QBuffer dst(&out);
        dst.open(QIODevice::WriteOnly);
        if (!enc.WriteHeader(&dst))
            return false;
        {
            TAeWriteDevice sealed(enc, &dst);
            for (qint64 done = 0; done < in.size(); done += Piece)
                if (sealed.write(in.constData() + done, std::min(Piece, in.size() - done)) < 0)
                    return false;
        }
        return enc.WriteTrailer(&dst);
    };
    run();
    for (auto _ : State)
        if (!run())
            State.SkipWithError("encryption failed");
    SetRate(State);
}
BENCHMARK(BM_AeWriteDeviceIntoMemoryAes256)->Apply(Configure);

} // namespace

namespace {

// Keys of one AES-256 entry (1000 iterations, 66 bytes): the library's
// PBKDF2 against ours with the password's HMAC states made once.
void BM_OpenSslPbkdf2Entry(benchmark::State &State)
{
    const QByteArray pwd = "benchmark password", salt(16, 's');
    unsigned char out[66];
    for (auto _ : State) {
        PKCS5_PBKDF2_HMAC(pwd.constData(), int(pwd.size()), reinterpret_cast<const unsigned char *>(salt.constData()),
                          int(salt.size()), 1000, EVP_sha1(), sizeof out, out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_OpenSslPbkdf2Entry)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_Pbkdf2Sha1Entry(benchmark::State &State)
{
    const TPbkdf2Sha1 kdf("benchmark password");
    const QByteArray salt(16, 's');
    unsigned char out[66];
    for (auto _ : State) {
        kdf.Derive(salt, 1000, out, sizeof out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_Pbkdf2Sha1Entry)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
