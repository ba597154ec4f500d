// Which window a dialog belongs to. A window manager keeps a dialog in front
// of the window it is transient for; a dialog without one (or transient for
// a hidden window) can end up behind a modal window that blocks the input
// of everything else, and the program looks hung.
#pragma once

class QWidget;

// The window that opens a dialog now: the modal window that has the input
// (only it can open anything while it runs), else the active window, else
// the visible window of Parent, else the visible main form, else a shown
// main window of the program; nullptr when none of these is shown. Never
// Dialog itself.
QWidget *DialogOpener(const QWidget *Dialog = nullptr, const QWidget *Parent = nullptr);

// Places Dialog, before it is shown, centred over the window that opens it
// (DialogOpener), or in the middle of its screen's free area when none is
// shown; its frame inside that area.
void CentreOverOpener(QWidget *Dialog);

// From now on every dialog of the program is transient for the window that
// opened it (DialogOpener at the moment it is shown).
void KeepDialogsOverOpeners();
