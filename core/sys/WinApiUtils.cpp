/*
 * Answers the questions a Windows program asks its system by Linux means: folders, user and host
 * names, file versions, named streams, group rights and library loading. Version texts come from
 * an ELF section: ReadElfSection maps the file, ElfSection finds the section and
 * ReadFileVersionInfo splits it into fields. Streams are extended attributes: FindFirstFileStream
 * lists them into the caller's record, FindNextFileStream takes them from it one by one and
 * FindClose empties it. User names go by the effective user id, so they follow the rights the
 * process runs with.
 */
#include "core/sys/WinApiUtils.h"

#include "core/text/NameBytes.h"
#include "core/fs/PathUtils.h"
#include "core/text/SystemErrors.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <dlfcn.h>
#include <elf.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/utsname.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// The prefix of the extended attributes that stand for named streams.
const char UserPrefix[] = "user.";
// Our own bookkeeping attribute is no stream of the user's.
const char ArchivedAttr[] = "user.voskara.archived";

// Looks the user up with the reentrant call, whose strings lie in buf, so they are copied into a
// QString before it goes. No entry, a lookup error or an entry larger than the buffer gives an
// empty name.
QString PasswdName(uid_t Uid, bool FullName)
{
    std::vector<char> buf(16384);
    passwd pw{};
    passwd *res = nullptr;
    if (getpwuid_r(Uid, &pw, buf.data(), buf.size(), &res) != 0 || !res)
        return {};
    if (!FullName)
        return QString::fromLocal8Bit(res->pw_name);
    // The full name is the first comma-separated field of the comment.
    return QString::fromLocal8Bit(res->pw_gecos).section(QLatin1Char(','), 0, 0).trimmed();
}

// Whether the process belongs to the group Name (primary or supplementary).
bool InGroup(const char *Name)
{
    std::vector<char> buf(16384);
    group gr{};
    group *res = nullptr;
    if (getgrnam_r(Name, &gr, buf.data(), buf.size(), &res) != 0 || !res)
        return false;
    // The effective group is checked apart, as getgroups need not list it.
    if (getegid() == res->gr_gid)
        return true;
    // The first call only counts the groups. Should the second fail, n is -1 and the loop does not
    // run.
    int n = getgroups(0, nullptr);
    if (n <= 0)
        return false;
    std::vector<gid_t> groups(n);
    n = getgroups(n, groups.data());
    for (int i = 0; i < n; ++i)
        if (groups[i] == res->gr_gid)
            return true;
    return false;
}

QString MachineName()
{
    utsname u{};
    if (uname(&u) != 0)
        return {};
    return QString::fromLatin1(u.machine);
}

// The content of the ELF section Name of File; empty when there is none.
template <typename Ehdr, typename Shdr>
QByteArray ElfSection(const QByteArray &File, const char *Name)
{
    if (File.size() < qsizetype(sizeof(Ehdr)))
        return {};
    Ehdr eh;
    std::memcpy(&eh, File.constData(), sizeof eh);
    const quint64 shoff = eh.e_shoff;
    const quint64 count = eh.e_shnum;
    // No section table, another entry size or a name table index out of range ends the search;
    // e_shnum 0 ends it too, as no index is below 0.
    if (shoff == 0 || eh.e_shentsize != sizeof(Shdr) || eh.e_shstrndx >= count
        || shoff + count * sizeof(Shdr) > quint64(File.size()))
        return {};
    auto header = [&](quint64 I) {
        Shdr sh;
        // Copied rather than cast, as shoff need not be aligned for Shdr.
        std::memcpy(&sh, File.constData() + shoff + I * sizeof(Shdr), sizeof sh);
        return sh;
    };
    const Shdr names = header(eh.e_shstrndx);
    if (quint64(names.sh_offset) + names.sh_size > quint64(File.size()))
        return {};
    const QByteArray wanted(Name);
    for (quint64 i = 0; i < count; ++i) {
        const Shdr sh = header(i);
        if (sh.sh_name >= names.sh_size)
            continue;
        const char *p = File.constData() + names.sh_offset + sh.sh_name;
        // Limits the scan to the rest of the name table, should a name lack its closing zero.
        const qsizetype room = qsizetype(names.sh_size - sh.sh_name);
        // The length is compared first, so that a longer name with the same start does not match:
        // .vxversion2 has 11 characters, .vxversion 10.
        if (qsizetype(qstrnlen(p, size_t(room))) != wanted.size() || wanted != QByteArrayView(p, wanted.size()))
            continue;
        // SHT_NOBITS sections take up no bytes in the file, so there is nothing to return.
        if (sh.sh_type == SHT_NOBITS || quint64(sh.sh_offset) + sh.sh_size > quint64(File.size()))
            return {};
        return File.mid(qsizetype(sh.sh_offset), qsizetype(sh.sh_size));
    }
    return {};
}

} // namespace

QByteArray ReadElfSection(const QString &FileName, const char *Section)
{
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Map the file rather than reading it: program files can be large.
    const qint64 size = f.size();
    // The class and byte order are read from the first EI_NIDENT bytes below, so a shorter file
    // stops here.
    if (size < EI_NIDENT)
        return {};
    uchar *map = f.map(0, size);
    if (!map)
        return {};
    const QByteArray file = QByteArray::fromRawData(reinterpret_cast<const char *>(map), size);
    QByteArray section;
    // The headers are read without swapping bytes, so the file's byte order has to be the
    // machine's.
    const bool native = (file[EI_DATA] == ELFDATA2LSB) == (Q_BYTE_ORDER == Q_LITTLE_ENDIAN);
    if (file.startsWith(ELFMAG) && native) {
        if (file[EI_CLASS] == ELFCLASS64)
            section = ElfSection<Elf64_Ehdr, Elf64_Shdr>(file, Section);
        else if (file[EI_CLASS] == ELFCLASS32)
            section = ElfSection<Elf32_Ehdr, Elf32_Shdr>(file, Section);
    }
    // fromRawData copies nothing, so the section gets bytes of its own before the mapping goes.
    section.detach();
    f.unmap(map);
    return section;
}

// ---- Folders and names ----------------------------------------------------

QString GetWindowsDir()
{
    return QStringLiteral("/");
}

QString GetSystemDir()
{
    return QStringLiteral("/usr/bin");
}

QString GetTempDir()
{
    QString dir = EnvironmentName("TMPDIR");
    if (dir.isEmpty())
        dir = QStringLiteral("/tmp");
    return IncludeTrailingDelimiter(dir);
}

QString GetUserProfileDir()
{
    // By its bytes: a home named in another encoding is that folder, not a
    // text with replacement characters.
    const QString home = GetHomeDir();
    return home.isEmpty() ? GetWindowsDir() : home;
}

QString GetAllUsersProfileDir()
{
    return QStringLiteral("/var/lib");
}

QString GetPublicDir()
{
    return qEnvironmentVariable("PUBLIC");
}

QString GetCurrentUserName()
{
    return PasswdName(geteuid(), false);
}

bool GetUserNameEx(int Format, QString &Name)
{
    QString result;
    switch (Format) {
    case 2: { // NameSamCompatible
        const QString user = GetCurrentUserName();
        const QString host = GetLocalComputerName();
        // Both parts are needed: host box and user ann give box\ann, while a missing part makes
        // the call fail and leaves Name as it was.
        if (!user.isEmpty() && !host.isEmpty())
            result = host + QLatin1Char('\\') + user;
        break;
    }
    case 3: // NameDisplay
        result = PasswdName(geteuid(), true);
        break;
    default:
        break;
    }
    if (result.isEmpty())
        return false;
    Name = result;
    return true;
}

QString GetDomainUserName()
{
    QString name;
    return GetUserNameEx(2, name) ? name : GetCurrentUserName();
}

QString GetLocalComputerName()
{
    // The last byte stays zero, as gethostname need not end a name it cuts off.
    char buf[1025] = {};
    if (gethostname(buf, sizeof buf - 1) != 0)
        return {};
    return QString::fromLocal8Bit(buf);
}

// ---- Versions, files --------------------------------------------------------

bool IsWindowsNT4OrLater()
{
    return true;
}

bool IsWindows2000OrLater()
{
    return true;
}

bool IsWindowsVistaOrLater()
{
    return true;
}

bool Is64BitWindows()
{
    // Compared exactly with what uname reports, so a machine not listed counts as 32-bit, as i686
    // does.
    static const QStringList bits64 = {
        QStringLiteral("x86_64"), QStringLiteral("aarch64"), QStringLiteral("arm64"),
        QStringLiteral("ppc64"), QStringLiteral("ppc64le"), QStringLiteral("s390x"),
        QStringLiteral("riscv64"), QStringLiteral("loongarch64"), QStringLiteral("mips64"),
        QStringLiteral("sparc64"), QStringLiteral("alpha"), QStringLiteral("ia64")};
    return bits64.contains(MachineName());
}

bool IsNative64BitProcess()
{
    return sizeof(void *) == 8 && Is64BitWindows();
}

bool ReadFileVersionInfo(const QString &FileName, TFileVersionInfo &Info)
{
    Info = TFileVersionInfo();
    const QByteArray block = ReadElfSection(FileName, ".vxversion");
    if (block.isEmpty())
        return false;
    const struct { const char *Key; QString TFileVersionInfo::*Field; } fields[] = {
        {"CompanyName", &TFileVersionInfo::Company},
        {"FileDescription", &TFileVersionInfo::Description},
        {"FileVersion", &TFileVersionInfo::Version},
        {"InternalName", &TFileVersionInfo::InternalName},
        {"LegalCopyright", &TFileVersionInfo::Copyright},
        {"Comments", &TFileVersionInfo::Comments},
    };
    bool any = false;
    QByteArray text = block;
    // Entries are key=value, parted by zero bytes or line feeds; both become line feeds here so
    // that one split does.
    text.replace('\0', '\n');
    for (const QByteArray &line : text.split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0)
            continue;
        const QByteArray key = line.left(eq).trimmed();
        for (const auto &f : fields) {
            if (key == f.Key) {
                // A key given twice keeps its last value. An empty value sets any as well, so true
                // means that a known key was found.
                Info.*f.Field = QString::fromUtf8(line.mid(eq + 1)).trimmed();
                any = true;
            }
        }
    }
    return any;
}

QString GetShortFileVersion(const QString &FileName, const QString &Default)
{
    TFileVersionInfo info;
    if (!ReadFileVersionInfo(FileName, info) || info.Version.isEmpty())
        return Default;
    const qsizetype dot = info.Version.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? info.Version : info.Version.left(dot);
}

std::uint32_t FindFirstFileStream(const QString &FileName, TWin32FindStream &Stream)
{
    // Ends an earlier search first, so each failure below leaves FindHandle at -1. FileName must
    // not refer to Stream.FileName, which is cleared here before FileName is read.
    FindClose(Stream);
    Stream.Size = 0;
    Stream.Name.clear();
    const QByteArray path = NameToBytes(FileName);
    struct stat st{};
    if (path.isEmpty() || ::stat(path.constData(), &st) != 0)
        return path.isEmpty() ? ERROR_INVALID_PARAMETER : ErrnoToSystemError(errno, FileName);
    if (!S_ISREG(st.st_mode))
        return ERROR_INVALID_PARAMETER;

    QList<QString> names;
    // The first call asks for the length, the second fetches the names. A failure of either leaves
    // names empty, and the search still succeeds with the main data alone.
    ssize_t len = listxattr(path.constData(), nullptr, 0);
    if (len > 0) {
        QByteArray list(len, '\0');
        len = listxattr(path.constData(), list.data(), list.size());
        if (len > 0) {
            list.truncate(len);
            for (const QByteArray &name : list.split('\0')) {
                if (name.startsWith(UserPrefix) && name != ArchivedAttr)
                    names.append(QString::fromUtf8(name));
            }
        }
    }
    // The file's own content comes first, as the unnamed stream; the attributes wait in Pending
    // for FindNextFileStream.
    Stream.FileName = FileName;
    Stream.Pending = names;
    Stream.FindHandle = 1;
    Stream.Name = QStringLiteral("::$DATA");
    Stream.Size = st.st_size;
    return ERROR_SUCCESS;
}

std::uint32_t FindNextFileStream(TWin32FindStream &Stream)
{
    if (Stream.FindHandle == -1)
        return ERROR_INVALID_PARAMETER;
    const QByteArray path = NameToBytes(Stream.FileName);
    while (!Stream.Pending.isEmpty()) {
        const QString attr = Stream.Pending.takeFirst();
        const ssize_t size = getxattr(path.constData(), attr.toUtf8().constData(), nullptr, 0);
        if (size < 0)
            continue; // removed since the listing
        // sizeof counts the closing zero, so 5 characters go: user.note becomes :note:$DATA.
        Stream.Name = QLatin1Char(':') + attr.mid(int(sizeof UserPrefix) - 1) + QStringLiteral(":$DATA");
        Stream.Size = size;
        return ERROR_SUCCESS;
    }
    return ERROR_HANDLE_EOF;
}

void FindClose(TWin32FindStream &Stream)
{
    Stream.FindHandle = -1;
    Stream.FileName.clear();
    Stream.Pending.clear();
}

// ---- Security ---------------------------------------------------------------

bool IsBuiltinGroupMember(int GroupRid)
{
    switch (GroupRid) {
    case 544: // administrators
        // The real user id counts too, and distributions name their administrators' group
        // differently. IsProcessElevated looks at the effective id alone, so a member of sudo can
        // be an administrator here without being elevated.
        return geteuid() == 0 || getuid() == 0 || InGroup("sudo") || InGroup("wheel") || InGroup("admin");
    case 545: // users
        return true;
    case 551: // backup operators
        return InGroup("backup");
    default:
        return false;
    }
}

bool IsUserAdmin()
{
    return IsBuiltinGroupMember(544);
}

bool IsProcessElevated()
{
    return geteuid() == 0;
}

QString GetUserSidString()
{
    return QStringLiteral("S-1-22-1-") + QString::number(geteuid());
}

bool SetPrivilege(const QString &Name, bool Enable)
{
    Q_UNUSED(Enable);
    static const QStringList known = {
        QStringLiteral("SeShutdownPrivilege"), QStringLiteral("SeBackupPrivilege"),
        QStringLiteral("SeRestorePrivilege"), QStringLiteral("SeSecurityPrivilege"),
        QStringLiteral("SeTakeOwnershipPrivilege"), QStringLiteral("SeCreateSymbolicLinkPrivilege"),
        QStringLiteral("SeManageVolumePrivilege"), QStringLiteral("SeIncreaseQuotaPrivilege"),
        QStringLiteral("SeAssignPrimaryTokenPrivilege"), QStringLiteral("SeTcbPrivilege"),
        QStringLiteral("SeDebugPrivilege"), QStringLiteral("SeChangeNotifyPrivilege")};
    // No right is changed: the answer only tells whether the name is in the list, with case
    // counting, and is the same for enabling and disabling.
    return known.contains(Name);
}

void *LoadLibraryQuiet(const QString &FileName, unsigned ErrorMode)
{
    Q_UNUSED(ErrorMode);
    if (FileName.isEmpty())
        return nullptr;
    // RTLD_NOW makes a library with unresolved functions fail here with null rather than at a
    // later call; RTLD_LOCAL keeps its symbols from libraries loaded after it.
    return dlopen(NameToBytes(FileName).constData(), RTLD_NOW | RTLD_LOCAL);
}
