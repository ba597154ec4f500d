// Fixture for tests that format numbers: fixed separators ("." decimal, ","
// thousands), so the cases do not depend on the machine's locale; the
// program's separators are restored afterwards.
#pragma once

#include "core/ExtSysUtils.h"

#include <gtest/gtest.h>

namespace vxtest {

class FormatSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Saved = GetFormatSettings();
        SetFormatSettings({QLatin1Char('.'), QLatin1Char(',')});
    }
    void TearDown() override { SetFormatSettings(Saved); }

private:
    TFormatSettings Saved;
};

} // namespace vxtest
