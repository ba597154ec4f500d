/*
 * Gathers the kernel's uname data and the distribution's os-release values into one record and
 * turns that record into a line of text. GetWindowsVersionText runs the whole path:
 * GetSysVersionInfo resets and fills the record, with ReadOsRelease parsing the file, and
 * FormatSysVersionText lays it out with the edition name. A failing uname ends that path with an
 * empty text, while a missing os-release file only leaves the general name. The screen reader
 * check stands apart and shares no state with the rest.
 */
#include "core/sys/SystemInfo.h"

#include "core/text/ExtSysUtils.h"
#include "core/text/Translate.h"
#include "core/sys/WinApiUtils.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <sys/utsname.h>

namespace {

// Value of one os-release assignment: shell-like quoting without expansion.
QString UnquoteOsValue(const QString &Raw)
{
    QString out;
    // Holds the open quote character and is null outside quotes. Quotes may open and close within
    // one value, so a"b c"d gives ab cd. An unclosed quote runs to the end of the value.
    QChar quote;
    for (qsizetype i = 0; i < Raw.size(); ++i) {
        const QChar c = Raw[i];
        if (quote.isNull()) {
            if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                quote = c;
            } else if (c == QLatin1Char('\\') && i + 1 < Raw.size()) {
                out += Raw[++i];
            } else if (c == QLatin1Char('#') && (i == 0 || Raw[i - 1].isSpace())) {
                // A # starts a comment only at the start or after a space: 12 # old gives 12,
                // while 12#old stays whole.
                break;
            } else {
                out += c;
            }
        } else if (c == quote) {
            quote = QChar();
        } else if (quote == QLatin1Char('"') && c == QLatin1Char('\\') && i + 1 < Raw.size()
                   && QStringLiteral("\"\\$`").contains(Raw[i + 1])) {
            // In double quotes a backslash is dropped only before a double quote, backslash,
            // dollar or backtick; before another character it stays.
            out += Raw[++i];
        } else {
            out += c;
        }
    }
    return out.trimmed();
}

} // namespace

bool ReadOsRelease(const QString &FileName, TSysVersionInfo &Info)
{
    // Set before the file is opened, so that a failed read still leaves a usable name and no
    // version from an earlier call.
    Info.SystemName = QStringLiteral("Linux");
    Info.SubVersion.clear();
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QString name, pretty;
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const QString l = line.trimmed();
        const qsizetype eq = l.indexOf(QLatin1Char('='));
        // Comments, blank lines and lines without a key before the = are passed over.
        if (l.startsWith(QLatin1Char('#')) || eq <= 0)
            continue;
        const QString key = l.left(eq);
        const QString value = UnquoteOsValue(l.mid(eq + 1));
        if (key == QLatin1String("PRETTY_NAME"))
            pretty = value;
        else if (key == QLatin1String("NAME"))
            name = value;
        else if (key == QLatin1String("VERSION_ID"))
            Info.SubVersion = value;
    }
    // Decided after the loop, so the order of NAME and PRETTY_NAME in the file does not matter.
    if (!pretty.isEmpty())
        Info.SystemName = pretty;
    else if (!name.isEmpty())
        Info.SystemName = name;
    return true;
}

bool GetSysVersionInfo(TSysVersionInfo &Info)
{
    Info = TSysVersionInfo();
    utsname u{};
    if (uname(&u) != 0)
        return false;
    Info.KernelRelease = QString::fromLocal8Bit(u.release);
    Info.Machine = QString::fromLocal8Bit(u.machine);
    // Only the leading numbers count, and missing ones become 0: 6.7-rc1 gives 6, 7, 0.
    static const QRegularExpression numbers(QStringLiteral("^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?"));
    const QRegularExpressionMatch m = numbers.match(Info.KernelRelease);
    if (m.hasMatch()) {
        Info.MajorVersion = m.captured(1).toInt();
        Info.MinorVersion = m.captured(2).toInt();
        Info.Build = m.captured(3).toInt();
    }
    Info.IsX64 = Is64BitWindows();
    // The second path is tried only when the first cannot be opened; a file that opens but names
    // nothing still counts as read.
    if (!ReadOsRelease(QStringLiteral("/etc/os-release"), Info))
        ReadOsRelease(QStringLiteral("/usr/lib/os-release"), Info);
    return true;
}

QString FormatSysVersionText(const TSysVersionInfo &Info)
{
    const QString bits = Info.IsX64 ? Tr("64-bit Edition") : Tr("32-bit Edition");
    // The edition brings its own leading blank, so the formats have none between their first two
    // %s; ProductType 0 adds nothing.
    const QString edition = GetEditionName(Info.ProductType);
    if (!Info.SubVersion.isEmpty())
        return SafeFormat(Tr("%s%s (Version %s, Kernel %s, %s, %s)"),
                          {Info.SystemName, edition, Info.SubVersion, Info.KernelRelease, Info.Machine, bits});
    return SafeFormat(Tr("%s%s (Kernel %s, %s, %s)"),
                      {Info.SystemName, edition, Info.KernelRelease, Info.Machine, bits});
}

QString GetWindowsVersionText()
{
    TSysVersionInfo info;
    if (!GetSysVersionInfo(info))
        return {};
    return FormatSysVersionText(info);
}

QString GetEditionName(std::uint32_t ProductType)
{
    const char *name = nullptr;
    switch (ProductType) {
    case 1: case 28: name = N_("Ultimate Edition"); break;
    case 2: case 5: name = N_("Home Basic"); break;
    case 3: case 26: name = N_("Home Premium"); break;
    case 4: case 27: name = N_("Enterprise"); break;
    case 6: case 16: name = N_("Business"); break;
    case 7: name = N_("Server Standard Edition (full)"); break;
    case 8: name = N_("Server Datacenter (full)"); break;
    case 9: name = N_("Small Business Server"); break;
    case 10: name = N_("Server Enterprise (full)"); break;
    case 11: name = N_("Starter Edition"); break;
    case 12: name = N_("Server Datacenter (core)"); break;
    case 13: name = N_("Server Standard Edition (core)"); break;
    case 14: name = N_("Server Enterprise (core)"); break;
    case 15: name = N_("Server Enterprise for Itanium-based Systems"); break;
    case 17: name = N_("Web Server Edition"); break;
    case 18: name = N_("Cluster Server"); break;
    case 19: name = N_("Home Server"); break;
    case 20: name = N_("Storage Server Express"); break;
    case 21: name = N_("Storage Server Standard"); break;
    case 22: name = N_("Storage Server Workgroup"); break;
    case 23: name = N_("Storage Server Enterprise"); break;
    case 24: name = N_("Essential Server"); break;
    case 25: name = N_("Small Business Server Premium"); break;
    case 29: name = N_("Web Server Edition (core)"); break;
    case 30: name = N_("Essential Business Management Server"); break;
    case 31: name = N_("Essential Business Security Server"); break;
    case 32: name = N_("Essential Business Messaging Server"); break;
    case 33: name = N_("Server Foundation"); break;
    case 34: name = N_("Home Premium Server"); break;
    case 35: name = N_("Essential Server without Hyper-V"); break;
    case 42: name = N_("Hyper-V Server"); break;
    case 48: case 49: name = N_("Professional"); break;
    case 103: name = N_("Professional with Media Center"); break;
    case 0xABCDABCD: name = N_("Unlicensed product"); break;
    default: return {};
    }
    // Only here is the name translated and the blank put in front, so unknown numbers, which
    // returned above, give no stray blank.
    return QLatin1Char(' ') + Tr(name);
}

bool IsScreenReaderActive()
{
    if (qEnvironmentVariable("QT_LINUX_ACCESSIBILITY_ALWAYS_ON") == QLatin1String("1"))
        return true;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : pids) {
        if (pid.isEmpty() || !pid[0].isDigit())
            continue;
        // comm holds the process name and a line feed, hence the trim. A process that ended since
        // the listing fails to open and is passed over.
        QFile comm(QStringLiteral("/proc/") + pid + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "orca")
            return true;
    }
    return false;
}
