/*
 * Checks which parts of a path ChangeCaseOfNewPart puts in another case, with real folders on
 * disk, because the answer depends on what exists. The destination keeps its typed case even when
 * it is missing; below it, names change from the first missing folder on.
 */
#include "core/fs/NewFolderCase.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The destination the user typed is "Dest" below a temporary folder; the
// folders that stand there are made first. Every path is relative to the
// temporary folder.
TEST(NewFolderCase, OnlyThePartBelowTheDestinationThatIsNotThereTakesTheRule)
{
    struct Case
    {
        const char *What;
        QStringList Existing;
        const char *Dir;
        TTextChange Mode;
        const char *Expected;
    };
    // With Dest/Home there, Home is kept and only Src becomes src.
    const Case cases[] = {
        {"no rule", {"Dest"}, "Dest/Home/Src", tcNone, "Dest/Home/Src"},
        {"nothing below the destination yet", {"Dest"}, "Dest/Home/Src", tcLower, "Dest/home/src"},
        {"upper case", {"Dest"}, "Dest/Home/Src", tcUpper, "Dest/HOME/SRC"},
        {"the destination itself not there yet", {}, "Dest/Home/Src", tcLower, "Dest/home/src"},
        {"a folder of the typed case stood before", {"Dest/Home"}, "Dest/Home/Src", tcLower, "Dest/Home/src"},
        {"the whole path stood before", {"Dest/Home/Src"}, "Dest/Home/Src", tcLower, "Dest/Home/Src"},
        {"the folders the rule made before", {"Dest/home/src"}, "Dest/Home/Src", tcLower, "Dest/home/src"},
        {"the destination alone", {"Dest"}, "Dest", tcLower, "Dest"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        // A new folder for each row, since folders left by an earlier row would count as existing
        // and change the result.
        QTemporaryDir tmp;
        ASSERT_TRUE(tmp.isValid());
        for (const QString &rel : c.Existing)
            ASSERT_TRUE(QDir().mkpath(tmp.filePath(rel)));
        EXPECT_EQ(ChangeCaseOfNewPart(tmp.filePath(c.Dir), c.Mode, tmp.filePath("Dest")).toStdString(),
                  tmp.filePath(c.Expected).toStdString());
    }
}

} // namespace
