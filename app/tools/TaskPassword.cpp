// vxtaskpassword: gives a backup task a fixed encryption password without
// the task window. The password is read from standard input (never from the
// command line) and stored in the task file the way the program stores it,
// under the storage key of the settings folder.
//
//   vxtaskpassword <settings folder> <task file> < password
#include "core/sys/CoreDumps.h"
#include "core/text/AnsiStrings.h"
#include "core/transfer/Crypt.h"
#include "core/text/Exceptions.h"
#include "core/settings/IniFileUtils.h"
#include "core/settings/IniSecrets.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <cstdio>

int main(int argc, char *argv[])
{
    DisableCoreDumps();
    QCoreApplication App(argc, argv);
    const QStringList Args = App.arguments().mid(1);
    QTextStream Err(stderr);
    if (Args.size() != 2) {
        Err << "usage: vxtaskpassword <settings folder> <task file> < password\n";
        return 2;
    }
    QFile In;
    if (!In.open(stdin, QIODevice::ReadOnly))
        return 2;
    QByteArray Line = In.readLine();
    while (Line.endsWith('\n') || Line.endsWith('\r'))
        Line.chop(1);
    const QByteArray Password = StringToAnsi(QString::fromUtf8(Line));
    if (Password.isEmpty()) {
        Err << "vxtaskpassword: no password on standard input\n";
        return 2;
    }
    try {
        SetStorageKeyDir(Args.at(0));
        TUnicodeIniFile Ini = TUnicodeIniFile::CreateForWrite(Args.at(1), false);
        const QString Global = QStringLiteral("Global");
        Ini.WriteBool(Global, QStringLiteral("FixPassword"), true);
        WriteIniPassword(Ini, Global, QStringLiteral("Password"), Password);
        Ini.UpdateFile();
    } catch (const Exception &E) {
        Err << "vxtaskpassword: " << E.Message() << "\n";
        return 1;
    }
    return 0;
}
