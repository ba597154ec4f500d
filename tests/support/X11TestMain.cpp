// Test entry for windows on a real X server (started on an Xvfb server of its own): a
// QApplication on the xcb platform.
#include <QApplication>
#include <QDir>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    if (qgetenv("XDG_RUNTIME_DIR").isEmpty()) {
        const QByteArray dir = QDir::tempPath().toUtf8() + "/vx-runtime-" + QByteArray::number(getuid());
        ::mkdir(dir.constData(), 0700);
        qputenv("XDG_RUNTIME_DIR", dir);
    }
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
