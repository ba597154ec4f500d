// Scheduled-task definitions (the XML text of the task store and of an
// import): any text is read or refused with a scheduler error; a text that
// reads is written back to a text that reads the same, every trigger is
// described, and its units are built or refused with a reason.
//
// Input: the XML text (UTF-8).
#include "fuzz/FuzzSupport.h"

#include "platform/WinTaskDue.h"
#include "platform/WinTaskUnits.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    vxfuzz::Prepare();
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(Data), static_cast<qsizetype>(Size));
    std::unique_ptr<TWinTask> task;
    try {
        task = std::make_unique<TWinTask>(text);
    } catch (const ETaskSchedulerError &) {
        return 0;
    }
    const QString written = task->XmlText();
    vxfuzz::Require(TWinTask(written).XmlText() == written, "the written text reads differently", written);
    for (int i = 0; i < task->TriggerCount(); ++i) {
        const TWinTaskTrigger *t = task->GetTrigger(i);
        (void)t->TriggerString();
        (void)IsTriggerDue(*t, t->StartTime(), t->StartTime() + 3);
    }
    for (int i = 0; i < task->ActionCount(); ++i)
        (void)task->GetAction(i)->ActionTypeAsString();
    try {
        (void)BuildTaskUnits(*task, QStringLiteral("Voskara"), QStringLiteral("Fuzz"),
                             {QStringLiteral("/opt/vx/vxsched"), 46000, QStringLiteral("user")});
    } catch (const ETaskSchedulerError &) {
    }
    return 0;
}
