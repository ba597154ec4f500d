/*
 * Two pure decision chains over one state snapshot: the first test that matches wins, so the order
 * of the tests is the priority, and nothing is carried out here.
 */
#include "app/TrayClick.h"

TTrayAction TrayLeftClick(const TTrayClickState &S)
{
    if (S.Quiet)
        return TTrayAction::ToggleProgress;
    if (S.ProgressMinimized)
        return TTrayAction::RestoreApplication;
    if (S.Running)
        return TTrayAction::ProgressToFront;
    // A second click closes the panel only with background running on and nothing modal or in
    // progress.
    if (S.MainVisible && S.MainInFront) {
        if (!S.KeepInBackground || S.ModalOrProgressActive)
            return TTrayAction::ApplicationToFront;
        return TTrayAction::CloseToBackground;
    }
    if (S.MainVisible)
        return TTrayAction::ApplicationToFront;
    return S.PureBatch ? TTrayAction::None : TTrayAction::ShowInformation;
}

TTrayAction TrayRightClick(const TTrayClickState &S)
{
    if (S.Quiet)
        return TTrayAction::ToggleProgress;
    if (S.Running)
        return TTrayAction::ProgressToFront;
    if (S.WindowsVisible)
        return S.MessageOpen ? TTrayAction::ApplicationToFront : TTrayAction::AskResetWindows;
    return S.PureBatch ? TTrayAction::None : TTrayAction::PopupMenu;
}
