#include "core/text/Translate.h"
#include "core/text/NameBytes.h"

#include <QFile>

#include <atomic>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <libintl.h>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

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

// Bumped whenever the language or the catalogues change: every thread's
// kept texts are dropped at its next lookup.
std::atomic<unsigned> TextsGeneration{0};

struct TMsgIdHash
{
    using is_transparent = void;
    std::size_t operator()(std::string_view Text) const noexcept { return std::hash<std::string_view>{}(Text); }
};

// The texts a thread looked up, by message: a run writes the same few
// lines for every folder, and each gettext lookup reads the environment
// and takes its lock.
struct TKeptTexts
{
    unsigned Generation = 0;
    std::unordered_map<std::string, QString, TMsgIdHash, std::equal_to<>> Texts;
};

void BumpTextsGeneration()
{
    TextsGeneration.fetch_add(1, std::memory_order_release);
}

} // namespace

QString Tr(const char *MsgId)
{
    thread_local TKeptTexts kept;
    const unsigned generation = TextsGeneration.load(std::memory_order_acquire);
    if (kept.Generation != generation) {
        kept.Texts.clear();
        kept.Generation = generation;
    }
    const std::string_view id(MsgId);
    if (const auto it = kept.Texts.find(id); it != kept.Texts.end())
        return it->second;
    QString text = QString::fromUtf8(dgettext(DefaultTextDomain, MsgId));
    kept.Texts.emplace(std::string(id), text);
    return text;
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
    BumpTextsGeneration();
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
    BumpTextsGeneration();
}
