// A table of the character codes 0 to 255 to pick one from: 16 x 16 cells
// below a header row and beside a header column of hexadecimal digits.
#pragma once

#include "controls/KqButtons.h"
#include "controls/SvgIcons.h"
#include "controls/VxForm.h"

#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>

// The code in column Col and row Row (both from 1); -1 for a header cell.
int CharCodeOfCell(int Col, int Row);
// Column and row of Code (0 to 255).
QPoint CellOfCharCode(int Code);
// The code a "Hex value:" entry names: 0 to 0xFF; -1 for anything else.
int CharCodeOfHex(const QString &Text);
// The character Code stands for in the table's code page (Windows-1252);
// empty for the five codes it leaves unassigned, which would otherwise be
// invisible C1 controls.
QString CharOfCode(int Code);

class TCharTableDialog : public TVxForm
{
    Q_OBJECT
public:
    explicit TCharTableDialog(QWidget *Parent = nullptr);

    // At APos (see PlaceForm), the characters drawn in AFontName (the
    // dialog's font when empty). The chosen code; 0 when cancelled or when
    // the code stands for no character.
    int Execute(QPoint APos, const QString &AFontName);

    void retranslate() override;

    QTableWidget *CharGrid;
    QLabel *laValue;
    QLineEdit *leValue;
    TKqButton *OKBtn;
    TKqButton *CancelBtn;
    TSVGIconImageList *imlGlyphs;
    QString DefFontName;
    QString GridFontName;
};

int SelectCharFromTable(QPoint APos, const QString &AFontName);
