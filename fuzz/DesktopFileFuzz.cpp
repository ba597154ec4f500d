// Desktop entries (the links of the suite): any ".desktop" file is read;
// every Exec line that reads as arguments is written back to the same
// arguments.
//
// Input: the desktop file.
#include "fuzz/FuzzSupport.h"

#include "platform/DesktopLinks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    vxfuzz::Prepare();
    const QByteArray input(reinterpret_cast<const char *>(Data), static_cast<qsizetype>(Size));
    const QString work = vxfuzz::FreshFolder(QStringLiteral("desktop"));
    const QString file = work + QStringLiteral("/link.desktop");
    vxfuzz::WriteFile(file, input);
    QString target, args, workDir, description;
    bool admin = false;
    try {
        (void)ReadShellLink(file, target, args, workDir, description, admin);
        for (const QString &line : QString::fromUtf8(input).split(QLatin1Char('\n'))) {
            QStringList argv;
            if (ExecToArgs(line, argv)) {
                QStringList back;
                vxfuzz::Require(ExecToArgs(ArgsToExec(argv), back) && back == argv, "Exec does not read back",
                                line);
            }
        }
    } catch (const Exception &) {
    }
    return 0;
}
