// The information window: a short text, optional status lines, a list of
// files on request and buttons to open the program or start a backup; the
// tray icons of the programs and other callers show it.
#pragma once

#include "controls/KqButtons.h"
#include "controls/ListSelectDialog.h"
#include "controls/SvgIcons.h"
#include "controls/VxForm.h"

#include <QLabel>
#include <QPoint>
#include <QStringList>

#include <functional>

// Results of the information window besides mrCancel ("Close").
constexpr int InfoResultOpen = 6;  // the caller's button (e.g. "Control Panel")
constexpr int InfoResultStart = 11; // "Start immediate backup"

// Fills the list of files the window shows on request.
using TGetFileList = std::function<void(QStringList &Files)>;

// Where the window goes: both coordinates of Pos negative centre it on the
// screen (Screen); otherwise its top-left corner, or with BottomRight its
// bottom-right corner, is at Pos, kept inside Screen.
QPoint InfoWindowPosition(QPoint Pos, bool BottomRight, QSize Size, const QRect &Screen);

class TShowInfoDialog : public TVxForm
{
    Q_OBJECT
public:
    explicit TShowInfoDialog(QWidget *Parent = nullptr);

    // Shows InfoText under Titel at Pos (see InfoWindowPosition);
    // ButtonText is the caption of btOpen, shown with ShowOpenButton;
    // ShowStat leaves room for two status lines (ShowStatus); without
    // GetFileList neither btShowList nor btStart is there. Returns mrCancel,
    // InfoResultOpen or InfoResultStart.
    int Execute(const QString &Titel, const QString &InfoText, const QString &ButtonText, QPoint Pos,
                bool BottomRight, bool ShowOpenButton, bool ShowStat, const TGetFileList &GetFileList);
    // Shows the two status lines.
    void ShowStatus(const QString &TimeStatus, const QString &FileStatus);

    void retranslate() override;

    int DefaultWidth;
    QLabel *imgInfo;
    QLabel *laInfo;
    QLabel *laStatus;
    QLabel *laFiles;
    TKqButton *btClose;
    TKqButton *btOpen;
    TKqButton *btShowList;
    TKqButton *btStart;
    TListSelectDialog *FileListDlg;
    TSVGIconImageList *imlGlyphs;
    TSVGIconImageList *imlStatus;

private:
    void ShowFileList();

    TGetFileList FGetFileList;
};

int ShowInfoDialog(const QString &Titel, const QString &InfoText, const QString &ButtonText, QPoint Pos,
                   bool BottomRight, bool ShowOpenButton, bool ShowStat, const TGetFileList &GetFileList = {});
