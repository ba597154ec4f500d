/*
 * Composes the version and about texts and runs the splash window. The constructor creates the
 * logo and three hidden lines; ShowMsg fills the lines, measures the window with them visible,
 * fixes that size and shows it. The show event starts the timer, and its first tick reveals the
 * lines. As their room is reserved beforehand, the window does not grow when they appear.
 */
#include "controls/StartScreen.h"

#include "controls/ImageLoader.h"
#include "controls/SvgIcons.h"
#include "controls/WinUtils.h"
#include "controls/VxForm.h"
#include "core/settings/VxUtils.h"
#include "core/sys/InitProg.h"
#include "core/text/Translate.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QScreen>
#include <QVBoxLayout>

namespace {

constexpr int LogoSize = 96;
constexpr int SplashTick = 1000; // ms until the lines appear

} // namespace

QString CopyrightLine()
{
    return TrDlg("© Voskara developers. Free to use; without any warranty.");
}

QString GetAboutText()
{
    return CopyrightLine() + QStringLiteral("\r\n") + Tr("The help pages describe the program and its licence.");
}

// Puts the parts together as in "Voskara (Version 1.2) - date", with the bitness text directly
// after the name and the about lines below. Name, version and date each have a fallback for an
// empty value.
QString VersionInfoText()
{
    const QString Name = ProgramInfo.InternalName.isEmpty() ? QStringLiteral("Voskara") : ProgramInfo.InternalName;
    const QString Version = ProgramInfo.Version.isEmpty() ? GetBuildVersion() : ProgramInfo.Version;
    QString Date = ProgramDate;
    // Without a preset date, the last modification of the program file counts, written in the
    // short format of the current locale.
    if (Date.isEmpty())
        Date = QLocale().toString(QFileInfo(QCoreApplication::applicationFilePath()).lastModified().date(),
                                  QLocale::ShortFormat);
    return Name + GetBitnessText() + QStringLiteral(" (") + Tr("Version") + QLatin1Char(' ') + Version
           + QStringLiteral(") - ") + Date + QStringLiteral("\r\n") + GetAboutText();
}

TStartScreen::TStartScreen(QWidget *Parent) : QWidget(Parent, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("StartScreen"));
    setWindowTitle(QStringLiteral("Voskara"));
    setAutoFillBackground(true);
    auto *Logo = new TSVGIconImageList({QStringLiteral("logo")}, LogoSize, this);
    LoadGroupSvgIcons(QStringLiteral("default"), {Logo});
    auto *Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(30, 20, 30, 20);
    imgLogo = new QLabel(this);
    imgLogo->setObjectName(QStringLiteral("imgLogo"));
    imgLogo->setPixmap(Logo->Icon(0).pixmap(LogoSize, LogoSize));
    imgLogo->setAlignment(Qt::AlignCenter);
    Layout->addWidget(imgLogo);
    // Takes the label pointer by reference, so that it fills the member itself. Plain text format
    // keeps Qt from reading markup into the strings.
    const auto NewLine = [&](QLabel *&Label, const char *Name) {
        Label = new QLabel(this);
        Label->setObjectName(QString::fromLatin1(Name));
        Label->setAlignment(Qt::AlignCenter);
        Label->setTextFormat(Qt::PlainText);
        Label->setVisible(false);
        Layout->addWidget(Label);
    };
    NewLine(paVers, "paVers");
    QFont Big = paVers->font();
    // One and a half times the normal size, for example 13.5 points for a 9 point font, which is
    // why the fractional size is used.
    Big.setPointSizeF(Big.pointSizeF() * 1.5);
    Big.setBold(true);
    paVers->setFont(Big);
    NewLine(paCop, "paCop");
    NewLine(paHint, "paHint");
    paHint->setText(TrDlg("Start up"));
    Timer = new QTimer(this);
    Timer->setInterval(SplashTick);
    connect(Timer, &QTimer::timeout, this, [this] {
        // The timer would repeat each second; stopping it here makes it act once per show.
        Timer->stop();
        for (QLabel *Label : {paVers, paCop, paHint})
            Label->setVisible(true);
    });
}

void TStartScreen::showEvent(QShowEvent *Event)
{
    // The background of the active style's windows (white in the light one).
    QPalette Colours = palette();
    Colours.setColor(QPalette::Window, QGuiApplication::palette().color(QPalette::Base));
    setPalette(Colours);
    // Started here rather than in ShowMsg, so the second counts from when the window is shown.
    Timer->start();
    QWidget::showEvent(Event);
}

void TStartScreen::ShowMsg(const QString &Version, const QString &SecondLine, const QString &Hint)
{
    paVers->setText(Version);
    paCop->setText(SecondLine);
    paHint->setText(Hint);
    // Room for the lines that come with the first tick.
    for (QLabel *Label : {paVers, paCop, paHint})
        Label->setVisible(true);
    // A layout leaves hidden widgets out of its size, so the lines have to be visible while the
    // window is measured and are hidden again afterwards.
    adjustSize();
    const QSize Full = size();
    for (QLabel *Label : {paVers, paCop, paHint})
        Label->setVisible(false);
    setFixedSize(Full);
    // Centres on the whole screen, not just the work area: on 1920 x 1080 at (0, 0) the centre is
    // (959, 539), so a window of 400 x 300 goes to (759, 389).
    if (QScreen *Screen = QGuiApplication::primaryScreen())
        move(Screen->geometry().center() - QPoint(Full.width() / 2, Full.height() / 2));
    show();
}
