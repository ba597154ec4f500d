// What the dialogs that take a new password share: a field that never shows
// or leaks its text, the "show" toggle, and the checks on OK.
#pragma once

#include <QString>

#include <initializer_list>

class QAbstractButton;
class QLineEdit;
class QWidget;
class TKqButton;
class TSVGIconImageList;

// Masked, and no input method learns or completes the text.
void SetupPasswordEdit(QLineEdit *Edit);
// The "show" toggle button, Glyph of Images on it.
TKqButton *NewShowButton(QWidget *Parent, TSVGIconImageList *Images, int Glyph);
// While Button is down the password edits show their characters.
void ConnectShowButton(QAbstractButton *Button, std::initializer_list<QLineEdit *> Edits);

// Whether a new password and its repetition are acceptable: equal, and
// empty or at least MinLen long (EmptyNeedsMinLen: an empty one counts as
// too short when MinLen > 0). When not, shows "Minimum length of password is
// %u characters" (focus on Pwd) for a short one, else "Passwords do not
// match!" (focus on Rep).
bool CheckNewPassword(QLineEdit *Pwd, QLineEdit *Rep, int MinLen, bool EmptyNeedsMinLen);
// Whether Windows-1252 holds the password; else the refusal message and
// focus on Pwd.
bool CheckAnsiPassword(QLineEdit *Pwd);
