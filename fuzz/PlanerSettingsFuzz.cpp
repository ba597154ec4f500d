// The planner's settings file ("VxPlaner.ini"): any file loads, every
// schedule read plans a step on every weekday within its rotation, and the
// list saves and loads back unchanged; loading writes nothing.
//
// Input: the file.
#include "fuzz/FuzzSupport.h"

#include "planer/ScheduleStep.h"
#include "planer/SchedTask.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    vxfuzz::Prepare();
    const QString work = vxfuzz::FreshFolder(QStringLiteral("planer"));
    const QString file = work + QStringLiteral("/VxPlaner.ini");
    vxfuzz::WriteFile(file, QByteArray(reinterpret_cast<const char *>(Data), static_cast<qsizetype>(Size)));
    // Taken before the load and compared before saved.ini is made, which would otherwise count as
    // a stray file. The listing holds names, not contents.
    const QStringList before = vxfuzz::Listing(work);
    try {
        TPlanerSettings settings;
        LoadPlanerSettings(file, settings);
        vxfuzz::Require(vxfuzz::Listing(work) == before, "loading the settings wrote files");
        vxfuzz::Require(settings.Schedules.size() <= MaxSchedules, "more schedules than the file can hold");
        for (const TSchedTask &s : settings.Schedules) {
            // Seven days with both flags give 14 plans per schedule; only spRun plans have their
            // step and folder checked.
            for (int day = 1; day <= 7; ++day)
                for (const bool again : {false, true}) {
                    const TStepPlan plan = PlanScheduleStep(s, day, again);
                    if (plan.Kind != TStepPlan::spRun)
                        continue;
                    // Steps count from 1: with TotalSteps 5, 1 to 5 pass while 0 and 6 abort.
                    vxfuzz::Require(plan.NextCyc >= 1 && plan.NextCyc <= TotalSteps(s), "step outside the rotation",
                                    s.SName);
                    // At least three characters must follow the prefix.
                    vxfuzz::Require(plan.Folder.startsWith(QStringLiteral("Bu")) && plan.Folder.size() >= 5,
                                    "no backup folder", plan.Folder);
                }
        }
        // A round trip through a second file. An Exception from loading or saving ends the input
        // quietly, but a failed Require aborts and is not caught below.
        const QString saved = work + QStringLiteral("/saved.ini");
        SavePlanerSettings(saved, settings);
        TPlanerSettings again;
        LoadPlanerSettings(saved, again);
        vxfuzz::Require(again.Schedules == settings.Schedules, "saved schedules read back otherwise");
    } catch (const Exception &) {
    }
    return 0;
}
