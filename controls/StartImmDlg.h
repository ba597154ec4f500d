// The question how a backup started at once from the tray menu shall end:
// just the backup, or the backup followed by standby or hibernation.
#pragma once

#include "controls/KqButtons.h"
#include "controls/SvgIcons.h"
#include "controls/VxForm.h"

#include <QPoint>
#include <QRect>

// Results besides mrOk (backup alone) and mrCancel.
constexpr int StartImmStandby = 6;
constexpr int StartImmHibernate = 7;

// The window's top-left corner: its bottom-right corner 20 pixels left of
// and above Pos, but at least 10 pixels inside the left and top edges of
// WorkArea (Margin and Inside: those distances, scaled).
QPoint StartImmPosition(QPoint Pos, QSize Size, const QRect &WorkArea, int Margin = 20, int Inside = 10);

class TStartImmDialog : public TVxForm
{
    Q_OBJECT
public:
    explicit TStartImmDialog(QWidget *Parent = nullptr);

    // Asks at Pos about the backup task TaskName; mrOk, StartImmStandby,
    // StartImmHibernate or mrCancel.
    int Execute(QPoint Pos, const QString &TaskName);
    // Places the window as Execute does (it has its size then).
    void Place(QPoint Pos);

    void retranslate() override;

    TKqButton *bbBackup;
    TKqButton *bbStandby;
    TKqButton *bbHibernate;
    TKqButton *bbCancel;
    TSVGIconImageList *imlGlyphs;

private:
    QString FTaskName;
};

int AskStartImmediate(QPoint Pos, const QString &TaskName);
