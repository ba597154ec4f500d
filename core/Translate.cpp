/*
 * Wraps gettext lookups; a text without a translation comes back unchanged.
 */
#include "core/Translate.h"

#include <libintl.h>

QString Tr(const char *MsgId)
{
    return QString::fromUtf8(gettext(MsgId));
}

QString TrDomain(const char *Domain, const char *MsgId)
{
    return QString::fromUtf8(dgettext(Domain, MsgId));
}
