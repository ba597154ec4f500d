// A file name may hold line breaks and terminal controls: the log, its error
// summary, the mail lines and the console show it escaped, and it adds no
// line to any of them.
#include "core/text/NameBytes.h"
#include "tests/engine/RunTaskFixture.h"

#include <QRegularExpression>

namespace {

using namespace vxtest;

// Messages written to stderr while it lives.
class TConsoleCapture
{
public:
    TConsoleCapture()
    {
        Lines().clear();
        FOld = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &Msg) {
            Lines().append(Msg);
        });
    }
    ~TConsoleCapture() { qInstallMessageHandler(FOld); }
    static QStringList &Lines()
    {
        static QStringList lines;
        return lines;
    }

private:
    QtMessageHandler FOld;
};

class ForgedNamesTest : public RunBackupTest
{
protected:
    struct TRunTexts
    {
        QStringList Log, Mail, Console;
    };

    // A synchronised run of method 1 over src, with Names[0] and Names[1] as
    // files in src whose copies fail (a folder with the name stands at the
    // destination) and whose stale copies "gone " + name are deleted, and
    // Names[2] as one more source folder (a task file holds no line breaks:
    // its name has none). The log and mail lines, sorted (the destination is
    // walked in folder order), with the names given back as Plain, digits
    // (times, dates) as 0 and the staging tag as "vx-tag", so runs compare;
    // the console as written.
    TRunTexts RunWith(const QStringList &Names, const QStringList &Plain)
    {
        EXPECT_TRUE(QDir(Path("dest")).removeRecursively());
        QFile::remove(Path("logs/run.log"));
        for (const QString &name : Names.mid(0, 2)) {
            Write("src/" + name, "forged");
            WriteFile(Copy(name) + "/inside", "keeps the folder");
            WriteFile(Copy("gone " + name), "stale");
        }
        MkDir(Names[2]);
        Write(Names[2] + "/f.txt", "more");
        Setup.DirList.resize(1);
        AddSource(Path(Names[2]));
        Setup.DestMode = 1;
        Setup.SyncMode = 1;
        Setup.TaskProtMode = 3 | 0x80; // verbose, with the error summary
        Dirty = true;
        TRunTexts texts;
        {
            TConsoleCapture console;
            EXPECT_EQ(RunTask(), 4);
            texts.Console = TConsoleCapture::Lines();
        }
        texts.Log = Log();
        texts.Mail = LastMail;
        for (const QString &name : Names.mid(0, 2))
            QFile::remove(Path("src/" + name));
        EXPECT_TRUE(QDir(Path(Names[2])).removeRecursively());
        for (QStringList *lines : {&texts.Log, &texts.Mail}) {
            for (QString &line : *lines) {
                for (qsizetype i = 0; i < Names.size(); ++i)
                    line.replace(ShownText(Names[i]), Plain[i]);
                line.replace(QRegularExpression(QStringLiteral("vx\\d+-[0-9a-f]+")), QStringLiteral("vx-tag"));
                line.replace(QRegularExpression(QStringLiteral("\\d")), QStringLiteral("0"));
            }
            lines->sort();
        }
        return texts;
    }
};

TEST_F(ForgedNamesTest, NamesWithControlCharactersAddNoLines)
{
    const QStringList plain = {QStringLiteral("a-plain"), QStringLiteral("b-plain"), QStringLiteral("c-plain")};
    const QStringList forged = {QStringLiteral("a\n  *** forged error"), QStringLiteral("b\r\x1b[31mred"),
                                QStringLiteral("c \x1b[31mred")};
    const TRunTexts expected = RunWith(plain, plain);
    const auto has = [](const QStringList &Lines, const QString &Text) { return !Lines.filter(Text).isEmpty(); };
    ASSERT_TRUE(has(expected.Log.filter(QStringLiteral("=> (")), QStringLiteral("src/a-plain")))
        << expected.Log.join('\n').toStdString();
    ASSERT_TRUE(has(expected.Mail, QStringLiteral("c-plain"))) << expected.Mail.join('\n').toStdString();

    const TRunTexts shown = RunWith(forged, plain);
    EXPECT_EQ(shown.Log.join('\n').toStdString(), expected.Log.join('\n').toStdString());
    EXPECT_EQ(shown.Mail.join('\n').toStdString(), expected.Mail.join('\n').toStdString());
    // How many status lines the console shows depends on time; none holds
    // a control character.
    EXPECT_FALSE(shown.Console.isEmpty());
    for (const QString &line : shown.Console)
        EXPECT_FALSE(line.contains(QRegularExpression(QStringLiteral("[\\x00-\\x1f\\x7f]")))) << line.toStdString();
    // The names are in the log as ShownText writes them.
    EXPECT_TRUE(LogHas(QStringLiteral("a\\n  *** forged error")));
    EXPECT_TRUE(LogHas(QStringLiteral("b\\r\\x1B[31mred")));
    EXPECT_TRUE(has(LastMail, QStringLiteral("c \\x1B[31mred")));
}

} // namespace
