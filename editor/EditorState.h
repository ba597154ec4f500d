// What the task window keeps of itself in the program settings file: its
// layout in [MainWindow] (position, size, the shares of its two panes as
// per mille values "950‰") and the predefined type lists [Filter<n>].
// Reading corrects what is out of bounds; writing never fails the caller.
#pragma once

#include "core/settings/BuConsts.h"
#include "core/settings/IniFileUtils.h"
#include "core/settings/TimePeriod.h"
#include "engine/task/ExtensionList.h"

#include <QString>

#include <memory>
#include <vector>

// The stored layout of the task window.
struct TFormProps
{
    TFormPos FormPos;
    int CWidth = 0;  // right pane, per mille of the client width; 0 none stored
    int SHeight = 0; // selections pane, per mille of the page height; 0 none stored
    int ws = 0;      // window state: 0 normal, 1 minimised, 2 maximised
    bool UseDefault = true;
};

// Predefined type lists at most.
constexpr int MaxTypeLists = 100;

// A predefined type list: its name and the folder entry that holds the
// mode and the two type lists.
struct TTypeList
{
    QString Name;
    std::unique_ptr<TExtensionList> List;
};
using TTypeLists = std::vector<TTypeList>;

// The integer before "‰" in Value; 0 when there is no "‰" or no number.
int ReadPerMille(const QString &Value);
QString PerMilleText(int Value);
// Size of a pane that takes PerMille of Total, or DesignPerMille when that
// is below Total / LowDiv or above Total * HighNum / HighDiv (also when
// nothing was stored).
int PaneSize(int PerMille, int DesignPerMille, int Total, int LowDiv, int HighNum, int HighDiv);

// [MainWindow] into Props: sizes below 90 % of DefWidth, or below
// DefHeight, become the design size; CurWidth, CurHeight and MonitorDpi
// are the defaults of missing keys.
void ReadFormProps(const TMemIniFile &Ini, int DefWidth, int DefHeight, int CurWidth, int CurHeight, int MonitorDpi,
                   TFormProps &Props);
void WriteFormProps(TMemIniFile &Ini, const TFormProps &Props, int MonitorDpi);

// [Backup] FilterCount (at most MaxTypeLists) and [Filter<n>]: lists with
// an empty name are skipped; each list a folder entry of NewPeriod.
TTypeLists ReadTypeLists(const TMemIniFile &Ini, const TTimePeriod &NewPeriod);
// Erases [Filter0] .. [Filter99] and writes Lists (only the type list the
// mode uses).
void WriteTypeLists(TMemIniFile &Ini, const TTypeLists &Lists);
