// Failures of the scheduled-task layer: an HRESULT and its text, as the
// task list and the scheduled-task dialog show them.
#pragma once

#include "core/text/Exceptions.h"

#include <cstdint>

// The task's XML text is not well formed or not a task definition.
constexpr std::uint32_t SCHED_E_MALFORMEDXML = 0x8004131A;
// No scheduler answers (no user manager).
constexpr std::uint32_t SCHED_E_SERVICE_NOT_RUNNING = 0x80041315;

class ETaskSchedulerError : public Exception
{
public:
    ETaskSchedulerError(QString Message, std::uint32_t AResult)
        : Exception(std::move(Message), int(AResult)), FResult(AResult) {}
    std::uint32_t Result() const noexcept { return FResult; }

private:
    std::uint32_t FResult;
};
