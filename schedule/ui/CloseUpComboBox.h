// A drop-down list that tells when its list closes, an item chosen or not
// (the choice of an automatic task, the unit boxes that reset their count
// even when the unit stayed).
#pragma once

#include <QComboBox>

class TCloseUpComboBox : public QComboBox
{
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    void showPopup() override;
    void hidePopup() override;

Q_SIGNALS:
    void closedUp();

private:
    bool FDropped = false;
};
