#include "schedule/ui/CloseUpComboBox.h"

void TCloseUpComboBox::showPopup()
{
    FDropped = true;
    QComboBox::showPopup();
}

void TCloseUpComboBox::hidePopup()
{
    QComboBox::hidePopup();
    // Qt also hides a list that was never shown (closing the window).
    if (FDropped) {
        FDropped = false;
        Q_EMIT closedUp();
    }
}
