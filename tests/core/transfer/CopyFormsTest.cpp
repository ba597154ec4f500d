// What a stored file is: a copy in one of the run's own forms, a file of
// the user that only carries such a name, or a copy that cannot be read
// whole. The copies are made by the backup worker; foreign files by other
// tools (Python's gzip, tarfile and zipfile).
#include "core/transfer/AesLib.h"
#include "core/transfer/CopyForms.h"
#include "core/transfer/WinCopyThread.h"
#include "core/text/NameBytes.h"
#include "core/text/StringUtils.h"

#include "tests/core/WorkerTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QBuffer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

using vxtest::RandomBytes;
using vxtest::ReadFile;
using vxtest::RunWorker;
using vxtest::WriteFile;

constexpr int BufSize = 0x8000;

class CopyFormsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Tmp.isValid());
        WriteFile(Path("a.txt"), RandomBytes(70000, 3));
        const auto enc = [] { return std::make_shared<TEncryption>(QByteArray("secret"), 3, BufSize); };
        Copy("a.txt.gz", nullptr, {coCompress, coOverwrite});
        Copy("a.txt.gze", enc(), {coCompress, coOverwrite});
        Copy("a.txt.enc", enc(), {coOverwrite});
        Copy("a.txt.zip", nullptr, {coZipCompress, coCompress, coOverwrite});
        Copy("a.txt.zipe", enc(), {coZipCompress, coOverwrite});
        // Files of other tools.
        const vxtest::TToolRun py = vxtest::RunTool(
            "/usr/bin/python3",
            {"-c", "import gzip,io,sys,tarfile,zipfile\n"
                   "d=sys.argv[1]\n"
                   "def gz(path,name):\n"
                   " with open(path,'wb') as f:\n"
                   "  with gzip.GzipFile(filename=name,mode='wb',fileobj=f,mtime=1) as g: g.write(b'hello'*100)\n"
                   "gz(d+'/same.gz','a.txt')\ngz(d+'/other.gz','b.txt')\n"
                   "with open(d+'/docs.tar.gz','wb') as f:\n"
                   " with gzip.GzipFile(filename='',mode='wb',fileobj=f) as g:\n"
                   "  with tarfile.open(fileobj=g,mode='w') as t: t.add(d+'/a.txt',arcname='docs/a.txt')\n"
                   "for n,e in (('one.zip',['one']),('other.zip',['x.jpg']),('two.zip',['two','x.jpg'])):\n"
                   " with zipfile.ZipFile(d+'/'+n,'w',zipfile.ZIP_DEFLATED) as z:\n"
                   "  for i in e: z.writestr(i,b'1'*1000)\n",
             Tmp.path()});
        ASSERT_EQ(py.ExitCode, 0) << py.Errors.toStdString();
    }
    QString Path(const QString &Name) const { return Tmp.filePath(Name); }
    void Copy(const QString &Dest, std::shared_ptr<TEncryption> Enc, TCopyOptions Options)
    {
        TWinCopyThread w(Path("a.txt"), Path(Dest), std::move(Enc), Options, BufSize);
        ASSERT_EQ(RunWorker(w), 0) << w.SysErrMsg().toStdString();
    }

    QTemporaryDir Tmp;
};

QByteArray Cut(QByteArray Data, qint64 Bytes)
{
    Data.chop(Bytes);
    return Data;
}

QByteArray ZeroStart(QByteArray Data, qsizetype Bytes = 4)
{
    for (qsizetype i = 0; i < std::min(Bytes, Data.size()); ++i)
        Data[i] = 0;
    return Data;
}

// Data with the bytes at Offset replaced by Bytes.
QByteArray Patched(QByteArray Data, qsizetype Offset, const QByteArray &Bytes)
{
    Data.replace(Offset, Bytes.size(), Bytes);
    return Data;
}

TCopyForm FormOf(const QString &Name, const QByteArray &Data, const TCopyFormRules &Rules)
{
    return CopyFormOf(Name, Data.size(), Data.left(CopyFormHeadSize), Data.right(CopyFormTailSize), Rules);
}

TEST_F(CopyFormsTest, WhatAStoredFileIs)
{
    using K = TCopyKind;
    const QByteArray gz = ReadFile(Path("a.txt.gz")), gze = ReadFile(Path("a.txt.gze")),
                     enc = ReadFile(Path("a.txt.enc")), zip = ReadFile(Path("a.txt.zip")),
                     zipe = ReadFile(Path("a.txt.zipe"));
    const TCopyFormRules all{true, true, true}, none{false, false, false};
    struct Case
    {
        const char *Label;
        QString Name;
        QByteArray Data;
        TCopyFormRules Rules;
        K Kind;
        bool Encrypted;
        bool Ambiguous;
        const char *Damage; // part of the damage text
    };
    const Case cases[] = {
        // The run's own forms, whole.
        {"gzip variant", "a.txt.gz", gz, all, K::Gzip, false, false, ""},
        {"encrypted gzip variant", "a.txt.gze", gze, all, K::Gzip, true, false, ""},
        {"variant under another case", "A.TXT.GZ", gz, all, K::Gzip, false, false, ""},
        {"encrypted file", "a.txt.enc", enc, all, K::Encrypted, true, false, ""},
        {"single-file zip", "a.txt.zip", zip, all, K::SingleZip, false, false, ""},
        {"encrypted single-file zip", "a.txt.zip", zipe, all, K::SingleZip, true, false, ""},
        {"zip name in lower case", "A.TXT.zip", zip, all, K::SingleZip, false, false, ""},
        // Forms the task leaves packed, and other names.
        {"gzip not unpacked", "a.txt.gz", gz, {false, true, true}, K::Plain, false, false, ""},
        {"zip not unpacked", "a.txt.zip", zip, {true, false, true}, K::Plain, false, false, ""},
        {"enc not decrypted", "a.txt.enc", enc, {true, true, false}, K::Plain, false, false, ""},
        {"no form at all", "a.txt.gz", gz, none, K::Plain, false, false, ""},
        {"plain name", "a.txt", gz, all, K::Plain, false, false, ""},
        {"only an extension", ".gz", gz, all, K::Plain, false, false, ""},
        // The user's own files under such names.
        {"tarball", "docs.tar.gz", ReadFile(Path("docs.tar.gz")), all, K::Foreign, false, false, ""},
        {"gzip holding another name", "note.gz", ReadFile(Path("other.gz")), all, K::Foreign, false, false, ""},
        {"gzip holding its own name", "a.txt.gz", ReadFile(Path("same.gz")), all, K::Foreign, false, true, ""},
        {"random gze", "blob.gze", RandomBytes(5000, 9), all, K::Foreign, false, true, ""},
        {"random enc", "blob.enc", RandomBytes(5000, 9), all, K::Foreign, false, true, ""},
        {"zip of another entry", "photos.zip", ReadFile(Path("other.zip")), all, K::Foreign, false, false, ""},
        {"zip of two entries", "two.zip", ReadFile(Path("two.zip")), all, K::Foreign, false, false, ""},
        {"zip of its own name", "one.zip", ReadFile(Path("one.zip")), all, K::Foreign, false, true, ""},
        {"run's zip under another name", "b.txt.zip", zip, all, K::Foreign, false, false, ""},
        {"gzip named as a zip", "a.txt.zip", gz, all, K::Foreign, false, true, ""},
        {"tiny zip", "x.zip", "PK", all, K::Foreign, false, true, ""},
        // Copies of the run that cannot be read whole.
        {"gzip cut by a byte", "a.txt.gz", Cut(gz, 1), all, K::Damaged, false, false, "cut short"},
        {"gzip cut in half", "a.txt.gz", gz.left(gz.size() / 2), all, K::Damaged, false, false, "cut short"},
        {"gzip with bytes after it", "a.txt.gz", gz + "x", all, K::Damaged, false, false, "header says"},
        {"gzip start zeroed", "a.txt.gz", ZeroStart(gz), all, K::Damaged, false, false, "start"},
        {"gze start zeroed", "a.txt.gze", ZeroStart(gze), all, K::Damaged, true, false, "start"},
        {"gze cut by a byte", "a.txt.gze", Cut(gze, 1), all, K::Damaged, true, false, "cut short"},
        {"gzip cut in its name", "a.txt.gz", gz.left(36), all, K::Damaged, false, false, "cut short"},
        // The packed size of the variant's field at the largest a number holds.
        {"gzip declaring a size no file has", "a.txt.gz", Patched(gz, 16, QByteArray("\xff\xff\xff\xff\xff\xff\xff\x7f", 8)),
         all, K::Damaged, false, false, "header"},
        {"zip cut by a byte", "a.txt.zip", Cut(zip, 1), all, K::Damaged, false, false, "end of the archive"},
        {"zip cut by 22 bytes", "a.txt.zip", Cut(zip, 22), all, K::Damaged, false, false, "end of the archive"},
        {"zip cut in half", "a.txt.zip", zip.left(zip.size() / 2), all, K::Damaged, false, false, "end"},
        {"zip start zeroed", "a.txt.zip", ZeroStart(zip), all, K::Damaged, false, false, "start"},
        {"encrypted zip cut", "a.txt.zip", Cut(zipe, 1), all, K::Damaged, true, false, "end of the archive"},
        {"enc cut to its header", "a.txt.enc", enc.left(20), all, K::Damaged, true, false, "cut short"},
        // An empty file holds nothing a copy could have lost: kept, named.
        {"empty gz", "a.txt.gz", QByteArray(), all, K::Foreign, false, true, ""},
        {"empty zip", "a.txt.zip", QByteArray(), all, K::Foreign, false, true, ""},
        {"empty enc", "a.txt.enc", QByteArray(), all, K::Foreign, false, true, ""},
        {"empty file not unpacked", "a.txt.zip", QByteArray(), none, K::Plain, false, false, ""},
        // A start overwritten past its first fields: the zip's directory at
        // the end and the encrypted gzip's key field still tell a copy.
        {"zip start zeroed for 8", "a.txt.zip", ZeroStart(zip, 8), all, K::Damaged, false, false, "start"},
        {"zip start zeroed for 512", "a.txt.zip", ZeroStart(zip, 512), all, K::Damaged, false, false, "start"},
        {"encrypted zip start zeroed", "a.txt.zip", ZeroStart(zipe, 16), all, K::Damaged, true, false, "start"},
        {"zip start zeroed, other name", "b.txt.zip", ZeroStart(zip, 16), all, K::Foreign, false, false, ""},
        {"zip of two entries start zeroed", "two.zip", ZeroStart(ReadFile(Path("two.zip")), 16), all, K::Foreign,
         false, false, ""},
        {"gze start zeroed for 16", "a.txt.gze", ZeroStart(gze, 16), all, K::Damaged, true, false, "start"},
        {"gz start zeroed for 12", "a.txt.gz", ZeroStart(gz, 12), all, K::Foreign, false, true, ""},
        {"gz start zeroed for 512", "a.txt.gz", ZeroStart(gz, 512), all, K::Foreign, false, true, ""},
        // Every mark of the run overwritten: no telling, kept and named.
        {"gze zeroed for 512", "a.txt.gze", ZeroStart(gze, 512), all, K::Foreign, false, true, ""},
        {"enc start zeroed", "a.txt.enc", ZeroStart(enc), all, K::Foreign, false, true, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Label);
        const TCopyForm f = FormOf(c.Name, c.Data, c.Rules);
        EXPECT_EQ(int(f.Kind), int(c.Kind));
        EXPECT_EQ(f.Encrypted, c.Encrypted);
        EXPECT_EQ(f.Ambiguous, c.Ambiguous);
        EXPECT_TRUE(f.Damage.contains(QLatin1String(c.Damage))) << f.Damage.toStdString();
        EXPECT_EQ(f.Damage.isEmpty(), c.Kind != K::Damaged);
    }
}

// A single-file zip of the run named as a backup's case rule named it,
// where the rule's form of the name is not one-to-one: a copy whose
// entry names the file, never a file of the user.
TEST_F(CopyFormsTest, ASingleFileZipIsKnownUnderTheNameACaseRuleGaveIt)
{
    struct Case {
        QString Source, Stored;
    };
    const QString latin1 = BytesToName("caf\xE9.txt");
    const Case cases[] = {
        {u"Straße.txt"_s, "STRASSE.TXT.zip"},
        {u"Straße.txt"_s, u"straße.txt.zip"_s},
        {u"ﬁle.txt"_s, "FILE.TXT.zip"},
        {u"İz.txt"_s, u"İZ.TXT.zip"_s},
        {u"İz.txt"_s, u"i\u0307z.txt.zip"_s},
        {u"ı.txt"_s, "I.TXT.zip"},
        {latin1, ChangeCase(latin1, tcUpper) + ".zip"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(NameToBytes(c.Stored).toStdString());
        const QByteArray source = NameToBytes(Path(c.Source));
        const int fd = ::open(source.constData(), O_WRONLY | O_CREAT | O_TRUNC, S_IRUSR | S_IWUSR);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "contents", 8), 8);
        ::close(fd);
        TWinCopyThread w(Path(c.Source), Path(c.Stored), nullptr, {coZipCompress, coCompress, coOverwrite}, BufSize);
        ASSERT_EQ(RunWorker(w), 0) << w.SysErrMsg().toStdString();
        EXPECT_EQ(int(CopyFormOfFile(Path(c.Stored), c.Stored, {true, true, true}).Kind), int(TCopyKind::SingleZip));
        // Names that are no UTF-8 are gone before the folder is.
        ::unlink(source.constData());
        ::unlink(NameToBytes(Path(c.Stored)).constData());
    }
}

// A file named as a form that holds not even its start (no gzip start, no
// zip record) is kept with a warning; a file of that form that is no copy
// of the run, or an empty one, only with a note.
TEST_F(CopyFormsTest, AFileWithoutTheStartOfItsFormIsKeptWithAWarning)
{
    const QByteArray gz = ReadFile(Path("a.txt.gz")), gze = ReadFile(Path("a.txt.gze")),
                     zip = ReadFile(Path("a.txt.zip"));
    // An empty archive: nothing but the record that ends its directory.
    const QByteArray emptyZip = QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0');
    struct Case
    {
        const char *Label;
        QString Name;
        QByteArray Data;
        bool NoStart;
    };
    const Case cases[] = {
        {"gz zeroed for a sector", "big.bin.gz", ZeroStart(gz, 512), true},
        {"gze zeroed for a sector", "big.bin.gze", ZeroStart(gze, 512), true},
        {"text named gz", "notes.gz", "just text", true},
        {"gzip start alone", "x.gz", "\x1F\x8B", true},
        {"text named zip", "notes.zip", QByteArray(100, 'z'), true},
        {"zip cut and zeroed", "a.txt.zip", ZeroStart(Cut(zip, 22), 512), true},
        {"empty gz", "zero.gz", QByteArray(), false},
        {"empty zip", "zero.zip", QByteArray(), false},
        {"empty enc", "zero.enc", QByteArray(), false},
        {"random enc", "blob.enc", RandomBytes(5000, 9), false},
        {"tarball", "docs.tar.gz", ReadFile(Path("docs.tar.gz")), false},
        {"zip of two entries", "two.zip", ReadFile(Path("two.zip")), false},
        {"empty archive", "none.zip", emptyZip, false},
        {"empty archive with a comment", "none.zip", emptyZip.left(20) + QByteArray("\x03\x00" "abc", 5), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Label);
        const TCopyForm f = FormOf(c.Name, c.Data, {true, true, true});
        EXPECT_EQ(int(f.Kind), int(TCopyKind::Foreign));
        EXPECT_EQ(f.NoStart, c.NoStart);
        // A warning is said of what might be a copy.
        EXPECT_TRUE(f.Ambiguous || !f.NoStart);
    }
}

// An ".enc" copy that lost its signature is known by its stream under the
// password: the run's header with and without its time block, every key
// mode. Anything else under that name stays the user's file.
TEST_F(CopyFormsTest, AnEncryptedCopyWithoutItsSignatureIsKnownByThePassword)
{
    using K = TCopyKind;
    const QByteArray enc = ReadFile(Path("a.txt.enc"));
    // A header without the time block: signature, flags with the key mode.
    const auto bare = [](int KeyMode) {
        TEncryption e(QByteArray("secret"), KeyMode, BufSize);
        QByteArray plain = RandomBytes(3000, 5), out = QByteArray("KQE") + char(0x42 | (KeyMode << 3));
        QBuffer in(&plain), dest(&out);
        in.open(QIODevice::ReadOnly);
        dest.open(QIODevice::WriteOnly | QIODevice::Append);
        EXPECT_TRUE(e.EncryptStream(&in, &dest, false));
        return out;
    };
    struct Case
    {
        const char *Label;
        QString Name;
        QByteArray Data;
        QByteArray Password;
        K Kind;
    };
    const Case cases[] = {
        {"signature zeroed", "a.txt.enc", ZeroStart(enc), "secret", K::Damaged},
        {"signature and time zeroed", "a.txt.enc", ZeroStart(enc, 10), "secret", K::Damaged},
        {"no time block, 128 bit", "b.enc", ZeroStart(bare(1)), "secret", K::Damaged},
        {"no time block, 192 bit", "b.enc", ZeroStart(bare(2)), "secret", K::Damaged},
        {"no time block, 256 bit", "b.enc", ZeroStart(bare(3)), "secret", K::Damaged},
        {"another password", "a.txt.enc", ZeroStart(enc), "other", K::Foreign},
        {"salt zeroed too", "a.txt.enc", ZeroStart(enc, 16), "secret", K::Foreign},
        {"signature zeroed and cut", "a.txt.enc", Cut(ZeroStart(enc), 1), "secret", K::Foreign},
        {"random bytes", "blob.enc", RandomBytes(5000, 9), "secret", K::Foreign},
        {"empty after the header", "blob.enc", QByteArray(10, '\0'), "secret", K::Foreign},
        {"empty", "zero.enc", QByteArray(), "secret", K::Foreign},
        {"shorter than a signature", "zero.enc", QByteArray("KQ"), "secret", K::Foreign},
        {"whole copy", "a.txt.enc", enc, "secret", K::Encrypted},
        {"gze zeroed, not an enc name", "a.txt.gze", ZeroStart(ReadFile(Path("a.txt.gze")), 512), "secret",
         K::Foreign},
    };
    const TCopyFormRules all{true, true, true};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Label);
        QByteArray data = c.Data;
        QBuffer stream(&data);
        ASSERT_TRUE(stream.open(QIODevice::ReadOnly));
        TEncryption decryption(c.Password, 2, BufSize);
        const TCopyForm f = CopyFormWithPassword(ReadCopyForm(&stream, c.Name, all), c.Name, &stream, decryption);
        EXPECT_EQ(int(f.Kind), int(c.Kind));
        EXPECT_EQ(stream.pos(), 0);
        EXPECT_EQ(decryption.KeyMode(), 2);
        if (c.Kind == K::Damaged) {
            EXPECT_TRUE(f.Encrypted);
            EXPECT_TRUE(f.Damage.contains(QLatin1String("start"))) << f.Damage.toStdString();
        }
    }
    // The file reader does the same.
    WriteFile(Path("lost.txt.enc"), ZeroStart(enc));
    const TCopyForm kept = CopyFormOfFile(Path("lost.txt.enc"), "lost.txt.enc", all);
    EXPECT_EQ(int(kept.Kind), int(K::Foreign));
    EXPECT_EQ(int(CopyFormOfFileWithPassword(kept, Path("lost.txt.enc"), "lost.txt.enc", "secret").Kind),
              int(K::Damaged));
    EXPECT_EQ(int(CopyFormOfFileWithPassword(kept, Path("lost.txt.enc"), "lost.txt.enc", "").Kind), int(K::Foreign));
}

// The file reader takes the same decision as the bytes; an unreadable
// file is left to the copy that reads it.
TEST_F(CopyFormsTest, FilesAreReadAtBothEnds)
{
    const TCopyFormRules all{true, true, true};
    EXPECT_EQ(int(CopyFormOfFile(Path("a.txt.zip"), "a.txt.zip", all).Kind), int(TCopyKind::SingleZip));
    WriteFile(Path("cut.txt.zip"), Cut(ReadFile(Path("a.txt.zip")), 1));
    EXPECT_EQ(int(CopyFormOfFile(Path("cut.txt.zip"), "a.txt.zip", all).Kind), int(TCopyKind::Damaged));
    EXPECT_EQ(int(CopyFormOfFile(Path("a.txt.gze"), "a.txt.gze", all).Kind), int(TCopyKind::Gzip));
    EXPECT_EQ(int(CopyFormOfFile(Path("gone.gz"), "gone.gz", all).Kind), int(TCopyKind::Plain));
}

} // namespace
