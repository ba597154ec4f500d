// Writes the seeds that the program itself makes (archives of every form the
// writer has, task and settings files) into the corpus folders below the
// folder given, each in its target's input layout. make-seeds.sh runs it.
#include "fuzz/FuzzSupport.h"

#include "app/SettingsFile.h"
#include "core/settings/IniSecrets.h"
#include "core/settings/IniFileUtils.h"
#include "core/settings/VxUtils.h"
#include "core/transfer/AesLib.h"
#include "core/transfer/Crypt.h"
#include "core/transfer/WinCopyThread.h"
#include "core/transfer/ZipFiles.h"
#include "core/transfer/ZipWrite.h"
#include "engine/run/BackupRun.h"
#include "engine/task/BuTask.h"
#include "platform/DesktopLinks.h"

#include <QBuffer>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <utility>

namespace {

// Absolute path of the corpus, set by main before the first Seed call.
QString Corpus;

// Aborts when the file cannot be opened, so a missing file never turns into an empty seed.
QByteArray ReadAll(const QString &Path)
{
    QFile f(Path);
    vxfuzz::Require(f.open(QIODevice::ReadOnly), "cannot read", Path);
    return f.readAll();
}

// Each target has its own subfolder, made on demand; a seed of the same name is overwritten, so a
// second run refreshes the corpus.
void Seed(const char *Target, const QString &Name, const QByteArray &Data)
{
    const QString dir = Corpus + QLatin1Char('/') + QLatin1String(Target);
    QDir().mkpath(dir);
    vxfuzz::WriteFile(dir + QLatin1Char('/') + Name, Data);
}

// The inverse of TInput::Word, low byte first: 300 (0x012C) becomes 2C 01. Higher bits are
// dropped, so 65536 would be written as 0; data put behind such a length must stay below that
// size.
QByteArray Word(qsizetype Value)
{
    const char b[2] = {char(Value & 0xFF), char((Value >> 8) & 0xFF)};
    return QByteArray(b, 2);
}

// A small source tree for the archives.
QString MakeSource()
{
    // The tree stays in place for the makers that follow, as they call FreshFolder with other
    // names.
    const QString src = vxfuzz::FreshFolder(QStringLiteral("seedsrc"));
    QDir().mkpath(src + QStringLiteral("/sub"));
    QByteArray text;
    for (int i = 0; i < 40; ++i)
        text += "line " + QByteArray::number(i) + " of a text that compresses\n";
    vxfuzz::WriteFile(src + QStringLiteral("/a.txt"), text);
    // The length is given because the leading zero would end a C string: four bytes and the seven
    // of " binary" make 11.
    vxfuzz::WriteFile(src + QStringLiteral("/sub/b.bin"), QByteArray("\x00\x01\x02\xFF binary", 11));
    vxfuzz::WriteFile(src + QStringLiteral("/empty"), QByteArray());
    return src;
}

// Makes one archive per table row. The seed is the option byte, then for a split archive the
// volume count and each volume behind its length, and last the main file without a length, as it
// fills the rest.
void MakeZipSeeds(const QString &Src)
{
    struct TForm
    {
        const char *Name;
        int PasswordIndex; // as the zip target's option bits: 1 = "pw"
        // 0 in the rows without a password, 1 to 3 in those with one.
        int KeyMode;
        bool EncNames;
        bool Compress;
        qint64 VolumeSize;
    };
    const TForm forms[] = {
        {"stored", 0, 0, false, false, 0},        {"deflated", 0, 0, false, true, 0},
        {"aes128", 1, 1, false, true, 0},         {"aes192-names", 1, 2, true, true, 0},
        {"aes256", 1, 3, false, false, 0},        {"split", 0, 0, false, true, 300},
        {"split-aes-names", 1, 3, true, true, 400},
    };
    for (const TForm &f : forms) {
        const QString work = vxfuzz::FreshFolder(QStringLiteral("seedzip"));
        const QString zip = work + QStringLiteral("/a.zip");
        {
            // The inner block ends the writer's life before the archive is read back.
            TZipWrite z(zip, Src, f.VolumeSize, f.PasswordIndex ? QByteArray("pw") : QByteArray(), f.KeyMode, 0);
            z.SetEncryptNames(f.EncNames);
            z.AddDir(Src + QStringLiteral("/sub"));
            for (const char *name : {"a.txt", "sub/b.bin", "empty"})
                z.AddFile(Src + QLatin1Char('/') + QLatin1String(name), f.Compress);
            z.WriteDirectory();
        }
        QByteArray seed;
        const int volumes = GetZipSegmentCount(zip);
        // Bit 2 announces the volumes: split-aes-names gives 1 | 4 = 5 when the writer did split,
        // and 1 when it did not.
        seed += char(f.PasswordIndex | (volumes > 0 ? 4 : 0));
        if (volumes > 0) {
            seed += char(volumes);
            for (int i = 0; i < volumes; ++i) {
                const QByteArray v = ReadAll(GetZipSegmentName(zip, i));
                seed += Word(v.size()) + v;
            }
        }
        seed += ReadAll(zip);
        Seed("zip", QLatin1String(f.Name) + QStringLiteral(".seed"), seed);
    }
}

// Recipes for the zip target's made archives (option bit 3): each key mode
// with short (AE-2) and long (AE-1) entries, with and without encrypted
// names, read with the right and a wrong password.
void MakeMadeZipSeeds()
{
    struct TRecipe
    {
        const char *Name;
        int PasswordIndex;
        int Flags; // key mode, 4 encrypted names, 8 compressed
    };
    // The low two flag bits hold the key mode, so made-aes192-names has 2 | 4 | 8 = 14. Password
    // index 3 stands for the wrong password.
    const TRecipe recipes[] = {
        {"made-plain", 0, 8}, {"made-aes128", 1, 1 | 8}, {"made-aes192-names", 1, 2 | 4 | 8},
        {"made-aes256-stored-names", 1, 3 | 4}, {"made-aes256-wrong", 3, 3 | 8},
    };
    // Three times 49 characters make 147 bytes, against the 4 of "tiny".
    const QByteArray longText = QByteArray("a longer entry that makes the writer choose AE-1 ").repeated(3);
    for (const TRecipe &r : recipes) {
        QByteArray seed;
        // Bit 3 marks a recipe instead of a finished archive, so password index 1 gives 9.
        seed += char(r.PasswordIndex | 8);
        seed += char(r.Flags);
        // The count byte is one less than the number of entries and has to follow the list below
        // when that changes.
        seed += char(2); // three entries
        // "dir/" ends in a slash and has no data, a folder entry; its bytes are 04 00, the name,
        // 00 00.
        for (const auto &[name, data] : {std::pair<QByteArray, QByteArray>{"short.txt", "tiny"},
                                         {"dir/long.txt", longText}, {"dir/", QByteArray()}})
            seed += Word(name.size()) + name + Word(data.size()) + data;
        Seed("zip", QLatin1String(r.Name) + QStringLiteral(".seed"), seed);
    }
}

// One saved task file serves three seeds that differ only in the leading option byte.
void MakeTaskSeeds(const QString &Src)
{
    const QString work = vxfuzz::FreshFolder(QStringLiteral("seedtask"));
    TBuTask t;
    t.BuZiel = work + QStringLiteral("/dest");
    t.TaskNote = QStringLiteral("a note with \"quotes\" and blanks");
    t.CryptPwd = "secret";
    t.SetEncryptMode(3);
    t.cbZipCompress = true;
    t.MaskExprs = {QStringLiteral("cache"), QStringLiteral("#^build( tmp)?$")};
    // The first entry is the whole source tree, the second its folder sub, which the first
    // contains as well.
    for (int i = 0; i < 2; ++i) {
        auto dir = std::make_unique<TExtensionList>(TTimePeriod{}, sdmNormal);
        dir->VPath = dir->SPath = Src + (i ? QStringLiteral("/sub") : QString());
        t.DirList.push_back(std::move(dir));
    }
    const QString file = work + QStringLiteral("/t.buj");
    vxfuzz::Require(t.SaveTaskFile(file), "task not saved");
    const QByteArray data = ReadAll(file);
    Seed("task", QStringLiteral("saved.seed"), QByteArray(1, '\0') + data);
    Seed("task", QStringLiteral("import.seed"), QByteArray(1, '\1') + data);
    // Bit 0 makes the INI target write the file back as the suite's file.
    Seed("ini", QStringLiteral("task.seed"), QByteArray(1, '\1') + data);
}

// A file as the backup writes it: gzip variant, encrypted, or both.
QByteArray Packed(const QString &Source, TCopyOptions Options, int KeyMode)
{
    // Emptied on each call, so an earlier result is gone; callers keep the returned bytes instead
    // of the path.
    const QString work = vxfuzz::FreshFolder(QStringLiteral("seedpack"));
    const QString dest = work + QStringLiteral("/packed");
    std::shared_ptr<TEncryption> enc;
    // Key mode 0 leaves enc null, which is how a copy without encryption is asked for.
    if (KeyMode > 0)
        enc = std::make_shared<TEncryption>("pw", KeyMode, 0x10000);
    TWinCopyThread t(Source, dest, enc, Options, 0x10000);
    t.Start();
    // ErrorWord is read only once WaitUntilDone has returned true, and dest only after both.
    vxfuzz::Require(t.WaitUntilDone() && t.ErrorWord() == 0, "packing failed", Source);
    return ReadAll(dest);
}

// Entry of the restore target's input.
QByteArray Entry(int Kind, const QByteArray &Name, const QByteArray &Content)
{
    // Entry(0, "plain.txt", "plain") gives 00, 09 00, the name, 05 00 and the content, 19 bytes in
    // all.
    return QByteArray(1, char(Kind)) + Word(Name.size()) + Name + Word(Content.size()) + Content;
}

// Packs the same text in several forms and uses the bytes twice: alone for the single target and
// as entries of a backup for the restore target.
void MakeSingleAndRestoreSeeds(const QString &Src)
{
    const QString text = Src + QStringLiteral("/a.txt");
    const QByteArray gz = Packed(text, {coCompress, coTimeStamp}, 0);
    const QByteArray gze = Packed(text, {coCompress, coTimeStamp}, 3);
    const QByteArray enc = Packed(text, {coTimeStamp}, 1);
    // Option bits: kind, password "pw" (1 << 2), key mode << 4.
    Seed("single", QStringLiteral("gz.seed"), QByteArray(1, '\0') + gz);
    // << binds tighter than |, so this is 0 | 4 | 48 = 52. The key mode here has to equal the one
    // given to Packed.
    Seed("single", QStringLiteral("gze.seed"), QByteArray(1, char(0 | 4 | 3 << 4)) + gze);
    Seed("single", QStringLiteral("enc.seed"), QByteArray(1, char(1 | 4 | 1 << 4)) + enc);
    // Kind 3 without the password bit, over the same bytes as enc.seed.
    Seed("single", QStringLiteral("enc-headers.seed"), QByteArray(1, char(3)) + enc);
    {
        // Encrypts from memory to memory; key mode 2 appears again in the option byte below, 2 | 4
        // | 32 = 38.
        TEncryption e("pw", 2, 0x10000);
        QBuffer from;
        from.setData(ReadAll(text));
        from.open(QIODevice::ReadOnly);
        QBuffer to;
        to.open(QIODevice::WriteOnly);
        vxfuzz::Require(e.EncryptStream(&from, &to, false), "AE stream not written");
        Seed("single", QStringLiteral("ae-stream.seed"), QByteArray(1, char(2 | 4 | 2 << 4)) + to.data());
    }

    const QString zipWork = vxfuzz::FreshFolder(QStringLiteral("seedrestorezip"));
    {
        TZipWrite z(zipWork + QStringLiteral("/c.txt.zip"), Src, "pw", 3, 0);
        z.AddFile(text, QStringLiteral("c.txt"), true);
        z.WriteDirectory();
    }
    // Nine entries follow, within the 16 that the restore target reads.
    QByteArray backup;
    backup += Entry(0, "plain.txt", "plain");
    backup += Entry(1, "folder/sub", QByteArray());
    backup += Entry(0, "folder/a.txt.gz", gz);
    backup += Entry(0, "b.txt.gze", gze);
    backup += Entry(0, "c.txt.enc", enc);
    backup += Entry(0, "c.txt.zip", ReadAll(zipWork + QStringLiteral("/c.txt.zip")));
    backup += Entry(0, "lnk.vxlink", MakeJunctionInfo(QStringLiteral("folder"), 2));
    // Points to the sibling folder whose snapshot RestoreFuzz compares before and after the run.
    backup += Entry(0, "out.vxlink", MakeJunctionInfo(QStringLiteral("../outside"), 2));
    // Kind 2 is a symbolic link, so the content is where it leads: an absolute path out of the
    // work folder.
    backup += Entry(2, "abs", "/etc");
    // 7 allows links and unpacks gzip and zip files. The seed below has 56: synchronising,
    // security copies and encrypted files kept as they are, with links and unpacking off.
    Seed("restore", QStringLiteral("every-form.seed"), QByteArray(1, char(1 | 2 | 4)) + backup);
    Seed("restore", QStringLiteral("sync-security.seed"), QByteArray(1, char(8 | 16 | 32)) + backup);
}

void MakeSettingsSeeds()
{
    const QString work = vxfuzz::FreshFolder(QStringLiteral("seedsettings"));
    TVxSettings settings;
    DefaultSettings(settings, work + QStringLiteral("/tasks"), QStringLiteral("Drv?"));
    TMainSettings main;
    main.BackupList = {{QStringLiteral("a.buj"), false}, {QStringLiteral("a comment"), true}};
    const QString file = work + QStringLiteral("/Voskarex.ini");
    vxfuzz::Require(SaveToIni(file, settings, main), "settings not saved");
    SaveUpdateSettings(file, settings);
    SaveDarkMode(file, false);
    // The file is read after all three saves to it. The settings seed has no option byte; the INI
    // one has, and 0 keeps the file's own encoding.
    Seed("settings", QStringLiteral("saved.seed"), ReadAll(file));
    Seed("ini", QStringLiteral("settings.seed"), QByteArray(1, '\0') + ReadAll(file));

    vxfuzz::Require(CreateLockFile(work, QStringLiteral("task.buj, started 2026-12-13")), "lock file not made");
    // The seed is taken while the lock is still held, before ReleaseLockFile.
    Seed("lockfile", QStringLiteral("lock.seed"), ReadAll(work + QLatin1Char('/') + LockFileName));
    ReleaseLockFile();

    const QString link = work + QStringLiteral("/Link.desktop");
    // 0 means success here. The blank in the program path and the quoted argument bring quoting
    // into the seed.
    vxfuzz::Require(CreateShellLink(link, QStringLiteral("/usr/bin/vx tool"), QString(), QStringLiteral("-a \"b c\" %d"),
                                    work, QStringLiteral("A link"), 0, true) == 0,
                    "link not made");
    Seed("desktop", QStringLiteral("link.seed"), ReadAll(link));

    // SecretsFuzz gets its key by the same call. For passwords and texts the option byte must
    // agree with the last argument, 0 with false and 1 with true, or the target would take one
    // form for the other; the command line and the scrambled key are decoded without it.
    const QByteArray key = GetStorageKey(false);
    Seed("secrets", QStringLiteral("password.seed"), QByteArray(1, '\0') + EncryptPassword(key, "secret", 64, false));
    Seed("secrets", QStringLiteral("password-hex.seed"), QByteArray(1, '\1') + EncryptPassword(key, "secret", 64, true));
    Seed("secrets", QStringLiteral("password32.seed"), QByteArray(1, '\0') + EncryptPassword32(key, "secret", false));
    Seed("secrets", QStringLiteral("text.seed"), QByteArray(1, '\1') + EncodeSecretText(key, "a longer secret text", 20, true));
    Seed("secrets", QStringLiteral("command.seed"), QByteArray(1, '\0') + EncryptCommandLine(QStringLiteral("/bin/cmd \"a b\"")).toLatin1());
    Seed("secrets", QStringLiteral("scrambled.seed"), QByteArray(1, '\0') + ScrambleKey("key"));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: vxfuzzseeds CORPUS-FOLDER\n");
        return 2;
    }
    vxfuzz::Prepare();
    // Made absolute once, so that later writes do not depend on the current folder.
    Corpus = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    // The tree has to exist before the makers that take src; MakeMadeZipSeeds reads no files.
    const QString src = MakeSource();
    MakeZipSeeds(src);
    MakeMadeZipSeeds();
    MakeTaskSeeds(src);
    MakeSingleAndRestoreSeeds(src);
    MakeSettingsSeeds();
    return 0;
}
