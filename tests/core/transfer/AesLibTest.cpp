#include "core/transfer/AesLib.h"
#include "core/transfer/AeWriteDevice.h"

#include "tests/support/TestSupport.h"

#include <QBuffer>
#include <QSet>
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <random>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

QByteArray Hex(const char *Text) { return QByteArray::fromHex(Text); }

// One AE stream of Data, written by the stream operation.
QByteArray Encrypt(TEncryption &Enc, const QByteArray &Data)
{
    QByteArray in = Data, out;
    QBuffer src(&in), dst(&out);
    src.open(QIODevice::ReadOnly);
    dst.open(QIODevice::WriteOnly);
    EXPECT_EQ(Enc.EncryptStreamEx(&src, &dst, false, {}), orOk);
    return out;
}

TOpResult Decrypt(TEncryption &Enc, const QByteArray &Stream, QByteArray *Out, qint64 SLength)
{
    QByteArray in = Stream;
    QBuffer src(&in), dst(Out);
    src.open(QIODevice::ReadOnly);
    if (Out)
        dst.open(QIODevice::WriteOnly);
    return Enc.DecryptStreamEx(&src, Out ? &dst : nullptr, SLength, false, {});
}

TOpResult Decrypt(TEncryption &Enc, const QByteArray &Stream, QByteArray *Out)
{
    return Decrypt(Enc, Stream, Out, Stream.size());
}

} // namespace

// RFC 6070 (the 16777216-iteration case is left out for its run time).
TEST(AesLib, Pbkdf2Sha1MatchesRfc6070)
{
    struct Case { QByteArray Pwd, Salt; int Iter; const char *Expected; };
    const Case cases[] = {
        {"password", "salt", 1, "0c60c80f961f0e71f3a9b524af6012062fe037a6"},
        {"password", "salt", 2, "ea6c014dc72d6f8ccd1ed92ace1d41f0d8de8957"},
        {"password", "salt", 4096, "4b007901b765489abead49d926f721d065a429c1"},
        {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
         "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
        {QByteArray("pass\0word", 9), QByteArray("sa\0lt", 5), 4096, "56fa6aa75548099dcc37d7f03425e0c3"},
    };
    for (const Case &c : cases) {
        const QByteArray expected = Hex(c.Expected);
        EXPECT_EQ(Pbkdf2Sha1(c.Pwd, c.Salt, c.Iter, int(expected.size())).toHex(), expected.toHex()) << c.Iter;
    }
}

// Against the library's own PBKDF2 for random passwords and salts around
// the block length, outputs of several blocks, and one object for many salts.
TEST(AesLib, Pbkdf2Sha1MatchesTheLibrary)
{
    std::mt19937 gen(6070);
    auto bytes = [&gen](int Len) {
        QByteArray b(Len, '\0');
        for (char &c : b)
            c = char(gen());
        return b;
    };
    for (int pwdLen : {0, 1, 19, 63, 64, 65, 128, 200}) {
        const QByteArray pwd = bytes(pwdLen);
        TPbkdf2Sha1 kdf(pwd);
        for (int round = 0; round < 6; ++round) {
            const QByteArray salt = bytes(int(gen() % 70));
            const int iter = std::array{1, 2, 3, 1000}[gen() % 4];
            const int len = 1 + int(gen() % 66);
            QByteArray expected(len, '\0');
            ASSERT_EQ(PKCS5_PBKDF2_HMAC(pwd.constData(), int(pwd.size()),
                                        reinterpret_cast<const unsigned char *>(salt.constData()), int(salt.size()),
                                        iter, EVP_sha1(), len, reinterpret_cast<unsigned char *>(expected.data())),
                      1);
            EXPECT_EQ(kdf.Derive(salt, iter, len).toHex(), expected.toHex())
                << pwdLen << " " << salt.size() << " " << iter << " " << len;
            EXPECT_EQ(Pbkdf2Sha1(pwd, salt, iter, len), expected);
        }
    }
}

// RFC 2202, through the one-shot and the incremental form.
TEST(AesLib, HmacSha1MatchesRfc2202)
{
    struct Case { QByteArray Key, Data; const char *Expected; };
    const Case cases[] = {
        {QByteArray(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
        {"Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {QByteArray(20, '\xaa'), QByteArray(50, '\xdd'), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {Hex("0102030405060708090a0b0c0d0e0f10111213141516171819"), QByteArray(50, '\xcd'),
         "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
        {QByteArray(20, '\x0c'), "Test With Truncation", "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
        {QByteArray(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {QByteArray(80, '\xaa'), "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
         "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(THmacSha1::Compute(c.Key, c.Data).toHex(), QByteArray(c.Expected));
        // The same code fed in pieces, after an unrelated code on the same object.
        THmacSha1 mac;
        mac.Init("other", 5);
        mac.Update("x", 1);
        unsigned char digest[THmacSha1::DigestSize];
        mac.Final(digest);
        mac.Init(c.Key.constData(), int(c.Key.size()));
        for (qsizetype i = 0; i < c.Data.size(); i += 7)
            mac.Update(c.Data.constData() + i, qMin<qsizetype>(7, c.Data.size() - i));
        mac.Final(digest);
        EXPECT_EQ(QByteArray(reinterpret_cast<char *>(digest), 20).toHex(), QByteArray(c.Expected));
    }
}

TEST(AesLib, KeyModeFollowsPasswordLengthWhenNotFixed)
{
    struct Case { int PwdLen, AMode, Mode, Header; bool Fixed; };
    const Case cases[] = {
        {31, 0, 1, 10, true}, {32, 0, 2, 14, true}, {47, 0, 2, 14, true}, {48, 0, 3, 18, true},
        {200, 0, 3, 18, true}, {5, 3, 3, 18, true}, {100, 1, 1, 10, true}, {0, -1, 1, 10, true},
    };
    for (const Case &c : cases) {
        TEncryption enc(QByteArray(c.PwdLen, 'p'), c.AMode, 4096);
        EXPECT_EQ(enc.KeyMode(), c.Mode) << c.PwdLen;
        EXPECT_EQ(enc.GetHeaderSize(), c.Header);
        EXPECT_EQ(enc.GetTrailerSize(), 10);
        EXPECT_EQ(enc.FixedKey(), c.Fixed);
    }
    // Setting 0 later lets the length decide and clears the fixed flag.
    TEncryption enc(QByteArray(40, 'p'), 3, 4096);
    enc.SetKeyMode(0);
    EXPECT_EQ(enc.KeyMode(), 2);
    EXPECT_FALSE(enc.FixedKey());
}

// Streams written by an independent implementation (tests/tools/ae_stream.py).
TEST(AesLib, DecryptsKnownAnswers)
{
    const QByteArray plain = "The quick brown fox jumps over the lazy dog.";
    struct Case { int Mode; const char *Stream; };
    const Case cases[] = {
        {1, "0001020304050607b51cb346ed83dd20714ae2c55f8c92e5011cc7a1f82b022aa12cbf7685ee7b07ef4e35bb59b14b4939"
            "399158293c5d07c556d459a265642f"},
        {3, "f0e1d2c3b4a5968778695a4b3c2d1e0f699dc9de691d8f25bf5e87f65963e54a87b474dfb872bdbeb1a8ecbde7b7640ae1"
            "05fb5652b281c9b0e437c7dd4e74d76b56fb9fce155618"},
    };
    for (const Case &c : cases) {
        for (int bufSize : {1, 16, 17, 4096}) {
            TEncryption enc("password", c.Mode, bufSize);
            QByteArray out;
            EXPECT_EQ(Decrypt(enc, Hex(c.Stream), &out), orOk) << c.Mode << " " << bufSize;
            EXPECT_EQ(out, plain);
        }
    }
}

// Sizes around block and buffer borders, every key mode.
TEST(AesLib, StreamsRoundTripAtBlockBorders)
{
    const int sizes[] = {0, 1, 15, 16, 17, 999, 1000, 1001, 70000};
    for (int mode = 1; mode <= 3; ++mode) {
        for (int size : sizes) {
            TEncryption enc("secret", mode, 1000);
            const QByteArray data = vxtest::RandomBytes(size, unsigned(size));
            const QByteArray stream = Encrypt(enc, data);
            EXPECT_EQ(stream.size(), size + enc.GetHeaderSize() + 10) << mode << " " << size;
            if (size >= 16) {
                EXPECT_NE(stream.mid(enc.GetHeaderSize(), size), data);
            }
            QByteArray out;
            EXPECT_EQ(Decrypt(enc, stream, &out), orOk) << mode << " " << size;
            EXPECT_EQ(out, data);
        }
    }
}

TEST(AesLib, EachStreamGetsItsOwnSaltAndKeys)
{
    TEncryption enc("secret", 2, 4096);
    const QByteArray data(100, 'a');
    const QByteArray a = Encrypt(enc, data), b = Encrypt(enc, data);
    EXPECT_NE(a.left(12), b.left(12));
    EXPECT_NE(a.mid(14, 100), b.mid(14, 100));
    for (const QByteArray &s : {a, b}) {
        QByteArray out;
        EXPECT_EQ(Decrypt(enc, s, &out), orOk);
        EXPECT_EQ(out, data);
    }
}

// From the second stream on the keys come from workers that derive them
// ahead: a set handed out twice would repeat the keystream of another
// stream, and a set of the old mode would not decrypt after a mode change.
TEST(AesLib, KeysMadeAheadAreUsedOnceAndFollowTheMode)
{
    TEncryption enc("secret", 1, 4096);
    const QByteArray data = vxtest::RandomBytes(64, 7);
    QSet<QByteArray> salts;
    for (int i = 0; i < 300; ++i) {
        const int mode = i < 150 ? 1 : 3;
        if (i == 150)
            enc.SetKeyMode(3);
        const QByteArray stream = Encrypt(enc, data);
        ASSERT_EQ(stream.size(), data.size() + enc.GetHeaderSize() + 10) << i;
        const int saltSize = 4 + 4 * mode;
        EXPECT_FALSE(salts.contains(stream.left(saltSize))) << "salt used twice at stream " << i;
        salts.insert(stream.left(saltSize));
        TEncryption reader("secret", mode, 4096);
        QByteArray out;
        ASSERT_EQ(Decrypt(reader, stream, &out), orOk) << i;
        EXPECT_EQ(out, data) << i;
    }
}

// Blocks of any length continue the keystream and the code.
TEST(AesLib, BlocksInPiecesMatchOneBlock)
{
    const QByteArray data = vxtest::RandomBytes(16 * 1024 * 3 + 100, 7);
    TEncryption enc("pieces", 1, 4096);
    QByteArray stream;
    QBuffer dst(&stream);
    dst.open(QIODevice::WriteOnly);
    ASSERT_TRUE(enc.WriteHeader(&dst));
    QByteArray work = data;
    const int pieces[] = {1, 15, 17, 16, 3, 16 * 1024 + 5};
    qsizetype pos = 0;
    for (int i = 0; pos < work.size(); ++i) {
        const qsizetype n = qMin<qsizetype>(pieces[i % 6], work.size() - pos);
        enc.EncryptBlock(work.data() + pos, n);
        pos += n;
    }
    dst.write(work);
    ASSERT_TRUE(enc.WriteTrailer(&dst));

    QByteArray in = stream;
    QBuffer src(&in);
    src.open(QIODevice::ReadOnly);
    ASSERT_TRUE(enc.ReadHeader(&src));
    QByteArray body = src.read(data.size());
    enc.DecryptBlock(body.data(), body.size());
    EXPECT_EQ(body, data);
    EXPECT_TRUE(enc.ReadTrailer(&src));
}

TEST(AesLib, WrongPasswordIsRefusedBeforeAnyOutput)
{
    TEncryption writer("right password", 3, 4096);
    const QByteArray stream = Encrypt(writer, QByteArray(5000, 'x'));
    TEncryption reader("wrong password", 3, 4096);
    QByteArray in = stream, out;
    QBuffer src(&in), dst(&out);
    src.open(QIODevice::ReadOnly);
    dst.open(QIODevice::WriteOnly);
    int progress = 0;
    reader.SetOnProgress([&](TFileAction, qint64, bool) { ++progress; });
    EXPECT_EQ(reader.DecryptStreamEx(&src, &dst, stream.size(), false, {}), orError);
    EXPECT_TRUE(out.isEmpty());
    EXPECT_EQ(progress, 0);
    EXPECT_EQ(src.pos(), reader.GetHeaderSize());
}

TEST(AesLib, AnyFlippedBitIsAnError)
{
    TEncryption enc("tamper", 2, 64);
    const QByteArray data = vxtest::RandomBytes(150, 3);
    const QByteArray stream = Encrypt(enc, data);
    for (qsizetype i = 0; i < stream.size(); ++i) {
        QByteArray bad = stream;
        bad[i] = char(bad[i] ^ (1 << (i % 8)));
        QByteArray out;
        EXPECT_EQ(Decrypt(enc, bad, &out), orError) << "byte " << i;
    }
}

TEST(AesLib, ShortOrTruncatedStreamsEndInError)
{
    TEncryption enc("short", 1, 100);
    const QByteArray stream = Encrypt(enc, vxtest::RandomBytes(1000, 4));
    QByteArray out;
    // Lengths too small for header and trailer.
    for (qint64 len : {qint64(0), qint64(1), qint64(19), qint64(-5)})
        EXPECT_EQ(Decrypt(enc, stream, &out, len), orError) << len;
    // The source ends before the length it was given (data, trailer, header).
    for (qsizetype cut : {qsizetype(500), stream.size() - 5, qsizetype(5)})
        EXPECT_EQ(Decrypt(enc, stream.left(cut), &out, stream.size()), orError) << cut;
    // A wrong length puts the trailer in the wrong place.
    EXPECT_EQ(Decrypt(enc, stream, &out, stream.size() - 1), orError);
    EXPECT_EQ(Decrypt(enc, stream + "x", &out, stream.size() + 1), orError);
}

// The stream sits inside a container: reading starts at the current
// position and stops after its length; without a destination it is only checked.
TEST(AesLib, DecryptsInsideContainerAndVerifiesWithoutOutput)
{
    TEncryption enc("container", 3, 333);
    const QByteArray data = vxtest::RandomBytes(2000, 5);
    const QByteArray stream = Encrypt(enc, data);
    QByteArray container = "HEAD" + stream + "TAIL";
    QBuffer src(&container);
    src.open(QIODevice::ReadOnly);
    src.seek(4);
    EXPECT_EQ(enc.DecryptStreamEx(&src, nullptr, stream.size(), true, {}), orOk);
    EXPECT_EQ(src.pos(), 4 + stream.size());
    container[100] = char(container[100] ^ 1);
    src.seek(4);
    EXPECT_EQ(enc.DecryptStreamEx(&src, nullptr, stream.size(), true, {}), orError);
}

TEST(AesLib, ReportsProgressPausesAndCancels)
{
    TEncryption enc("progress", 1, 1000);
    std::vector<std::pair<TFileAction, qint64>> calls;
    int gate = 0;
    enc.SetOnProgress([&](TFileAction AAction, qint64 ACount, bool ASpeedLimit) {
        EXPECT_TRUE(ASpeedLimit);
        calls.emplace_back(AAction, ACount);
    });
    enc.SetEvent([&] { ++gate; });

    QByteArray in(2500, 'p'), out;
    QBuffer src(&in), dst(&out);
    src.open(QIODevice::ReadOnly);
    dst.open(QIODevice::WriteOnly);
    EXPECT_EQ(enc.EncryptStreamEx(&src, &dst, true, {}), orOk);
    using P = std::vector<std::pair<TFileAction, qint64>>;
    EXPECT_EQ(calls, (P{{acEncrypt, 1000}, {acEncrypt, 2000}, {acEncrypt, 2500}}));
    EXPECT_EQ(gate, 3);

    calls.clear();
    dst.close();
    dst.open(QIODevice::ReadOnly);
    EXPECT_EQ(enc.DecryptStreamEx(&dst, nullptr, out.size(), true, {}), orOk);
    EXPECT_EQ(calls, (P{{acDecrypt, 1000}, {acDecrypt, 2000}, {acDecrypt, 2500}}));

    // An empty source: one read of nothing, one report, each way.
    calls.clear();
    QByteArray empty, stream;
    QBuffer esrc(&empty), edst(&stream);
    esrc.open(QIODevice::ReadOnly);
    edst.open(QIODevice::WriteOnly);
    EXPECT_EQ(enc.EncryptStreamEx(&esrc, &edst, true, {}), orOk);
    edst.close();
    edst.open(QIODevice::ReadOnly);
    EXPECT_EQ(enc.DecryptStreamEx(&edst, nullptr, stream.size(), true, {}), orOk);
    EXPECT_EQ(calls, (P{{acEncrypt, 0}, {acDecrypt, 0}}));

    // Cancel after the first block, no trailer written.
    calls.clear();
    src.seek(0);
    QByteArray part;
    QBuffer pdst(&part);
    pdst.open(QIODevice::WriteOnly);
    EXPECT_EQ(enc.EncryptStreamEx(&src, &pdst, true, [] { return true; }), orUserBreak);
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(part.size(), enc.GetHeaderSize() + 1000);
    dst.seek(0);
    EXPECT_EQ(enc.DecryptStreamEx(&dst, nullptr, out.size(), true, [] { return true; }), orUserBreak);
}

TEST(AesLib, FailuresInsideTheLoopsAreErrors)
{
    TEncryption enc("fail", 1, 100);
    QByteArray in(300, 'f'), out;
    QBuffer src(&in), dst(&out);
    src.open(QIODevice::ReadOnly);
    // A destination that cannot be written.
    dst.open(QIODevice::ReadOnly);
    EXPECT_EQ(enc.EncryptStreamEx(&src, &dst, false, {}), orError);
    // A handler that raises.
    dst.close();
    dst.open(QIODevice::WriteOnly);
    src.seek(0);
    enc.SetOnProgress([](TFileAction, qint64, bool) { throw std::runtime_error("receiver failed"); });
    EXPECT_EQ(enc.EncryptStreamEx(&src, &dst, false, {}), orError);
    EXPECT_EQ(enc.EncryptStreamEx(nullptr, &dst, false, {}), orError);
    EXPECT_EQ(enc.DecryptStreamEx(nullptr, &dst, 100, false, {}), orError);
}

namespace {

// Bytes behind a device that is not a QBuffer, so the stream goes through
// its reads and writes; reads come in short pieces of an odd length.
class TChunkDevice : public QIODevice
{
public:
    explicit TChunkDevice(QByteArray &Bytes, OpenMode Mode) : FBytes(Bytes)
    {
        open(Mode | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *Data, qint64 MaxSize) override
    {
        const qint64 n = std::min<qint64>({MaxSize, 7001, FBytes.size() - FRead});
        std::memcpy(Data, FBytes.constData() + FRead, size_t(n));
        FRead += n;
        return n;
    }
    qint64 writeData(const char *Data, qint64 Size) override
    {
        FBytes.append(Data, Size);
        return Size;
    }

private:
    QByteArray &FBytes;
    qint64 FRead = 0;
};

// Where the stream operations read from and write to.
enum class TSide { Memory, Device };

// The stream's data in a QBuffer behind a prefix (at its end, or seeked
// past it), or behind a chunk device.
struct TEnd
{
    TEnd(TSide Side, const QByteArray &Bytes, QIODevice::OpenMode Mode) : Data("prefix" + Bytes)
    {
        if (Side == TSide::Device) {
            Data = Bytes;
            Dev = std::make_unique<TChunkDevice>(Data, Mode);
            return;
        }
        auto buf = std::make_unique<QBuffer>(&Data);
        buf->open(Mode == QIODevice::WriteOnly ? QIODevice::WriteOnly | QIODevice::Append : Mode);
        if (Mode == QIODevice::ReadOnly)
            buf->seek(6);
        Dev = std::move(buf);
    }
    QByteArray Bytes() const { return qobject_cast<QBuffer *>(Dev.get()) ? Data.mid(6) : Data; }

    QByteArray Data;
    std::unique_ptr<QIODevice> Dev;
};

// What the stream of Plain must be under the salt of Stream: the salt's
// keys applied by the in-place block operation.
QByteArray ExpectedStream(const QByteArray &Password, const QByteArray &Stream, const QByteArray &Plain)
{
    TEncryption ref(Password, 3, 4096);
    QByteArray head = Stream.left(ref.GetHeaderSize()), trailer;
    QBuffer src(&head), dst(&trailer);
    src.open(QIODevice::ReadOnly);
    dst.open(QIODevice::WriteOnly);
    EXPECT_TRUE(ref.ReadHeader(&src));
    QByteArray body = Plain;
    ref.EncryptBlock(body.data(), body.size());
    EXPECT_TRUE(ref.WriteTrailer(&dst));
    return head + body + trailer;
}

// Whether Password passes the password check in Stream's header: a wrong
// one does so once in 65,536 salts (a check of two bytes), and only the
// authentication code at the end refuses it then.
bool PasswordCheckPasses(const QByteArray &Password, const QByteArray &Stream)
{
    TEncryption probe(Password, 3, 4096);
    QByteArray head = Stream.left(probe.GetHeaderSize());
    QBuffer src(&head);
    src.open(QIODevice::ReadOnly);
    return probe.ReadHeader(&src);
}

} // namespace

// Every way a stream is read and written gives the bytes of the in-place
// block operation, at sizes around the cipher block, the piece encrypted
// at once and the stream's buffer; each way reads every other's streams and
// refuses them when the code or the password is wrong.
TEST(AesLib, StreamBytesAreTheSameFromMemoryAndDevices)
{
    const QByteArray pwd = "same bytes";
    constexpr int Piece = 8 * 1024, Buf = 1024 * 1024;
    // A buffer of an odd length, and the task buffer's size.
    const std::vector<std::pair<int, std::vector<int>>> cases = {
        {1000, {0, 1, 15, 16, 17, 999, 1000, 1001, Piece - 1, Piece + 1, 2 * Piece + 1}},
        {Buf,
         {0, 16, 17, Piece - 1, Piece, Piece + 1, 2 * Piece + 1, 65535, 65537, Buf - 1, Buf, Buf + 1, 3 * Buf + 5}},
    };
    const TSide sides[] = {TSide::Memory, TSide::Device};
    for (const auto &[bufSize, sizes] : cases) {
        TEncryption enc(pwd, 3, bufSize);
        TEncryption wrong("other password", 3, bufSize);
        for (int size : sizes) {
            const QByteArray plain = vxtest::RandomBytes(size, unsigned(size) + 11);
            for (TSide from : sides) {
                for (TSide to : sides) {
                    const std::string where = std::to_string(bufSize) + "/" + std::to_string(size) + " from "
                                              + std::to_string(int(from)) + " to " + std::to_string(int(to));
                    TEnd src(from, plain, QIODevice::ReadOnly), dst(to, {}, QIODevice::WriteOnly);
                    ASSERT_EQ(enc.EncryptStreamEx(src.Dev.get(), dst.Dev.get(), false, {}), orOk) << where;
                    const QByteArray stream = dst.Bytes();
                    ASSERT_EQ(stream, ExpectedStream(pwd, stream, plain)) << where;

                    // Read back the other way round (memory into device and so on).
                    TEnd in(to, stream, QIODevice::ReadOnly), out(from, {}, QIODevice::WriteOnly);
                    EXPECT_EQ(enc.DecryptStreamEx(in.Dev.get(), out.Dev.get(), stream.size(), false, {}), orOk)
                        << where;
                    EXPECT_EQ(out.Bytes(), plain) << where;
                    TEnd check(from, stream, QIODevice::ReadOnly);
                    EXPECT_EQ(enc.DecryptStreamEx(check.Dev.get(), nullptr, stream.size(), false, {}), orOk)
                        << where;

                    QByteArray bad = stream;
                    bad[bad.size() - 1] = char(bad[bad.size() - 1] ^ 0x40); // the code
                    if (size > 0)
                        bad[enc.GetHeaderSize() + size / 2] ^= 1; // and the data
                    for (QIODevice *sink : {static_cast<QIODevice *>(nullptr), out.Dev.get()}) {
                        TEnd tampered(to, bad, QIODevice::ReadOnly);
                        EXPECT_EQ(enc.DecryptStreamEx(tampered.Dev.get(), sink, bad.size(), false, {}), orError)
                            << where;
                    }
                    TEnd again(to, stream, QIODevice::ReadOnly), none(from, {}, QIODevice::WriteOnly);
                    EXPECT_EQ(wrong.DecryptStreamEx(again.Dev.get(), none.Dev.get(), stream.size(), false, {}),
                              orError)
                        << where;
                    if (!PasswordCheckPasses("other password", stream)) {
                        EXPECT_TRUE(none.Bytes().isEmpty()) << where;
                    }
                }
            }
        }
    }
}

// Written through the device in pieces of any length, into memory or a
// device: the same bytes as the block operation over the whole.
TEST(AesLib, WriteDeviceGivesTheBlockOperationsBytes)
{
    const QByteArray pwd = "same bytes";
    const QByteArray plain = vxtest::RandomBytes(3 * 65536 + 777, 21);
    const qint64 pieces[] = {1, 15, 17, 16, 65535, 65537, 100000};
    for (TSide to : {TSide::Memory, TSide::Device}) {
        TEncryption enc(pwd, 3, 4096);
        TEnd dst(to, {}, QIODevice::WriteOnly);
        ASSERT_TRUE(enc.WriteHeader(dst.Dev.get()));
        {
            TAeWriteDevice sealed(enc, dst.Dev.get());
            qsizetype pos = 0;
            for (int i = 0; pos < plain.size(); ++i) {
                const qint64 n = std::min<qint64>(pieces[i % 7], plain.size() - pos);
                ASSERT_EQ(sealed.write(plain.constData() + pos, n), n);
                pos += n;
            }
            EXPECT_EQ(sealed.LastError(), 0u);
        }
        ASSERT_TRUE(enc.WriteTrailer(dst.Dev.get()));
        const QByteArray stream = dst.Bytes();
        EXPECT_EQ(stream, ExpectedStream(pwd, stream, plain)) << int(to);
    }
}

// Into a buffer in memory the device encrypts where the bytes go: only the
// stream's own bytes change, at the buffer's position, over what was there
// or beyond its end; a caller writing the buffer's own bytes into it gets
// the same bytes as from anywhere else.
TEST(AesLib, WriteDeviceIntoMemoryChangesOnlyTheStreamsBytes)
{
    const QByteArray pwd = "same bytes";
    constexpr int Piece = 8 * 1024;
    struct Case { qsizetype Before, Pos, Size; };
    const Case cases[] = {
        {0, 0, 0}, {0, 0, 1}, {0, 0, 15}, {0, 0, 16}, {0, 0, 17}, {0, 0, Piece - 1}, {0, 0, Piece + 1},
        {100, 100, 3 * 1024 * 1024 + 5}, {100, 40, 2 * Piece + 1}, {100000, 10, Piece}, {100000, 99990, 65537},
    };
    for (const Case &c : cases) {
        const std::string where = std::to_string(c.Before) + "/" + std::to_string(c.Pos) + "/" + std::to_string(c.Size);
        const QByteArray before = vxtest::RandomBytes(c.Before, 5), plain = vxtest::RandomBytes(c.Size, 6);
        QByteArray data = before;
        QBuffer dst(&data);
        dst.open(QIODevice::ReadWrite);
        dst.seek(c.Pos);
        TEncryption enc(pwd, 3, 4096);
        ASSERT_TRUE(enc.WriteHeader(&dst)) << where;
        {
            TAeWriteDevice sealed(enc, &dst);
            for (qsizetype pos = 0; pos < plain.size();) {
                const qint64 n = std::min<qint64>(pos % 2 ? 17 : 65537, plain.size() - pos);
                ASSERT_EQ(sealed.write(plain.constData() + pos, n), n) << where;
                pos += n;
            }
        }
        ASSERT_TRUE(enc.WriteTrailer(&dst)) << where;
        const qsizetype len = enc.GetHeaderSize() + c.Size + 10, end = c.Pos + len;
        EXPECT_EQ(dst.pos(), end) << where;
        ASSERT_EQ(data.size(), std::max(c.Before, end)) << where;
        EXPECT_EQ(data.left(c.Pos), before.left(c.Pos)) << where;
        EXPECT_EQ(data.mid(end), before.mid(end)) << where;
        const QByteArray stream = data.mid(c.Pos, len);
        EXPECT_EQ(stream, ExpectedStream(pwd, stream, plain)) << where;
    }

    // The buffer's own first bytes, written at its end (the array moves as it grows).
    const QByteArray plain = vxtest::RandomBytes(3 * Piece + 3, 8);
    QByteArray data = plain;
    data.squeeze();
    QBuffer dst(&data);
    dst.open(QIODevice::WriteOnly | QIODevice::Append);
    TEncryption enc(pwd, 3, 4096);
    ASSERT_TRUE(enc.WriteHeader(&dst));
    {
        TAeWriteDevice sealed(enc, &dst);
        ASSERT_EQ(sealed.write(data.constData(), plain.size()), plain.size());
    }
    ASSERT_TRUE(enc.WriteTrailer(&dst));
    EXPECT_EQ(data.left(plain.size()), plain);
    const QByteArray stream = data.mid(plain.size());
    EXPECT_EQ(stream, ExpectedStream(pwd, stream, plain));
}
