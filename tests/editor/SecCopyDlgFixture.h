// The program's security-copy defaults ("~", "_", "bak", "sync") and a
// message handler that records what a dialog reports, for the tests of the
// security-copy dialogs.
#pragma once

#include "core/seams/MsgDialogs.h"
#include "core/settings/BuConsts.h"

#include <gtest/gtest.h>

namespace vxtest {

class SecCopyDlgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Saved = ProgSettings.SecCopySettings;
        ProgSettings.SecCopySettings = {"~", "_", "bak", "sync"};
        SetMessageHandler(&Messages);
    }
    void TearDown() override
    {
        SetMessageHandler(nullptr);
        ProgSettings.SecCopySettings = Saved;
    }
    TVxSecCopySettings Saved;
    THeadlessMessageHandler Messages;
};

} // namespace vxtest
