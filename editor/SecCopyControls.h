// What the security-copy dialogs share: the group that chooses where
// copies go, and the buttons beside a suffix edit that append a
// placeholder ("%fdate%", "%bdate%", "%btime%") to the edit, focus it and
// put the caret at the end.
#pragma once

#include "controls/KqButtons.h"
#include "controls/SvgIcons.h"
#include "core/settings/BuConsts.h"

#include <QBoxLayout>
#include <functional>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

// "Leave in original directory" and the three folders, a row for the
// dialog's check boxes below them, and the folder prefix beside the
// read-only folder suffix.
struct TLocationControls
{
    QGroupBox *gbLocation;
    QRadioButton *rbOrg;
    QRadioButton *rbDir;
    QRadioButton *rbSepDir;
    QRadioButton *rbRoot;
    QHBoxLayout *Boxes;
    QLabel *laDir;
    QLineEdit *edPrefix;
    QLineEdit *edtDir;

    // Texts of the buttons, the prefix label and its text hint.
    void Retranslate() const;
    // The button of a stored mode: rbRoot also for the root folder per
    // date or drive, rbOrg for anything unknown.
    QRadioButton *Button(TSecDirMode Mode) const;
    // sdNone, sdSubDir, sdSepDir or sdRootDir by the checked button.
    TSecDirMode Checked() const;
    // The prefix fields only where copies go into a folder.
    void ShowDirFields() const;
};

// OnClick runs after a click on any of the four buttons.
TLocationControls NewLocationGroup(QWidget *Parent, const std::function<void()> &OnClick);

struct TSuffixButtons
{
    TKqButton *FileDate;
    TKqButton *BuDate;
    TKqButton *BuTime;
};

// Glyphs of the images the buttons show, in this order.
constexpr int sgFileDate = 0;
constexpr int sgHistory = 3;
inline const QStringList SuffixGlyphNames = {QStringLiteral("file-date"), QStringLiteral("bu-date"),
                                             QStringLiteral("bu-time"), QStringLiteral("history")};

// Names: the object names of the three buttons. Glyphs: the index of the
// "file-date" glyph in Images; the other two follow it.
TSuffixButtons AddSuffixButtons(QBoxLayout *Row, QWidget *Parent, TSVGIconImageList *Images, int Glyphs,
                                QLineEdit *Edit, const char *const (&Names)[3]);
// A small button with only a glyph that appends Text to Edit.
TKqButton *AddAppendButton(QBoxLayout *Row, QWidget *Parent, TSVGIconImageList *Images, int Glyph,
                           QLineEdit *Edit, const char *Name, const QString &Text);
// Their hints; ForDirs names the folder's time instead of the file's.
void SetSuffixButtonHints(const TSuffixButtons &Buttons, bool ForDirs);
