// What a click on the tray icon does, decided from the program's state.
#pragma once

struct TTrayClickState
{
    bool Quiet = false;             // a quiet run shows no progress window of its own
    bool ProgressMinimized = false; // the progress window is minimised
    bool Running = false;           // a run or a shutdown-type end is in progress
    bool MainVisible = false;
    bool MainInFront = false;       // the control panel is the active window
    bool KeepInBackground = false;  // "Keep running in background"
    bool ModalOrProgressActive = false;
    bool PureBatch = false;         // a batch start that is no end start
    bool WindowsVisible = false;    // control panel, task window, restore or cleanup dialog
    bool MessageOpen = false;       // a message box is shown
};

enum class TTrayAction {
    None,
    ToggleProgress,
    RestoreApplication,
    ProgressToFront,
    ApplicationToFront,
    CloseToBackground,
    ShowInformation,
    AskResetWindows,
    PopupMenu,
};

TTrayAction TrayLeftClick(const TTrayClickState &S);
TTrayAction TrayRightClick(const TTrayClickState &S);
