// The splash window while the program starts: the logo, then the version,
// the copyright line and a start text a second after it was shown.
#pragma once

#include <QLabel>
#include <QTimer>
#include <QWidget>

class TStartScreen : public QWidget
{
    Q_OBJECT
public:
    explicit TStartScreen(QWidget *Parent = nullptr);

    // Sets the three lines and shows the window, centred on the primary
    // screen; the lines appear with the timer's first tick.
    void ShowMsg(const QString &Version, const QString &SecondLine, const QString &Hint);

    QLabel *imgLogo;
    QLabel *paVers;
    QLabel *paCop;
    QLabel *paHint;
    QTimer *Timer;

protected:
    void showEvent(QShowEvent *Event) override;
};

// The copyright and licence line of the programs.
QString CopyrightLine();
// The about lines of the programs.
QString GetAboutText();
// The version message: program name, bitness, version and date of the
// program file, then the about lines.
QString VersionInfoText();
