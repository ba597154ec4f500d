// Run-time translation of user texts through gettext catalogues.
#pragma once

#include <QString>

// Marks a text for the catalogue without translating it here.
#define N_(text) text

// Translation of MsgId in the program's default text domain.
QString Tr(const char *MsgId);

// Translation of MsgId in the text domain Domain ("dialogs" for dialogs).
QString TrDomain(const char *Domain, const char *MsgId);
