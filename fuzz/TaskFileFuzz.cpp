// Task file load: any file is read (or imported into a loaded task) without
// harm; what was read is saved and the saved file loads again.
//
// Input: an option byte (bit 0: import into the task instead of a full
// load), then the task file.
#include "fuzz/FuzzSupport.h"

#include "engine/task/BuTask.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    vxfuzz::Prepare();
    vxfuzz::TInput in(Data, Size);
    const bool import = in.Byte() & 1;
    const QString work = vxfuzz::FreshFolder(QStringLiteral("task"));
    const QString file = work + QStringLiteral("/t.buj");
    vxfuzz::WriteFile(file, in.Rest());

    try {
        TBuTask task;
        if (!task.LoadTaskFile(file, !import, iaQuiet))
            return 0;
        const QString saved = work + QStringLiteral("/saved.buj");
        if (!task.SaveTaskFile(saved))
            return 0;
        TBuTask again;
        vxfuzz::Require(again.LoadTaskFile(saved, true, iaQuiet), "a saved task does not load");
    } catch (const Exception &) {
    }
    return 0;
}
