// Starts as every program does (PrepareProcess, StartProgram) and prints one
// line for the language chosen in Voskarex.cfg, then, when a language code
// is given as its argument, one more after switching to it at run time:
//   "<QLocale's decimal point>|<the formatter's %.2f of 1.5>|<Monday's name>"
#include "controls/LangUtils.h"
#include "controls/ProgramStartup.h"
#include "core/text/ExtSysUtils.h"

#include <QApplication>
#include <QLocale>

#include <cstdio>

namespace {

void PrintFormats()
{
    const QLocale locale;
    std::printf("%s|%s|%s\n", locale.decimalPoint().toUtf8().constData(),
                SafeFormat(QStringLiteral("%.2f"), {1.5}).toUtf8().constData(),
                locale.dayName(1, QLocale::LongFormat).toUtf8().constData());
}

} // namespace

int main(int argc, char **argv)
{
    PrepareProcess();
    QApplication app(argc, argv);
    StartProgram(app, {});
    PrintFormats();
    if (argc > 1) {
        ChangeLanguage(QString::fromLatin1(argv[1]));
        PrintFormats();
    }
    return 0;
}
