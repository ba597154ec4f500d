// The directory processor checked with outside tools: gzip, cmp and the
// independent AE stream script read what it wrote, and find(1) selects the
// same files as the folder filters.
#include "core/text/DateTimeFormat.h"
#include "tests/engine/BackupRunFixture.h"

#include <QDateTime>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

using namespace vxtest;

// The run gets these bytes as they are and the AE script gets them as hex, 21 bytes as 42 digits,
// so both sides work from the same password.
const QByteArray Password = "correct horse battery";

// Pairs a fixed source tree with a backup into an emptied destination. Tools either read the
// stored copies back or, in the case of find, say independently which files should have been
// taken.
class DirProcessorTools : public BackupRunTest
{
protected:
    // Exit code of Program (-1 when it could not run); standard output to
    // OutFile when given.
    int Tool(const QString &Program, const QStringList &Args, const QString &OutFile = QString(),
             const QProcessEnvironment &Env = QProcessEnvironment::systemEnvironment())
    {
        const TToolRun run = RunTool(Program, Args, OutFile, Env, 60000);
        // Each call replaces the output of the one before, so a result has to be used before the
        // next tool runs.
        Output = run.Output;
        Errors = run.Errors;
        return run.ExitCode;
    }
    // Sizes and ages lie around the limits of the filter cases: 999, 1000 and 1001 bytes around
    // the limit of 1000, and files up to 3 days and from 8 days old around the five-day cut.
    void Tree()
    {
        const time_t now = time_t(QDateTime::currentSecsSinceEpoch());
        struct
        {
            const char *Name;
            int Size;
            int DaysOld;
        } files[] = {
            {"readme1", 10, 1},       {"report2.txt", 2000, 1}, {"notes.TXT", 500, 12},  {"a.doc", 1500, 3},
            {"b.tmp", 100, 20},       {".hidden.txt", 50, 1},   {"sub/re9.dat", 1200, 2}, {"sub/x.txt", 999, 30},
            {"sub/deep/y.tmp", 1001, 1}, {"sub/deep/ro.txt", 1000, 8}, {"sub/deep/rest.c", 7, 15},
        };
        for (const auto &f : files) {
            // The size doubles as the seed: the contents are the same in every run, and no two
            // files have the same length.
            Write(QStringLiteral("src/") + f.Name, RandomBytes(f.Size, unsigned(f.Size)));
            SetMTime(QStringLiteral("src/") + f.Name, now - f.DaysOld * 86400 - 3600);
        }
        // Comes after the writing: an ordinary user could not open a 0444 file to fill it.
        SetMode("src/sub/deep/ro.txt", 0444);
    }
    // The files find selects with Expr, relative to src.
    QStringList Find(const QStringList &Expr)
    {
        // %P leaves out the start folder, giving names like "sub/x.txt" that compare directly with
        // those of the destination. The backslash and n reach find as two characters, and find
        // makes the line break itself.
        const QStringList args = QStringList{Path("src"), "-type", "f"} + Expr + QStringList{"-printf", "%P\\n"};
        EXPECT_EQ(Tool("find", args), 0) << Errors.toStdString();
        QStringList files = QString::fromUtf8(Output).split('\n', Qt::SkipEmptyParts);
        // find lists in directory order, while the result is compared as a list, where order
        // counts.
        files.sort();
        return files;
    }
    // The files a backup into a fresh destination takes.
    QStringList Taken()
    {
        // Files of an earlier form or filter would otherwise be counted as taken by this backup.
        QDir(Path("dest")).removeRecursively();
        MkDir("dest");
        NewRun();
        const TDirCounters n = Backup();
        EXPECT_EQ(n.ErrorCount, 0);
        return Files("dest");
    }

    QByteArray Output, Errors;
};

TEST_F(DirProcessorTools, StoredFormsAreReadByGzipCmpAndTheIndependentScript)
{
    if (QStandardPaths::findExecutable("gzip").isEmpty() || QStandardPaths::findExecutable("cmp").isEmpty())
        GTEST_SKIP() << "gzip or cmp missing";
    Tree();
    const QStringList sources = Files("src");

    Taken();
    for (const QString &f : sources)
        EXPECT_EQ(Tool("cmp", {Path("src/" + f), Path("dest/" + f)}), 0) << f.toStdString();

    Task.cbCompress = true;
    Taken();
    for (const QString &f : sources) {
        EXPECT_EQ(Tool("gzip", {"-t", Path("dest/" + f + ".gz")}), 0) << f.toStdString() << Errors.toStdString();
        // Asserted, not expected: after a failed unpacking, cmp would read the "out" left by the
        // previous file.
        ASSERT_EQ(Tool("gzip", {"-dc", Path("dest/" + f + ".gz")}, Path("out")), 0);
        EXPECT_EQ(Tool("cmp", {Path("src/" + f), Path("out")}), 0) << f.toStdString();
    }

    Task.cbCompress = false;
    QDir(Path("dest")).removeRecursively();
    MkDir("dest");
    // Taken() cannot be used here: it makes its own run, and the password has to be set on the run
    // that Backup() then uses.
    NewRun().SetEncryptionPassword(Password);
    Backup();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VX_AE_PASSWORD_HEX", QString::fromLatin1(Password.toHex()));
    const QString script = SourceDir() + "/tests/tools/ae_stream.py";
    for (const QString &f : sources) {
        // The AE stream follows the 10-byte header of the encrypted file.
        Write("stream", ReadFile(Path("dest/" + f + ".enc")).mid(10));
        // No output file is given because the script writes "out" itself, as its last argument. A
        // failure stops the test, since "out" could still hold the previous file.
        ASSERT_EQ(Tool("/usr/bin/python3", {script, "decrypt", "3", Path("stream"), Path("out")}, {}, env), 0)
            << f.toStdString() << Errors.toStdString();
        EXPECT_EQ(Tool("cmp", {Path("src/" + f), Path("out")}), 0) << f.toStdString();
    }
}

TEST_F(DirProcessorTools, ZipFormsAreReadByUnzip)
{
    if (QStandardPaths::findExecutable("unzip").isEmpty() || QStandardPaths::findExecutable("cmp").isEmpty())
        GTEST_SKIP() << "unzip or cmp missing";
    Tree();
    const QStringList sources = Files("src");

    // Single-file zips, compressed or stored.
    for (const bool compress : {true, false}) {
        Task.cbZipCompress = true;
        // With the zip form on, this flag only chooses between compressed and stored entries; the
        // name ends in ".zip" both ways.
        Task.cbCompress = compress;
        Taken();
        for (const QString &f : sources) {
            const QString zip = Path("dest/" + f + ".zip");
            EXPECT_EQ(Tool("unzip", {"-t", zip}), 0) << f.toStdString() << Output.toStdString();
            ASSERT_EQ(Tool("unzip", {"-p", zip}, Path("out")), 0);
            EXPECT_EQ(Tool("cmp", {Path("src/" + f), Path("out")}), 0) << f.toStdString();
        }
    }

    // One archive per folder.
    Task.cbZipCompress = false;
    // The loop above ended with compression off.
    Task.cbCompress = true;
    Task.DestMode = 7;
    Task.ActZipName = "VX.zip";
    Taken();
    // The empty string is the source folder itself; the others end in a slash so that they can be
    // put before a file name.
    for (const QString &dir : {QString(), QStringLiteral("sub/"), QStringLiteral("sub/deep/")}) {
        const QString zip = Path("dest/" + dir + "VX.zip");
        EXPECT_EQ(Tool("unzip", {"-t", zip}), 0) << dir.toStdString() << Output.toStdString();
        // Files of the previous folder's archive would be counted with this one's.
        QDir(Path("x")).removeRecursively();
        ASSERT_EQ(Tool("unzip", {"-q", zip, "-d", Path("x")}), 0) << Errors.toStdString();
        for (const QString &f : Files("x"))
            EXPECT_EQ(Tool("cmp", {Path("src/" + dir + f), Path("x/" + f)}), 0) << (dir + f).toStdString();
        // The loop only checks what is in the archive; the count shows that nothing is missing or
        // came from a subfolder. For "sub/" the pattern finds sub/re9.dat and sub/x.txt, so 2.
        EXPECT_EQ(Files("x").size(), Files("src").filter(QRegularExpression("^" + dir + "[^/]+$")).size());
    }
}

TEST_F(DirProcessorTools, FiltersSelectWhatFindSelects)
{
    if (QStandardPaths::findExecutable("find").isEmpty())
        GTEST_SKIP() << "find missing";
    Tree();
    // A TDateTime counts days, so floor cuts the time of day: the limit is midnight five days
    // back. It has no fraction of a second that the text given to find could lose.
    const TDateTime fiveDays = std::floor(Now()) - 5;
    const QString since = FormatDateTime("yyyy-mm-dd hh:nn:ss", fiveDays);
    struct TCase
    {
        const char *Name;
        std::function<void(TExtensionList &)> Set;
        QStringList Expr;
    };
    // Each case sets one filter and gives the find expression that must select the same files. The
    // size limits are exclusive on both sides: the 1000-byte ro.txt is neither larger nor smaller.
    // Excluding "<ohne>" corresponds to -name "*.*": readme1, which has no dot, is left out.
    const TCase cases[] = {
        {"include masks",
         [](TExtensionList &E) {
             E.FFilter.SetMode(fmInclude);
             // The masks differ in case from notes.TXT and a.doc on purpose of the comparison with
             // -iname: both files must be taken.
             E.FFilter.SetFilter("*.txt|*.DOC");
         },
         {"(", "-iname", "*.txt", "-o", "-iname", "*.doc", ")"}},
        {"exclude mask",
         [](TExtensionList &E) {
             E.FFilter.SetMode(fmExclude);
             E.FFilter.SetFilter("*.tmp");
         },
         {"!", "-iname", "*.tmp"}},
        {"regular expression",
         [](TExtensionList &E) {
             E.FFilter.SetRegular(true);
             E.FFilter.SetMode(fmInclude);
             E.FFilter.SetFilter("^re.*[0-9]");
         },
         {"-regextype", "posix-extended", "-regex", ".*/re[^/]*[0-9][^/]*"}},
        {"larger", [](TExtensionList &E) { E.SizeLimits = {szLarger, 1000, 0}; }, {"-size", "+1000c"}},
        {"smaller", [](TExtensionList &E) { E.SizeLimits = {szSmaller, 0, 1000}; }, {"-size", "-1000c"}},
        {"newer",
         [fiveDays](TExtensionList &E) {
             E.TmPeriod.Mode = tmNewer;
             E.TmPeriod.Dat1 = fiveDays;
         },
         {"-newermt", since}},
        {"read-only", [](TExtensionList &E) { E.Attributes.ReadOnly = amInclude; }, {"!", "-perm", "-u=w"}},
        {"not hidden", [](TExtensionList &E) { E.Attributes.Hidden = amExclude; }, {"!", "-name", ".*"}},
        {"types",
         [](TExtensionList &E) {
             E.InclMode = buInclude;
             E.Include.SetCommaText("TXT,C");
         },
         {"(", "-iname", "*.txt", "-o", "-iname", "*.c", ")"}},
        {"excluded types",
         [](TExtensionList &E) { E.Exclude.SetCommaText("TMP,<ohne>"); },
         {"-name", "*.*", "!", "-iname", "*.tmp"}},
    };
    for (const TCase &c : cases) {
        // A fresh entry, so that no filter of the previous case is still set.
        Entry = TExtensionList(TTimePeriod(), sdmNormal);
        c.Set(Entry);
        const QStringList expected = Find(c.Expr);
        // If both sides selected nothing, the comparison below would pass without testing the
        // filter.
        EXPECT_FALSE(expected.isEmpty()) << c.Name;
        EXPECT_EQ(Taken(), expected) << c.Name;
    }
}

} // namespace
