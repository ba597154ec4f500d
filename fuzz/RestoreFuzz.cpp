// Restore of a crafted backup folder (separate files, gzip-variant and
// encrypted files, single-file zips, link description files) into a target
// folder: whatever the backup holds, nothing is written, replaced or removed
// outside the target, and the backup itself stays as it was.
//
// Input: an option byte (bit 0 links allowed, bit 1 unpack gzip files, bit
// 2 unpack zips, bit 3 synchronise the target, bit 4 security copies, bit
// 5 copy encrypted files as they are), then entries: a kind byte (0 file,
// 1 folder, 2 symbolic link), the name as a block (relative, "/"-separated)
// and the content (or the link target) as a block.
#include "fuzz/FuzzSupport.h"

#include "core/settings/BuConsts.h"
#include "maintenance/RestoreRun.h"
#include "maintenance/RestoreTask.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <unistd.h>

namespace {

// The name below Root when every part of it is a plain name.
bool PlainPath(const QString &Name)
{
    if (Name.isEmpty())
        return false;
    for (const QString &part : Name.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..") || part.contains(QChar()))
            return false;
    }
    return true;
}

void MakeEntry(const QString &Root, int Kind, const QString &Name, const QByteArray &Content)
{
    const QString path = Root + QLatin1Char('/') + Name;
    QDir().mkpath(QFileInfo(path).path());
    if (QFileInfo(path).exists() || QFileInfo(path).isSymLink())
        return;
    switch (Kind) {
    case 0: {
        // A name the file system refuses (too long for it) is no backup
        // file that could exist: left out.
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(Content);
        break;
    }
    case 1:
        QDir().mkpath(path);
        break;
    default:
        (void)::symlink(Content.constData(), QFile::encodeName(path).constData());
        break;
    }
}

// Names and contents of the files below Dir (links by their target).
QStringList Snapshot(const QString &Dir)
{
    QStringList lines;
    for (const QString &name : vxfuzz::Listing(Dir)) {
        const QFileInfo fi(Dir + QLatin1Char('/') + name);
        QString line = name;
        if (fi.isSymLink()) {
            line += QStringLiteral(" -> ") + fi.symLinkTarget();
        } else if (fi.isFile()) {
            QFile f(fi.filePath());
            if (f.open(QIODevice::ReadOnly))
                line += QLatin1Char(' ') + QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1).toHex());
        }
        lines << line;
    }
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    vxfuzz::Prepare();
    vxfuzz::TInput in(Data, Size);
    const std::uint8_t options = in.Byte();

    const QString work = vxfuzz::FreshFolder(QStringLiteral("restore"));
    const QString backup = work + QStringLiteral("/backup");
    const QString out = work + QStringLiteral("/out");
    const QString outside = work + QStringLiteral("/outside");
    for (const QString &dir : {backup, out, outside, work + QStringLiteral("/logs")})
        QDir().mkpath(dir);
    vxfuzz::WriteFile(outside + QStringLiteral("/keep.txt"), "keep");
    vxfuzz::WriteFile(out + QStringLiteral("/existing.txt"), "existing");
    for (int n = 0; n < 16 && !in.AtEnd(); ++n) {
        const int kind = in.Byte() % 3;
        const QString name = QString::fromUtf8(in.Block());
        const QByteArray content = in.Block();
        if (PlainPath(name))
            MakeEntry(backup, kind, name, content);
    }
    const QStringList backupBefore = Snapshot(backup);
    const QStringList outsideBefore = Snapshot(outside);

    TRestoreTask task;
    task.Source = backup;
    task.DestDir = out;
    task.Overwrite = owAll;
    task.AllowJunctions = options & 1;
    task.GzUnpack = options & 2;
    task.ZipUnpack = options & 4;
    task.SyncMode = options & 8;
    task.SecurityCopies = options & 16;
    task.NoDecrypt = options & 32;
    task.DefPwd = "pw";
    task.ProtMode = 3;
    task.TaskLogName = work + QStringLiteral("/logs/restore.log");
    const QString taskFile = work + QStringLiteral("/task.rsj");
    vxfuzz::Require(task.SaveTask(taskFile), "restore task not saved");
    try {
        TRestoreTask loaded;
        TRestoreRun run(loaded);
        (void)run.StartRestore(taskFile, 0, 0, iaQuiet);
    } catch (const Exception &) {
    }
    TaskErrorStatus = 0;

    vxfuzz::Require(Snapshot(backup) == backupBefore, "the restore changed the backup");
    vxfuzz::Require(Snapshot(outside) == outsideBefore, "the restore wrote outside its target");
    QStringList stray;
    for (const QString &name : vxfuzz::Listing(work)) {
        const QString top = name.section(QLatin1Char('/'), 0, 0);
        if (top != QLatin1String("backup") && top != QLatin1String("out") && top != QLatin1String("outside")
            && top != QLatin1String("logs") && name != QLatin1String("task.rsj"))
            stray << name;
    }
    vxfuzz::Require(stray.isEmpty(), "the restore wrote outside its target", stray.join(QLatin1Char(' ')));
    return 0;
}
