/*
 * Keeps program links as desktop entry files and offers shell-link style functions on top of them.
 * Creating a link fills a TShellLinkData and hands it to the links object in Slot;
 * TDesktopFileLinks::Write turns target and arguments into one Exec line and replaces the file.
 * Reading goes the other way: ReadEntry collects the keys, ExecToArgs splits Exec, and Read takes
 * the target and the arguments apart again. Two layers of escaping are involved, quoting of
 * arguments inside Exec and escaping of the whole value, and reading must undo them in reverse
 * order.
 */
#include "platform/DesktopLinks.h"

#include "core/fs/FileUtils.h"
#include "core/fs/PathUtils.h"
#include "core/fs/WholeFile.h"
#include "core/text/NameBytes.h"
#include "core/text/SystemErrors.h"
#include "core/sys/WinExecute.h"
#include "platform/ServiceSlot.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TServiceSlot<TDesktopLinks> Slot([] { return std::make_shared<TDesktopFileLinks>(); });

const QString EntryGroup = QStringLiteral("[Desktop Entry]");

// The interface reports HRESULTs, while the code below works with system error numbers; failures
// in Write and Read pass through here.
HRESULT ToHResult(std::uint32_t Error)
{
    return HRESULT(HResultFromSystemError(Error));
}

// The escapes of a desktop entry string value.
QString EscapeValue(const QString &Value)
{
    // Escaping line breaks keeps a value on its own line: a description of two lines would
    // otherwise put its second line into the file as an entry line of its own.
    QString out;
    out.reserve(Value.size());
    for (QChar c : Value) {
        switch (c.unicode()) {
        case '\\': out += QStringLiteral("\\\\"); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\t': out += QStringLiteral("\\t"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        default: out += c;
        }
    }
    // A leading blank would be taken for the space around "=".
    if (out.startsWith(QLatin1Char(' ')))
        out.replace(0, 1, QStringLiteral("\\s"));
    return out;
}

QString UnescapeValue(const QString &Value)
{
    QString out;
    out.reserve(Value.size());
    for (qsizetype i = 0; i < Value.size(); ++i) {
        // A backslash at the very end has no partner and is kept as it stands.
        if (Value[i] != QLatin1Char('\\') || i + 1 == Value.size()) {
            out += Value[i];
            continue;
        }
        const QChar c = Value[++i];
        switch (c.unicode()) {
        case 's': out += QLatin1Char(' '); break;
        case 'n': out += QLatin1Char('\n'); break;
        case 't': out += QLatin1Char('\t'); break;
        case 'r': out += QLatin1Char('\r'); break;
        case '\\': out += QLatin1Char('\\'); break;
        default: out += QLatin1Char('\\'); out += c; // not ours to change (";" of lists)
        }
    }
    return out;
}

bool IsReserved(QChar C)
{
    return QStringLiteral(" \t\n\"'\\><~|&;$*?#`").contains(C);
}

// The keys of the main group of a desktop entry, values as written.
bool ReadEntry(const QString &FileName, QHash<QString, QString> &Keys, std::uint32_t &Error)
{
    // By its bytes: the autostart folder of a home whose name is no UTF-8.
    const int fd = ::open(NameToBytes(FileName).constData(), O_RDONLY | O_CLOEXEC);
    QFile f;
    if (fd < 0 || !f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0)
            ::close(fd);
        Error = FileExists(FileName) ? ERROR_ACCESS_DENIED
                                     : (DirectoryExists(GetParentDir(FileName)) ? ERROR_FILE_NOT_FOUND
                                                                                : ERROR_PATH_NOT_FOUND);
        return false;
    }
    // Keys count while inEntry is set. A later group such as an action with its own Exec switches
    // it off, so its keys can't mix with those of the main group.
    bool inEntry = false, found = false;
    for (QString line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line.trimmed() == EntryGroup;
            found = found || inEntry;
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // eq is -1 without an equals sign and 0 when the key would be empty; both lines are
        // skipped.
        if (!inEntry || line.startsWith(QLatin1Char('#')) || eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        if (!Keys.contains(key)) // the first of repeated keys counts
            Keys.insert(key, line.mid(eq + 1).trimmed());
    }
    // An entry without Exec, such as one that holds a web link, has no program to return and is
    // reported as invalid data.
    if (!found || !Keys.contains(QStringLiteral("Exec"))) {
        Error = ERROR_INVALID_DATA;
        return false;
    }
    return true;
}

} // namespace

QString DesktopFileName(const QString &LinkName)
{
    if (LinkName.endsWith(QLatin1String(".lnk"), Qt::CaseInsensitive))
        return LinkName.left(LinkName.size() - 4) + QStringLiteral(".desktop");
    if (!LinkName.endsWith(QLatin1String(".desktop")))
        return LinkName + QStringLiteral(".desktop");
    return LinkName;
}

// Builds the finished Exec value, with quoting first and value escaping last. The argument a"b
// becomes "a\"b" in quotes, and EscapeValue then doubles the backslash, giving "a\\"b" in the
// file. The result must not go through EscapeValue again.
QString ArgsToExec(const QStringList &Args)
{
    QStringList words;
    for (QString a : Args) {
        a.replace(QLatin1Char('%'), QStringLiteral("%%"));
        // An empty argument needs its quotes, or it would vanish between the blanks.
        bool quote = a.isEmpty();
        for (QChar c : a)
            quote = quote || IsReserved(c);
        if (quote) {
            QString q;
            for (QChar c : a) {
                if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
                    q += QLatin1Char('\\');
                q += c;
            }
            a = QLatin1Char('"') + q + QLatin1Char('"');
        }
        words.append(a);
    }
    return EscapeValue(words.join(QLatin1Char(' ')));
}

// Reverses ArgsToExec: the value escapes are removed first, then blanks split the words and quotes
// are resolved. False means a malformed quote or no argument at all; Args may then hold the words
// read so far.
bool ExecToArgs(const QString &Exec, QStringList &Args)
{
    Args.clear();
    const QString s = UnescapeValue(Exec);
    const qsizetype n = s.size();
    qsizetype i = 0;
    while (i < n) {
        if (s[i] == QLatin1Char(' ') || s[i] == QLatin1Char('\t')) {
            ++i;
            continue;
        }
        QString word;
        bool quoted = false;
        if (s[i] == QLatin1Char('"')) {
            quoted = true;
            for (++i; i < n && s[i] != QLatin1Char('"'); ++i) {
                if (s[i] == QLatin1Char('\\') && i + 1 < n)
                    ++i;
                word += s[i];
            }
            if (i >= n)
                return false; // unterminated quote
            ++i;
            if (i < n && s[i] != QLatin1Char(' ') && s[i] != QLatin1Char('\t'))
                return false; // a quote must take the whole argument
        } else {
            for (; i < n && s[i] != QLatin1Char(' ') && s[i] != QLatin1Char('\t'); ++i)
                word += s[i];
        }
        // Field codes: %% is a percent sign; the others ask the launcher for
        // files or addresses, of which a link of ours passes none.
        QString arg;
        bool dropped = false;
        for (qsizetype k = 0; k < word.size(); ++k) {
            if (word[k] == QLatin1Char('%') && k + 1 < word.size()) {
                const QChar code = word[++k];
                if (code == QLatin1Char('%'))
                    arg += code;
                else
                    dropped = true;
            } else {
                arg += word[k];
            }
        }
        // A bare word that was just a field code, such as %f, yields no argument, while
        // "--open=%f" stays as "--open=". A quoted word is kept even when empty, so "" survives a
        // round trip.
        if (!dropped || quoted || !arg.isEmpty())
            Args.append(arg);
    }
    return !Args.isEmpty();
}

// ---- TDesktopFileLinks --------------------------------------------------------

HRESULT TDesktopFileLinks::Write(const QString &LinkName, const TShellLinkData &Data)
{
    if (Data.Target.isEmpty())
        return ToHResult(ERROR_INVALID_PARAMETER);
    const QString fileName = DesktopFileName(LinkName);
    // Arguments arrive as one command line and are split here so that ArgsToExec can quote them
    // one by one; Read joins them again.
    QStringList args = SplitCommandLine(Data.Args);
    args.prepend(Data.Target);
    // Administrator rights are expressed by running the target through pkexec; Read recognises
    // that first word and turns it back into the flag.
    if (Data.RunAsAdmin)
        args.prepend(QStringLiteral("pkexec"));

    QStringList lines = {EntryGroup, QStringLiteral("Type=Application"), QStringLiteral("Version=1.0"),
                         QStringLiteral("Name=") + EscapeValue(QFileInfo(fileName).completeBaseName())};
    if (!Data.Description.isEmpty())
        lines.append(QStringLiteral("Comment=") + EscapeValue(Data.Description));
    lines.append(QStringLiteral("Exec=") + ArgsToExec(args));
    // An entry is UTF-8: a folder named by other bytes is left out (the
    // session starts it in the home folder).
    if (!Data.WorkDir.isEmpty() && !HasRawNameBytes(Data.WorkDir))
        lines.append(QStringLiteral("Path=") + EscapeValue(Data.WorkDir));
    if (!Data.IconFile.isEmpty())
        lines.append(QStringLiteral("Icon=") + EscapeValue(Data.IconFile));
    // Icon has no place for an index, so a key of its own carries it. Zero is left out, and Read
    // gets 0 back from the missing key.
    if (Data.IconIndex != 0)
        lines.append(QStringLiteral("X-Voskara-IconIndex=") + QString::number(Data.IconIndex));
    lines.append(QStringLiteral("Terminal=false"));

    // The folder and the file by their bytes, the file replaced whole.
    const QString dir = GetParentDir(fileName);
    // Cleared so that a value left by earlier calls is not reported as the reason the folder could
    // not be made.
    errno = 0;
    if (!DirectoryExists(dir) && !ForceDirectories(dir))
        return ToHResult(errno ? ErrnoToSystemError(errno, dir) : ERROR_PATH_NOT_FOUND);
    if (const int err = ReplaceFileWhole(fileName, (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8()))
        return ToHResult(ErrnoToSystemError(err, fileName));
    // Desktops start only launchers that are marked executable.
    constexpr mode_t LauncherMode = S_IRWXU | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH;
    ::chmod(NameToBytes(fileName).constData(), LauncherMode);
    return S_OK;
}

HRESULT TDesktopFileLinks::Read(const QString &LinkName, TShellLinkData &Data)
{
    // Reset first, so a failed read leaves empty fields rather than those of a previous link.
    Data = TShellLinkData();
    QHash<QString, QString> keys;
    std::uint32_t error = 0;
    if (!ReadEntry(DesktopFileName(LinkName), keys, error))
        return ToHResult(error);
    QStringList args;
    if (!ExecToArgs(keys.value(QStringLiteral("Exec")), args))
        return ToHResult(ERROR_INVALID_DATA);
    // The size check keeps a link to pkexec itself, without arguments, as an ordinary target. The
    // file name is compared, so a full path to pkexec matches too.
    if (args.size() > 1 && QFileInfo(args.first()).fileName() == QLatin1String("pkexec")) {
        Data.RunAsAdmin = true;
        args.removeFirst();
    }
    Data.Target = args.takeFirst();
    Data.Args = JoinCommandLine(args);
    Data.WorkDir = UnescapeValue(keys.value(QStringLiteral("Path")));
    Data.Description = UnescapeValue(keys.value(QStringLiteral("Comment")));
    Data.IconFile = UnescapeValue(keys.value(QStringLiteral("Icon")));
    Data.IconIndex = keys.value(QStringLiteral("X-Voskara-IconIndex")).toInt();
    return S_OK;
}

// Sets the file's metadata::trusted attribute through the gio tool and blocks until that ends.
// Without gio, nothing happens, and no result is reported to the caller.
void MarkDesktopFileTrusted(const QString &FileName)
{
    const QString Gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    if (Gio.isEmpty())
        return;
    QProcess P;
    P.setProcessChannelMode(QProcess::MergedChannels);
    P.start(Gio, {QStringLiteral("set"), FileName, QStringLiteral("metadata::trusted"), QStringLiteral("true")});
    constexpr int GioWaitMs = 10000;
    if (P.waitForStarted() && !P.waitForFinished(GioWaitMs))
        P.kill();
    // After a kill this collects the ended process before P is destroyed; when gio has already
    // finished or did not start, it returns at once.
    P.waitForFinished();
}

// ---- Links in use and the link functions ------------------------------------

std::shared_ptr<TDesktopLinks> GetDesktopLinks()
{
    // The link functions below fetch the object here for each call, so they work with whatever the
    // slot supplies at that moment.
    return Slot.Get();
}

void SetDesktopLinks(std::shared_ptr<TDesktopLinks> NewLinks)
{
    Slot.Set(std::move(NewLinks));
}

HRESULT CreateShellLink(const QString &LinkName, const QString &Target, const QString &IconFile,
                        const QString &Args, const QString &WorkDir, const QString &Description, int IconIndex,
                        bool RunAsAdmin)
{
    TShellLinkData data;
    data.Target = Target;
    data.Args = Args;
    data.WorkDir = WorkDir;
    data.Description = Description;
    data.IconFile = IconFile;
    data.IconIndex = IconIndex;
    data.RunAsAdmin = RunAsAdmin;
    return GetDesktopLinks()->Write(LinkName, data);
}

HRESULT CreateSimpleShellLink(const QString &LinkName, const QString &Target, const QString &Args,
                              const QString &WorkDir, const QString &Description, bool RunAsAdmin)
{
    // The target doubles as the icon file, with index 0.
    return CreateShellLink(LinkName, Target, Target, Args, WorkDir, Description, 0, RunAsAdmin);
}

// Hands out the fields even when the read fails, so callers must check the result first. The icon
// file and index are read but not passed on.
HRESULT ReadShellLink(const QString &LinkName, QString &Target, QString &Args, QString &WorkDir,
                      QString &Description, bool &RunAsAdmin)
{
    TShellLinkData data;
    const HRESULT hr = GetDesktopLinks()->Read(LinkName, data);
    Target = data.Target;
    Args = data.Args;
    WorkDir = data.WorkDir;
    Description = data.Description;
    RunAsAdmin = data.RunAsAdmin;
    return hr;
}

bool QueryShellLink(const QString &LinkName, QString &Target, QString &Args, QString &WorkDir,
                    QString &Description)
{
    bool runAsAdmin = false;
    // HRESULT failures are negative, so zero and above count as success. The administrator flag is
    // dropped; callers who need it use ReadShellLink.
    return ReadShellLink(LinkName, Target, Args, WorkDir, Description, runAsAdmin) >= 0;
}
