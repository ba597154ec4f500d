// A fixed placeholder clock (2024-05-01 13:04:05) and known security-copy
// settings ("~", "_", "bak", "sync") for tests of security-copy names; the
// program settings are restored afterwards.
#pragma once

#include "core/settings/BuConsts.h"
#include "core/settings/Placeholders.h"

#include <gtest/gtest.h>

namespace vxtest {

class FixedClock : public TPlaceholderEnvironment
{
public:
    QDateTime Now() const override { return QDateTime(QDate(2024, 5, 1), QTime(13, 4, 5)); }
};

class SecCopyNamesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Saved = ProgSettings.SecCopySettings;
        ProgSettings.SecCopySettings = {QStringLiteral("~"), QStringLiteral("_"), QStringLiteral("bak"),
                                        QStringLiteral("sync")};
        SetPlaceholderEnvironment(&Clock);
    }
    void TearDown() override
    {
        SetPlaceholderEnvironment(nullptr);
        ProgSettings.SecCopySettings = Saved;
    }

    FixedClock Clock;
    TVxSecCopySettings Saved;
};

} // namespace vxtest
