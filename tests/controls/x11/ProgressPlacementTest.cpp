// The progress window on an X server (the test runs on an Xvfb server of its own): where
// it opens as the X server reports it (xwininfo), and what [StatusWindow]
// of the settings file keeps.
#include "controls/Anzeige.h"
#include "core/settings/IniFileUtils.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// The upper-left corner and size of the window titled Title as the X server
// has it; an empty rectangle when there is none.
QRect XGeometry(const QString &Title)
{
    QProcess p;
    p.start(QStringLiteral("xwininfo"), {QStringLiteral("-name"), Title});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const auto value = [&](const char *Name) {
        const QRegularExpression re(QString::fromLatin1(Name) + QStringLiteral(":\\s+(-?\\d+)"));
        const QRegularExpressionMatch m = re.match(out);
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    };
    return {value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"), value("Height")};
}

// Waits (two minutes at most) until the X server has the window where
// Expected says, with the events running; the geometry it has then.
QRect WaitForPlace(const TZeigFortschritt &Window, const std::function<bool(const QRect &)> &Expected)
{
    QElapsedTimer clock;
    clock.start();
    QRect r;
    while (clock.elapsed() < 120000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        r = XGeometry(Window.windowTitle());
        if (!r.isEmpty() && Expected(r))
            break;
        QThread::msleep(50);
    }
    return r;
}

void Show(TZeigFortschritt &Window, const QString &Task)
{
    Window.ShowProgress(Task, QStringLiteral("Destination"), {poPause}, 0, 0, false);
}

class ProgressPlacement : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        QFile f(Ini());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[StatusWindow]\r\nLeft=200\r\nTop=150\r\n");
    }
    QString Ini() const { return Dir.filePath(QStringLiteral("Voskarex.ini")); }
    QPoint Stored() const
    {
        const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(Ini());
        return {ini.ReadInteger(QStringLiteral("StatusWindow"), QStringLiteral("Left"), -1),
                ini.ReadInteger(QStringLiteral("StatusWindow"), QStringLiteral("Top"), -1)};
    }
    QTemporaryDir Dir;
};

TEST_F(ProgressPlacement, FirstCopyStoresItsPlaceAndOpensThereNextTime)
{
    const QPoint moved(320, 260);
    {
        TZeigFortschritt window;
        window.LoadFromIni(Ini());
        Show(window, QStringLiteral("first run"));
        EXPECT_EQ(WaitForPlace(window, [](const QRect &r) { return r.topLeft() == QPoint(200, 150); }).topLeft(),
                  QPoint(200, 150));
        window.move(moved); // as the user drags it
        EXPECT_EQ(WaitForPlace(window, [&](const QRect &r) { return r.topLeft() == moved; }).topLeft(), moved);
        window.CloseProgress();
    }
    EXPECT_EQ(Stored(), moved);
    TZeigFortschritt next;
    next.LoadFromIni(Ini());
    Show(next, QStringLiteral("next run"));
    EXPECT_EQ(WaitForPlace(next, [&](const QRect &r) { return r.topLeft() == moved; }).topLeft(), moved);
    next.CloseProgress();
}

TEST_F(ProgressPlacement, FurtherCopiesTakeTheirTilesAndStoreNothing)
{
    const QByteArray before = [&] {
        QFile f(Ini());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    TZeigFortschritt first, second;
    first.VxInstance = 1;
    second.VxInstance = 2;
    for (TZeigFortschritt *w : {&first, &second})
        w->LoadFromIni(Ini());
    Show(first, QStringLiteral("copy one"));
    Show(second, QStringLiteral("copy two"));
    const QRect one = WaitForPlace(first, [](const QRect &) { return true; });
    // The second tile: in the first one's column, below it without overlap.
    const QRect two = WaitForPlace(second, [&](const QRect &r) { return r.x() == one.x() && r.y() > one.bottom(); });
    EXPECT_FALSE(one.isEmpty());
    EXPECT_EQ(two.x(), one.x());
    EXPECT_GT(two.y(), one.bottom());
    EXPECT_NE(one.topLeft(), QPoint(200, 150)); // not the stored place
    second.move(two.topLeft() + QPoint(40, 40));
    WaitForPlace(second, [&](const QRect &r) { return r.topLeft() == two.topLeft() + QPoint(40, 40); });
    first.CloseProgress();
    second.CloseProgress();
    QFile f(Ini());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
}

} // namespace
