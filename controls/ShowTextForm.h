// A read-only text in a window: with a delay it closes by itself, else it
// waits for OK. The text window of core/seams/MsgDialogs.h is shown in it.
#pragma once

#include "controls/VxForm.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

class TfrmShow : public TVxForm
{
    Q_OBJECT
public:
    explicit TfrmShow(QWidget *Parent = nullptr);

    // Nothing for an empty AText. Delay (seconds) not 0: shown without the
    // button, non-modal, and closed after Delay seconds; 0: modal until OK.
    void Execute(const QString &ATitle, const QString &AText, int Delay);

    void retranslate() override;

    QPlainTextEdit *memShow;
    QWidget *panButtons;
    QPushButton *btnOK;
};

void ShowTextWindowForm(const QString &ATitle, const QString &AText, int Delay);
