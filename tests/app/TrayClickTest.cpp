/*
 * Checks a table of tray states against the action expected from a left and a right click. Each
 * row takes a default state, sets the fields it needs and names both expected results, and one
 * loop runs both functions on that same state. Rows with several fields set also pin which field
 * wins: PureBatch alone gives no action, while PureBatch together with Running brings the progress
 * window to the front.
 */
#include "app/TrayClick.h"

#include <gtest/gtest.h>

namespace {

using A = TTrayAction;

TEST(TrayClickTest, LeftAndRightClicksFollowTheProgramsState)
{
    // One field changed from a hidden control panel of an interactive start.
    const struct
    {
        const char *Name;
        void (*Set)(TTrayClickState &);
        A Left, Right;
    } cases[] = {
        {"hidden", [](TTrayClickState &) {}, A::ShowInformation, A::PopupMenu},
        {"batch start", [](TTrayClickState &S) { S.PureBatch = true; }, A::None, A::None},
        {"quiet run", [](TTrayClickState &S) { S.Quiet = S.Running = S.MainVisible = S.WindowsVisible = true; },
         A::ToggleProgress, A::ToggleProgress},
        {"progress minimised", [](TTrayClickState &S) { S.ProgressMinimized = S.Running = true; },
         A::RestoreApplication, A::ProgressToFront},
        {"running", [](TTrayClickState &S) { S.Running = S.PureBatch = true; }, A::ProgressToFront,
         A::ProgressToFront},
        {"panel in front", [](TTrayClickState &S) { S.MainVisible = S.MainInFront = S.WindowsVisible = true; },
         A::ApplicationToFront, A::AskResetWindows},
        {"panel in front, keep running",
         [](TTrayClickState &S) { S.MainVisible = S.MainInFront = S.WindowsVisible = S.KeepInBackground = true; },
         A::CloseToBackground, A::AskResetWindows},
        {"keep running, modal form",
         [](TTrayClickState &S) {
             // The fields of the row above plus ModalOrProgressActive: the left click then no
             // longer closes to the background but brings the application to the front.
             S.MainVisible = S.MainInFront = S.WindowsVisible = S.KeepInBackground = S.ModalOrProgressActive = true;
         },
         A::ApplicationToFront, A::AskResetWindows},
        {"panel behind another program", [](TTrayClickState &S) { S.MainVisible = S.WindowsVisible = true; },
         A::ApplicationToFront, A::AskResetWindows},
        {"message open", [](TTrayClickState &S) { S.MainVisible = S.WindowsVisible = S.MessageOpen = true; },
         A::ApplicationToFront, A::ApplicationToFront},
        {"only the task window", [](TTrayClickState &S) { S.WindowsVisible = true; }, A::ShowInformation,
         A::AskResetWindows},
    };
    for (const auto &c : cases) {
        // A fresh state for each row, so that no field set by one row reaches the next.
        TTrayClickState S;
        c.Set(S);
        EXPECT_EQ(TrayLeftClick(S), c.Left) << c.Name;
        EXPECT_EQ(TrayRightClick(S), c.Right) << c.Name;
    }
}

} // namespace
