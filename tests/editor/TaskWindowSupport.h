// Test help for the task window.
#pragma once

#include "editor/BackupForm.h"

#include <QListWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace vxtest {

// Selects folder Row in the list as a click does and waits until its
// selections are shown (its scan runs once the click was handled).
inline testing::AssertionResult SelectFolder(TBackupForm &Form, int Row, int TimeoutMs = 10000)
{
    Form.SelectedDirBox->setCurrentRow(-1);
    Form.SelectedDirBox->setCurrentRow(Row);
    if (QTest::qWaitFor([&] { return Form.ExtList == Form.Task.DirList[Row].get(); }, TimeoutMs))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "folder " << Row << " was not shown";
}

} // namespace vxtest
