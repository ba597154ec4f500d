// The program settings file ("Voskarex.ini") and the shared "Voskarex.cfg":
// any file loads, saves and loads again; loading writes nothing.
//
// Input: the file (used as both).
#include "fuzz/FuzzSupport.h"

#include "app/SettingsFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    vxfuzz::Prepare();
    const QString work = vxfuzz::FreshFolder(QStringLiteral("settings"));
    const QString tasks = work + QStringLiteral("/tasks");
    const QString file = work + QStringLiteral("/Voskarex.ini");
    vxfuzz::WriteFile(file, QByteArray(reinterpret_cast<const char *>(Data), static_cast<qsizetype>(Size)));
    // Taken after the input is written, so Voskarex.ini belongs to the baseline, while the tasks
    // folder is only named, not created: if loading made it, the second listing would differ.
    const QStringList before = vxfuzz::Listing(work);

    try {
        TVxSettings settings;
        DefaultSettings(settings, tasks, QStringLiteral("Drv?"));
        TMainSettings main;
        (void)LoadFromIni(file, tasks, settings, main);
        TUpdateSettings update;
        LoadUpdateSettings(file, update, settings);
        (void)ReadDarkMode(file);
        vxfuzz::Require(vxfuzz::Listing(work) == before, "loading the settings wrote files");

        const QString saved = work + QStringLiteral("/saved.ini");
        // Reached even when the first load returned false, since that result is dropped. A refused
        // save is accepted; one that reports success must load again, into fresh objects with the
        // same defaults, so nothing of the first load can hide a value the file lacks.
        if (SaveToIni(saved, settings, main)) {
            TVxSettings again;
            DefaultSettings(again, tasks, QStringLiteral("Drv?"));
            TMainSettings mainAgain;
            vxfuzz::Require(LoadFromIni(saved, tasks, again, mainAgain), "saved settings do not load");
        }
    } catch (const Exception &) {
    }
    return 0;
}
