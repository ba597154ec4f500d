// Command line: the pre-parse and the full parse of fuzzed words, with
// option files taken from the input, and the readers of delays, time slots,
// dates and task lists.
//
// Input: NUL-separated parts; the first holds the words (one per line), the
// others become the option files "a.opt", "b.opt" ... in the program folder.
#include "fuzz/FuzzSupport.h"

#include "app/CmdLine.h"

#include <QBuffer>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    vxfuzz::Prepare();
    const QByteArray input(reinterpret_cast<const char *>(Data), static_cast<qsizetype>(Size));
    const QList<QByteArray> parts = input.split('\0');
    const QString progDir = vxfuzz::FreshFolder(QStringLiteral("cmdline"));
    for (qsizetype i = 1; i < parts.size() && i <= 4; ++i)
        vxfuzz::WriteFile(progDir + QLatin1Char('/') + QChar(char16_t(u'a' + i - 1)) + QStringLiteral(".opt"), parts[i]);
    const QStringList args = QString::fromUtf8(parts[0]).split(QLatin1Char('\n'));

    try {
        (void)PreParseCommandLine(args, progDir);
        TCmdOptions options;
        (void)ParseCommandLine(args, progDir, options);
        for (const QString &name : SplitCmdTasks(options.CmdTasks))
            (void)ResolveCmdTaskName(name);
        for (const QString &arg : args) {
            (void)ParseDelay(arg);
            TTimePeriod period;
            ParseTimeSlot(arg, period);
            QString s = arg;
            TDateTime date = 0;
            (void)ParseDateArg(s, date);
        }
        QByteArray line = parts[0];
        QBuffer password(&line);
        password.open(QIODevice::ReadOnly);
        (void)ReadPasswordLine(password);
    } catch (const Exception &) {
    }
    return 0;
}
