// Run-time translation of user texts through gettext catalogues
// (<locale folder>/<code>/LC_MESSAGES/<domain>.mo).
#pragma once

#include <QString>
#include <QStringList>

// Marks a text for the catalogue without translating it here.
#define N_(text) text
// The same for a text of the "dialogs" domain (translated later by TrDlg).
#define NDlg_(text) text

// The program's own text domain; dialogs use "dialogs".
inline constexpr const char *DefaultTextDomain = "default";
inline constexpr const char *DialogsTextDomain = "dialogs";

// Translation of MsgId in the program's default text domain.
QString Tr(const char *MsgId);

// Translation of MsgId in the text domain Domain ("dialogs" for dialogs).
QString TrDomain(const char *Domain, const char *MsgId);

// Binds the default domain and Domains to the catalogues below LocaleDir
// (UTF-8 texts) and sets up the message locale, so LANGUAGE takes effect
// also under the "C" locale.
void InitTranslation(const QString &LocaleDir, const QStringList &Domains);

// Translates from now on into the language Code ("de"); "" returns to the
// language the environment chose. Drops the texts looked up before.
void SetTranslationLanguage(const QString &Code);
