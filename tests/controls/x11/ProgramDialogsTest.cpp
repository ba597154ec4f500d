// The main program as a user starts it, on the test's X server (no window
// manager): its dialogs are transient for the window that opened them
// (WM_TRANSIENT_FOR), so a window manager keeps them in front of it; and
// the check boxes of its windows keep a visible edge in the light and the
// dark style, disabled ones too (read from the picture of the window).
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int DeadlineMs = 120000; // slow machines, sanitizer builds

QString Run(const QString &Program, const QStringList &Args)
{
    QProcess p;
    p.start(Program, Args);
    if (!p.waitForFinished(60000))
        return {};
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QStringList VisibleWindows(qint64 Pid)
{
    return Run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                           QStringLiteral("--pid"), QString::number(Pid)})
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString WindowName(const QString &Id)
{
    return Run(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), Id});
}

// The window WM_TRANSIENT_FOR of Id names, 0 when none.
quint64 TransientFor(const QString &Id)
{
    const QString text = Run(QStringLiteral("xprop"), {QStringLiteral("-id"), Id, QStringLiteral("WM_TRANSIENT_FOR")});
    const qsizetype hash = text.indexOf(QLatin1String("# "));
    return hash < 0 ? 0 : text.mid(hash + 2).trimmed().toULongLong(nullptr, 16);
}

void Keys(const QStringList &Keys)
{
    Run(QStringLiteral("xdotool"), QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("150")}
                                       + Keys);
}

// Gives Id the keyboard (there is no window manager to do it).
void Focus(const QString &Id)
{
    Run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), Id});
}

class ProgramDialogsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Home.isValid());
        const QDir home(Home.path());
        ASSERT_TRUE(home.mkpath(QStringLiteral("config/Voskarex6")));
        ASSERT_TRUE(home.mkpath(QStringLiteral("runtime")));
        ASSERT_TRUE(home.mkpath(QStringLiteral("src/sub")));
        ASSERT_TRUE(home.mkpath(QStringLiteral("backup")));
        QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        Write(QStringLiteral("config/Voskarex6/Voskarex.cfg"),
              "[Config]\r\nImageStyle=0\r\nDarkMode=0\r\n[Updates]\r\nAutoUpdate=0\r\n");
        // Settings that exist: no first-start question.
        Write(QStringLiteral("config/Voskarex6/Voskarex.ini"), "[Config]\r\nUseWizard=0\r\n");
        Write(QStringLiteral("task.buj"), QStringLiteral("[Global]\r\nDestination=%1/dest\r\nDirCount=1\r\n[Dir000]\r\n"
                                                         "BackupMode=1\r\nSource=%1/src\r\n")
                                              .arg(Home.path())
                                              .toUtf8());
        Write(QStringLiteral("photos.rsj"),
              QStringLiteral("[Restore]\r\nSource=%1/backup\r\nDestDir=%1/restored\r\nMode=0\r\n")
                  .arg(Home.path())
                  .toUtf8());
    }
    void TearDown() override
    {
        for (auto &p : Programs) {
            p->terminate();
            if (!p->waitForFinished(30000)) {
                p->kill();
                p->waitForFinished(30000);
            }
        }
    }

    void Write(const QString &Name, const QByteArray &Text)
    {
        QFile f(QDir(Home.path()).filePath(Name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(Text);
    }
    QString Path(const QString &Name) const { return QDir(Home.path()).filePath(Name); }

    QProcess *Start(const QStringList &Args)
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "SESSION_MANAGER", "GTK_THEME", "LANGUAGE",
                                 "LC_ALL", "LC_MESSAGES", "XDG_CURRENT_DESKTOP", "QT_QPA_PLATFORMTHEME",
                                 "QT_STYLE_OVERRIDE"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("HOME"), Home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), Path(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), Path(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Path(QStringLiteral("runtime")));
        env.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(Home.path());
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->start(QCoreApplication::applicationDirPath() + QStringLiteral("/Voskarex"), Args);
        EXPECT_TRUE(p->waitForStarted(30000));
        Programs.push_back(std::move(p));
        return Programs.back().get();
    }

    // The id of the first visible window of P whose title holds Title and
    // that is not in Known; "" (failure told) at the deadline.
    QString WaitForWindow(QProcess *P, const QString &Title, const QStringList &Known = {})
    {
        QDeadlineTimer deadline(DeadlineMs);
        QStringList seen;
        while (!deadline.hasExpired() && P->state() == QProcess::Running) {
            seen.clear();
            for (const QString &id : VisibleWindows(P->processId())) {
                const QString name = WindowName(id);
                seen << name;
                if (!Known.contains(id) && name.contains(Title))
                    return id;
            }
            QThread::msleep(200);
        }
        ADD_FAILURE() << "no window \"" << Title.toStdString() << "\"; seen: " << seen.join(", ").toStdString()
                      << "\n" << P->readAll().toStdString();
        return {};
    }

    QImage TaskPagePicture(bool Dark, const QString &Key, const QString &ShotName);
    // The window Id once painted and the same in two pictures in a row (a
    // page switched to has settled), or the last one at the deadline.
    QImage Painted(const QString &Id) const;

    QTemporaryDir Home;
    std::vector<std::unique_ptr<QProcess>> Programs;
};

// The control panel opens a handed-over task in its dialog; the task
// window opens the mail dialog (its "Send mail" box clicked), and the mail
// dialog an error box (OK without a server). Each is transient for its
// opener.
TEST_F(ProgramDialogsTest, EveryDialogIsTransientForItsOpener)
{
    QProcess *panel = Start({});
    const QString panelId = WaitForWindow(panel, QStringLiteral("Control Panel"));
    ASSERT_FALSE(panelId.isEmpty());

    // A restore task handed over by a second start.
    QProcess *second = Start({Path(QStringLiteral("photos.rsj"))});
    second->waitForFinished(DeadlineMs);
    const QString restoreId = WaitForWindow(panel, QStringLiteral("photos"), {panelId});
    ASSERT_FALSE(restoreId.isEmpty());
    EXPECT_EQ(TransientFor(restoreId), panelId.toULongLong()) << "the restore dialog";
    Focus(restoreId);
    Keys({QStringLiteral("Escape")});
    QDeadlineTimer closed(DeadlineMs);
    while (VisibleWindows(panel->processId()).contains(restoreId) && !closed.hasExpired())
        QThread::msleep(200);

    // The task window of "-edit", on its own.
    QProcess *editor = Start({QStringLiteral("-edit"), Path(QStringLiteral("task.buj"))});
    const QString taskId = WaitForWindow(editor, QStringLiteral("task"));
    ASSERT_FALSE(taskId.isEmpty());

    // "Other options" (Ctrl+O), there a click on "Send mail after backup"
    // (at the left of the "Notification" group): ticking it opens the mail
    // dialog.
    Focus(taskId);
    Keys({QStringLiteral("ctrl+o")});
    ASSERT_FALSE(Painted(taskId).isNull());
    ::Run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--window"), taskId,
                                    QStringLiteral("40"), QStringLiteral("335"), QStringLiteral("click"),
                                    QStringLiteral("1")});
    const QString mailId = WaitForWindow(editor, QStringLiteral("E-Mail"), {taskId});
    ASSERT_FALSE(mailId.isEmpty());
    EXPECT_EQ(TransientFor(mailId), taskId.toULongLong()) << "the mail dialog";

    // OK without a server: the error box of the mail dialog.
    Focus(mailId);
    Keys({QStringLiteral("Return")});
    const QString errorId = WaitForWindow(editor, QStringLiteral("Error"), {taskId, mailId});
    ASSERT_FALSE(errorId.isEmpty());
    EXPECT_EQ(TransientFor(errorId), mailId.toULongLong()) << "the error box of the mail dialog";
}

// ---- Check boxes in the picture ----

int Lightness(QRgb Pixel)
{
    return QColor(Pixel).lightness();
}

// Unticked check boxes in Picture: squares of 11 to 20 pixels whose edge
// stands out from the face inside (a flat face, its top rows aside: Fusion
// shades them) and from the even ground around it (the page or group the
// box stands on, which need not be the picture's most common shade: a
// page may hold larger text boxes). Corners are not looked at (they may
// be rounded).
int EdgedBoxes(const QImage &Picture)
{
    constexpr int MinContrast = 40;
    const QImage image = Picture.convertToFormat(QImage::Format_RGB32);
    const int w = image.width(), h = image.height();
    std::vector<int> light(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            light[size_t(y) * size_t(w) + size_t(x)] = Lightness(image.pixel(x, y));
    const auto L = [&](int x, int y) { return light[size_t(y) * size_t(w) + size_t(x)]; };
    const auto near = [](int a, int b, int d) { return std::abs(a - b) < d; };
    int found = 0;
    for (int y = 1; y + 20 < h; ++y)
        for (int x = 1; x + 20 < w; ++x) {
            // No edge starts where the pixel is of the ground left of it.
            const int ground = L(x - 1, y + 5);
            if (near(L(x, y + 5), ground, MinContrast / 2) || !near(L(x - 1, y + 1), ground, 10))
                continue;
            for (int size = 11; size <= 20; ++size) {
                const int face = L(x + size / 2, y + size / 2);
                const int edge = L(x, y + size / 2);
                if (!near(L(x + size - 1, y + size / 2), edge, 12) || !near(L(x + size / 2, y), edge, 12)
                    || !near(L(x + size / 2, y + size - 1), edge, 12) || near(edge, face, MinContrast))
                    continue;
                bool ok = near(L(x + size, y + size / 2), ground, 10) && near(L(x + size / 2, y - 1), ground, 10);
                for (int i = 1; i < size - 1 && ok; ++i)
                    ok = near(L(x + i, y), edge, 12) && near(L(x + i, y + size - 1), edge, 12)
                         && near(L(x, y + i), edge, 12) && near(L(x + size - 1, y + i), edge, 12);
                for (int j = 3; j < size - 2 && ok; ++j)
                    for (int i = 2; i < size - 2 && ok; ++i)
                        ok = near(L(x + i, y + j), face, 11);
                if (ok)
                    ++found;
            }
        }
    return found;
}

// The most frequent lightness of the picture: the window's face.
int WindowLightness(const QImage &Picture)
{
    int counts[256] = {};
    const QImage image = Picture.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[Lightness(image.pixel(x, y))];
    return int(std::max_element(std::begin(counts), std::end(counts)) - std::begin(counts));
}

// The picture of the task window's page that Key (Ctrl+O "Options", Ctrl+S
// "Task settings") brings up, in the light style or with "-dark"; painted,
// and the same twice. A null image (failure told) when none came.
QImage ProgramDialogsTest::Painted(const QString &Id) const
{
    QImage picture, last;
    QDeadlineTimer deadline(DeadlineMs);
    do {
        QThread::msleep(500);
        last = picture;
        picture = QGuiApplication::primaryScreen()->grabWindow(Id.toULongLong()).toImage();
    } while (!deadline.hasExpired()
             && (picture.isNull() || picture != last || picture.width() < 200 || WindowLightness(picture) == 0));
    return picture;
}

QImage ProgramDialogsTest::TaskPagePicture(bool Dark, const QString &Key, const QString &ShotName)
{
    QProcess *p = Start(Dark ? QStringList{QStringLiteral("-dark"), QStringLiteral("-edit"), Path("task.buj")}
                             : QStringList{QStringLiteral("-edit"), Path("task.buj")});
    const QString id = WaitForWindow(p, QStringLiteral("task"));
    if (id.isEmpty()) {
        ADD_FAILURE() << "no task window";
        return {};
    }
    Focus(id);
    Keys({Key});
    const QImage picture = Painted(id);
    const QString shots = qEnvironmentVariable("VX_SHOT_DIR");
    if (!shots.isEmpty() && !picture.isNull())
        picture.save(QStringLiteral("%1/%2-%3.png").arg(shots, ShotName, Dark ? "dark" : "light"));
    p->terminate();
    p->waitForFinished(60000);
    if (picture.isNull())
        ADD_FAILURE() << "no picture of the task window";
    return picture;
}

// The task window's "Options" page (Ctrl+O) in the light style and with
// "-dark": its unticked check boxes keep a visible edge.
TEST_F(ProgramDialogsTest, UntickedCheckBoxesHaveAnEdgeInBothStyles)
{
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const QImage picture = TaskPagePicture(dark, QStringLiteral("ctrl+o"), QStringLiteral("options"));
        ASSERT_FALSE(picture.isNull());
        const int window = WindowLightness(picture);
        EXPECT_EQ(window < 128, dark) << window;
        EXPECT_GE(EdgedBoxes(picture), 3);
    }
}

// The "Task settings" page (Ctrl+S) holds check boxes that other options
// disable (the fixed password without encryption, those the system lacks):
// in the dark style they keep an edge as they do in the light one, so the
// page shows as many edged boxes in both.
TEST_F(ProgramDialogsTest, DisabledCheckBoxesKeepTheirEdgeInTheDarkStyle)
{
    int boxes[2] = {};
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const QImage picture = TaskPagePicture(dark, QStringLiteral("ctrl+s"), QStringLiteral("settings"));
        ASSERT_FALSE(picture.isNull());
        boxes[dark] = EdgedBoxes(picture);
    }
    EXPECT_GE(boxes[0], 10) << "light";
    EXPECT_EQ(boxes[1], boxes[0]) << "dark against light";
}

} // namespace
