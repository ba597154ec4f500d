/*
 * Checks ChooseFolder against whichever chooser is installed: first the headless one found in
 * place at the start, then a scripted one put in with SetFolderChooser. The path argument carries
 * the start folder in and the result out, and it must keep its value unless the chooser accepts
 * with a non-empty folder.
 */
#include "core/seams/FolderChoice.h"

#include <gtest/gtest.h>

namespace {

// Chooses a fixed folder (or nothing) and keeps where it started.
class TScriptedChooser : public TFolderChooser
{
public:
    bool ChooseFolder(const QString &Title, const QString &HomeDir, QString &Dir) override
    {
        // Dir still holds the start folder here, so the question must be saved before the next
        // line overwrites it.
        Asked = Title + '|' + HomeDir + '|' + Dir;
        // Written even when Answer is false, so the "cancelled" row proves that "/ignored/" never
        // reaches the caller.
        Dir = Chosen;
        return Answer;
    }
    QString Chosen;
    bool Answer = true;
    QString Asked;
};

TEST(FolderChoice, TheHeadlessChooserChoosesNothingAndKeepsTheQuestion)
{
    auto *headless = dynamic_cast<THeadlessFolderChooser *>(GetFolderChooser());
    ASSERT_NE(headless, nullptr);
    headless->ClearRecords();
    QString dir = "/tmp/start/";
    EXPECT_FALSE(ChooseFolder("Copy to", "/home/docs", dir));
    EXPECT_EQ(dir, "/tmp/start/");
    ASSERT_EQ(headless->Records().size(), 1);
    EXPECT_EQ(headless->Records().first().Title, "Copy to");
    EXPECT_EQ(headless->Records().first().StartDir, "/tmp/start/");
}

TEST(FolderChoice, AnInstalledChooserDecides)
{
    TScriptedChooser chooser;
    SetFolderChooser(&chooser);
    struct TCase
    {
        const char *Name;
        bool Answer;
        QString Chosen, Result;
        bool Chose;
    };
    const TCase Cases[] = {
        {"a folder", true, "/saved/", "/saved/", true},
        {"cancelled", false, "/ignored/", "/start/", false},
        {"OK without a folder", true, "", "/start/", false},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        chooser.Answer = C.Answer;
        chooser.Chosen = C.Chosen;
        QString dir = "/start/";
        EXPECT_EQ(ChooseFolder("Title", "/home", dir), C.Chose);
        EXPECT_EQ(dir, C.Result);
        EXPECT_EQ(chooser.Asked, "Title|/home|/start/");
    }
    // The chooser is a local, so it must be uninstalled before it goes out of scope.
    SetFolderChooser(nullptr);
    EXPECT_NE(GetFolderChooser(), &chooser);
}

} // namespace
