#include "core/text/Translate.h"
#include "core/text/NameBytes.h"

#include <QFile>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <libintl.h>
#include <optional>

namespace {

// LANGUAGE as the environment set it, before the program chose one.
std::optional<QByteArray> &StartLanguage()
{
    static std::optional<QByteArray> value = [] {
        const char *v = std::getenv("LANGUAGE");
        return v ? std::optional<QByteArray>(QByteArray(v)) : std::nullopt;
    }();
    return value;
}

void Bind(const char *Domain, const QByteArray &Dir)
{
    bindtextdomain(Domain, Dir.constData());
    bind_textdomain_codeset(Domain, "UTF-8");
}

} // namespace

QString Tr(const char *MsgId)
{
    return QString::fromUtf8(dgettext(DefaultTextDomain, MsgId));
}

QString TrDomain(const char *Domain, const char *MsgId)
{
    return QString::fromUtf8(dgettext(Domain, MsgId));
}

void InitTranslation(const QString &LocaleDir, const QStringList &Domains)
{
    StartLanguage();
    if (!std::setlocale(LC_ALL, ""))
        std::setlocale(LC_ALL, "C.UTF-8");
    // gettext ignores LANGUAGE under the "C" locale.
    const char *messages = std::setlocale(LC_MESSAGES, nullptr);
    if (!messages || std::strcmp(messages, "C") == 0 || std::strcmp(messages, "POSIX") == 0)
        std::setlocale(LC_MESSAGES, "C.UTF-8");
    const QByteArray dir = NameToBytes(LocaleDir);
    Bind(DefaultTextDomain, dir);
    Bind(DialogsTextDomain, dir);
    for (const QString &domain : Domains)
        Bind(domain.toUtf8().constData(), dir);
    textdomain(DefaultTextDomain);
}

void SetTranslationLanguage(const QString &Code)
{
    const std::optional<QByteArray> &start = StartLanguage();
    if (!Code.isEmpty())
        qputenv("LANGUAGE", Code.toLatin1());
    else if (start)
        qputenv("LANGUAGE", *start);
    else
        qunsetenv("LANGUAGE");
    // Setting the domain again drops gettext's cache of looked-up texts.
    textdomain(textdomain(nullptr));
}
