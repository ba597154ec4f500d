// The choice of a folder by the user. Engine code asks only through
// ChooseFolder; it goes to the installed TFolderChooser (the folder chooser
// under the GUI, THeadlessFolderChooser otherwise).
#pragma once

#include "core/seams/HeadlessLog.h"

#include <QString>

class TFolderChooser
{
public:
    virtual ~TFolderChooser() = default;

    // Title: the window's title; HomeDir: the folder of its home button;
    // Dir: the folder it starts in, and on true the chosen folder (with a
    // trailing "/"). False when nothing was chosen.
    virtual bool ChooseFolder(const QString &Title, const QString &HomeDir, QString &Dir) = 0;
};

// What the headless chooser was asked.
struct TFolderChoiceRecord
{
    QString Title;
    QString StartDir;
};

// For runs without anybody to answer: chooses nothing and keeps what it
// was asked. Thread-safe.
class THeadlessFolderChooser : public TFolderChooser, public THeadlessLog<TFolderChoiceRecord>
{
public:
    bool ChooseFolder(const QString &Title, const QString &HomeDir, QString &Dir) override;
};

// Installs the chooser; nullptr restores the headless one. The caller keeps
// ownership.
void SetFolderChooser(TFolderChooser *Chooser);
TFolderChooser *GetFolderChooser();

// Dir changes only when a folder was chosen (true).
bool ChooseFolder(const QString &Title, const QString &HomeDir, QString &Dir);
