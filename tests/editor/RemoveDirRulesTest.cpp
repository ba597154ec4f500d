/*
 * Tests the decision which question is asked when a source folder is removed from a task, and
 * which backup folder goes with it. RemoveDirChoice gets all its facts as plain values, including
 * the paths after links are resolved, so the table needs neither folders nor a window. Each row
 * gives one set of facts, the expected question and the expected folder.
 */
#include "editor/RemoveDirRules.h"

#include "core/settings/BuConsts.h"

#include <gtest/gtest.h>

namespace {

using Q = TRemoveDirQuestion;

// Deletion is offered only where the backup folder belongs to this source alone. Names are
// compared whole: "/h/Data2" does not stand in the way of "/h/Data", but "/h" and "/h/sub" exclude
// each other in both directions. With FTP "Data" and "DATA" count as the same name, locally they
// do not.
TEST(RemoveDirRules, WhenDeletingTheBackupFolderIsOffered)
{
    struct TCase
    {
        const char *Name;
        // Filled by position, beginning with the destination mode, the switch for full (new) and
        // the one for FTP. A field added in the middle of the structure would shift the values of
        // every row.
        TRemoveDirFacts Facts;
        Q Expected;
        // Ends with a slash, or is empty for the plain question. Full path mode appends the whole
        // source path, "/b" and "/h/Data" giving "/b/h/Data/"; by root folder only the last name
        // is appended, giving "/b/Data/". A relative local destination still reports its folder,
        // though only to say that it was not found.
        const char *BackupDir;
    } cases[] = {
        {"full path", {DestModeFullPath, false, false, "/b", "", "/h/Data", {"/h/Data2"}, "/h/Data", ""},
         Q::OfferDeletion, "/b/h/Data/"},
        {"by root folder, prefix of another's name",
         {DestModeByRootDir, false, false, "/b", "", "/h/Data", {"/x/Data2"}, "", ""}, Q::OfferDeletion, "/b/Data/"},
        {"by root folder, same last name elsewhere",
         {DestModeByRootDir, false, false, "/b", "", "/h/Data", {"/x/Data"}, "", ""}, Q::Plain, ""},
        {"one folder, one source: the destination itself", {DestModeOneDir, false, false, "/b", "", "/h/Data", {}, "", ""},
         Q::Plain, ""},
        {"one folder, destination with a trailing slash",
         {DestModeOneDir, false, false, "/media/usb/", "", "/home/u/Docs/", {}, "", ""}, Q::Plain, ""},
        {"full path of the root source", {DestModeFullPath, false, false, "/b", "", "/", {}, "", ""}, Q::Plain, ""},
        {"by root folder of the root source", {DestModeByRootDir, false, false, "/b/", "", "/", {}, "", ""}, Q::Plain,
         ""},
        {"ftp, one folder, one source", {DestModeOneDir, false, true, "/b", "", "/h/Data", {}, "", ""}, Q::Plain, ""},
        {"ftp, relative one folder", {DestModeOneDir, false, true, "b", "", "/h/Data", {}, "", ""}, Q::Plain, ""},
        {"relative one folder", {DestModeOneDir, false, false, "b", "", "/h/Data", {}, "", ""}, Q::Plain, ""},
        {"one folder, two sources", {DestModeOneDir, false, false, "/b", "", "/h/Data", {"/h/x"}, "", ""}, Q::Plain,
         ""},
        {"another source's backup inside", {DestModeFullPath, false, false, "/b", "", "/h", {"/h/sub"}, "", ""},
         Q::Plain, ""},
        {"inside another source's backup", {DestModeFullPath, false, false, "/b", "", "/h/sub", {"/h"}, "", ""},
         Q::Plain, ""},
        {"zip", {DestModeZipAll, false, false, "/b", "", "/h/Data", {}, "", ""}, Q::Plain, ""},
        {"full (new)", {DestModeFullPath, true, false, "/b", "", "/h/Data", {}, "", ""}, Q::Plain, ""},
        {"source inside the destination", {DestModeFullPath, false, false, "/b", "", "/b/src", {}, "", ""}, Q::Plain,
         ""},
        {"backup folder is the source after links",
         {DestModeFullPath, false, false, "/b", "", "/h/Data", {}, "/real/Data", "/real/Data/x/"}, Q::Plain, ""},
        {"relative destination", {DestModeFullPath, false, false, "b", "", "/h/Data", {}, "", ""}, Q::DestNotFound,
         "b/h/Data/"},
        {"ftp, source path like the destination",
         {DestModeFullPath, false, true, "/b", "", "/b/src", {}, "", ""}, Q::OfferDeletion, "/b/b/src/"},
        {"ftp, login folder", {DestModeFullPath, false, true, "", "", "/h/Data", {}, "", ""}, Q::OfferDeletion,
         "h/Data/"},
        {"ftp, login folder as the one folder", {DestModeOneDir, false, true, "", "", "/h/Data", {}, "", ""},
         Q::Plain, ""},
        {"ftp, relative destination", {DestModeByRootDir, false, true, "b", "", "/h/Data", {}, "", ""},
         Q::OfferDeletion, "b/Data/"},
        {"ftp, same last name in another case",
         {DestModeByRootDir, false, true, "/b", "", "/h/Data", {"/x/DATA"}, "", ""}, Q::Plain, ""},
        {"local, same last name in another case",
         {DestModeByRootDir, false, false, "/b", "", "/h/Data", {"/x/DATA"}, "", ""}, Q::OfferDeletion, "/b/Data/"},
    };
    for (const TCase &c : cases) {
        const TRemoveDirChoice choice = RemoveDirChoice(c.Facts);
        // Both checks go on after a failure, so one run reports all wrong rows, each by its name.
        EXPECT_EQ(choice.Question, c.Expected) << c.Name;
        EXPECT_EQ(choice.BackupDir, QString::fromUtf8(c.BackupDir)) << c.Name;
    }
}

} // namespace
