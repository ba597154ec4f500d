// INI reader and writer: a file in any encoding the reader detects is read
// key by key as every type, written back (in its own encoding, or as the
// suite's UTF-16 file) and must read back to the same lines.
//
// The updater that changes a few keys line by line writes the same bytes as
// the whole-file writer with the same changes.
//
// Input: an option byte (bit 0: write as the suite's file), then the file.
#include "fuzz/FuzzSupport.h"

#include "core/settings/IniFileUpdate.h"
#include "core/settings/IniFileUtils.h"

#include <QFile>

namespace {

void ReadEverything(const TUnicodeIniFile &Ini)
{
    for (const QString &section : Ini.ReadSections()) {
        const QStringList keys = Ini.ReadSection(section);
        for (const QString &key : keys) {
            (void)DequoteIniValue(Ini.ReadString(section, key, QString()));
            (void)Ini.ReadInteger(section, key, -1);
            (void)Ini.ReadInt64(section, key, -1);
            (void)Ini.ReadBool(section, key, false);
            (void)Ini.ValueExists(section, key);
        }
        (void)Ini.ReadSectionValues(section);
        (void)NumberedNames(keys, Ini.ReadInteger(section, QStringLiteral("Count"), 0),
                            [](int n) { return QStringLiteral("Dir%1").arg(n, 3, 10, QLatin1Char('0')); });
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    vxfuzz::Prepare();
    vxfuzz::TInput in(Data, Size);
    const bool suiteFile = in.Byte() & 1;
    const QString work = vxfuzz::FreshFolder(QStringLiteral("ini"));
    const QString file = work + QStringLiteral("/f.ini");
    const QByteArray content = in.Rest();
    vxfuzz::WriteFile(file, content);

    QStringList written;
    try {
        const TUnicodeIniFile read = TUnicodeIniFile::CreateForRead(file);
        ReadEverything(read);
        if (suiteFile) {
            TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(file, false);
            ini.UpdateFile();
            written = ini.GetLines();
        } else {
            TMemIniFile ini(file);
            ini.UpdateFile();
            written = ini.GetLines();
        }
    } catch (const Exception &) {
        return 0;
    }
    // Counters as a run writes them back, both ways.
    const QString updated = work + QStringLiteral("/u.ini");
    const QString whole = work + QStringLiteral("/w.ini");
    vxfuzz::WriteFile(updated, content);
    vxfuzz::WriteFile(whole, content);
    try {
        TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(whole, false);
        ini.WriteProgramInfo(QStringLiteral("Program"), QStringLiteral("Voskara"));
        ini.DeleteKey(QStringLiteral("Global"), QStringLiteral("Program"));
        ini.WriteInteger(QStringLiteral("Global"), QStringLiteral("BackupCount"), 2);
        if (ini.SectionExists(QStringLiteral("Dir000")))
            ini.WriteInteger(QStringLiteral("Dir000"), QStringLiteral("FileCount"), 3);
        ini.NoteSecret(QStringLiteral("Global"), QStringLiteral("TaskPwd"));
        ini.UpdateFile();
        TIniFileUpdate up(updated);
        up.WriteString(QStringLiteral("Unicode"), QStringLiteral("Program"), QStringLiteral("Voskara"));
        up.DeleteKey(QStringLiteral("Global"), QStringLiteral("Program"));
        up.WriteInteger(QStringLiteral("Global"), QStringLiteral("BackupCount"), 2);
        up.WriteInteger(QStringLiteral("Dir000"), QStringLiteral("FileCount"), 3, false);
        up.NoteSecret(QStringLiteral("Global"), QStringLiteral("TaskPwd"));
        up.UpdateFile();
    } catch (const Exception &) {
        return 0;
    }
    QFile a(whole), b(updated);
    vxfuzz::Require(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly) && a.readAll() == b.readAll()
                        && a.permissions() == b.permissions(),
                    "the line-by-line update writes another file", QString());

    const QStringList back = TMemIniFile(file).GetLines();
    vxfuzz::Require(back == written, "written file reads back different",
                    written.join(QLatin1Char('|')) + QStringLiteral(" <> ") + back.join(QLatin1Char('|')));
    return 0;
}
