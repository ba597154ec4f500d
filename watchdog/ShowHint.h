// A hint window that does not wait: a text with the icon of its kind,
// closed by its button or, with a delay, by itself.
#pragma once

#include <QDialog>
#include <QPoint>

class QLabel;
class QPushButton;
class QTimer;

// HintType: 0 warning, 1 error, 2 information, 3 confirmation, 4 custom
// (no icon).
class TfrmShowHint : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmShowHint(QWidget *Parent = nullptr);
    // An empty AHint shows nothing. Delay > 0 closes it after that many seconds.
    void Execute(QPoint APos, int HintType, const QString &ATitle, const QString &AHint, int Delay);

    QLabel *imgIcon;
    QLabel *stInfo;
    QPushButton *btClose;
    QTimer *Timer;
};

// Creates the one hint window of the program when needed, then Execute.
void ShowHintWindow(QPoint APos, int HintType, const QString &ATitle, const QString &AHint, int Delay);
// The program's hint window, or nullptr.
TfrmShowHint *HintWindow();
