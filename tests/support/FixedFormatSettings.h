// Test fixture with fixed separators ("." decimal, "," thousands), restored
// afterwards, so formatting cases do not depend on the machine's locale.
#pragma once

#include "core/text/ExtSysUtils.h"

#include <gtest/gtest.h>

namespace vxtest {

class FixedFormatSettingsTest : public ::testing::Test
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
