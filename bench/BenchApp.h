// The application object the benches of windows and models share: one for
// the whole program, on Qt's offscreen platform unless another is asked for.
#pragma once

#include <QApplication>

inline QApplication &BenchApp()
{
    static int argc = 1;
    static char name[] = "vx_bench";
    static char *argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    return app;
}
