// Holds the user's instance as the program's first start does and prints
// one line for everything that reaches it: "ready" once it listens (or
// "taken" when another instance runs), "peer yes"/"peer no" per connection,
// "show", "open <mode> <path>", "dropped".
#include "app/InstanceManager.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication App(argc, argv);
    TInstanceManager Instance;
    const auto Say = [](const QString &Line) {
        std::fprintf(stdout, "%s\n", Line.toUtf8().constData());
        std::fflush(stdout);
    };
    if (Instance.Claim() != TInstanceManager::TClaim::First) {
        Say(QStringLiteral("taken"));
        return 1;
    }
    QObject::connect(&Instance, &TInstanceManager::peerConnected, [&](bool Accepted) {
        Say(Accepted ? QStringLiteral("peer yes") : QStringLiteral("peer no"));
    });
    QObject::connect(&Instance, &TInstanceManager::showRequested, [&] { Say(QStringLiteral("show")); });
    QObject::connect(&Instance, &TInstanceManager::requestDropped, [&] { Say(QStringLiteral("dropped")); });
    QObject::connect(&Instance, &TInstanceManager::openRequested, [&](TInstanceMode Mode, const QString &Path) {
        Say(QStringLiteral("open %1 %2").arg(int(Mode)).arg(Path));
    });
    Say(QStringLiteral("ready"));
    return App.exec();
}
