// Names for screen readers of buttons that show an icon only: without one a
// screen reader says no more than "button".
#pragma once

class QAbstractButton;

// The name a screen reader gives Button: its tool tip while it shows no text.
void NameIconButton(QAbstractButton *Button);
// From now on every button of the program that shows an icon only is named
// after its tool tip, also when the tool tip changes (another language).
void InstallAccessibleButtonNames();
