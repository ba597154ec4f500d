/*
 * Lets the user pick one single-byte character code, either by clicking a 16 by 16 grid or by
 * typing its hex value. A few free functions convert between grid cell, code, hex text and shown
 * character, and the dialog's handlers use them to keep grid and edit field in step. The grid's
 * current cell holds the choice: typing moves that cell, and the result is read from it, not from
 * the text. A result of 0 stands for cancelled or nothing usable chosen.
 */
#include "controls/CharTableDialog.h"

#include "controls/ImageLoader.h"
#include "controls/WinUtils.h"
#include "core/text/AnsiStrings.h"
#include "core/seams/MsgDialogs.h"

#include <QApplication>
#include <QHeaderView>

namespace {

// Indices into imlGlyphs, in the order of the icon names given to its constructor.
enum { glOk, glCancel };

constexpr int Side = 16;
constexpr int CellSize = 20;
constexpr int CharPoints = 8;

QString HexDigits(int Value)
{
    return QStringLiteral("%1").arg(Value, 2, 16, QLatin1Char('0')).toUpper();
}

} // namespace

// Row 0 and column 0 are headers, so cells count from 1: column 2, row 5 gives 4 * 16 + 1 = 65
// (0x41). Headers, and the -1 a table reports without a current cell, give -1.
int CharCodeOfCell(int Col, int Row)
{
    if (Col < 1 || Row < 1 || Col > Side || Row > Side)
        return -1;
    return (Row - 1) * Side + (Col - 1);
}

// The inverse of CharCodeOfCell, with x as column and y as row. Code is not checked here, so
// callers must pass 0 to 255.
QPoint CellOfCharCode(int Code)
{
    return QPoint(Code % Side + 1, Code / Side + 1);
}

int CharCodeOfHex(const QString &Text)
{
    bool ok = false;
    const int code = Text.trimmed().toInt(&ok, 16);
    // The minus sign needs its own test because "-0" parses to 0 and would pass the range check.
    return ok && !Text.trimmed().startsWith(QLatin1Char('-')) && code >= 0 && code <= 0xFF ? code : -1;
}

QString CharOfCode(int Code)
{
    if (Code < 0 || Code > 0xFF)
        return QString();
    const QString text = AnsiToString(QByteArray(1, char(Code)));
    const char16_t unit = text.isEmpty() ? 0 : text.at(0).unicode();
    // Tests the converted character, not Code: a byte from 0x80 to 0x9F is dropped only if it
    // converts to a control character in that range.
    return unit >= 0x80 && unit <= 0x9F ? QString() : text;
}

TCharTableDialog::TCharTableDialog(QWidget *Parent) : TVxForm(Parent)
{
    setObjectName(QStringLiteral("CharTableDialog"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    SetHintKey(true);
    imlGlyphs = new TSVGIconImageList({QStringLiteral("ok"), QStringLiteral("cancel")}, 24, this);
    LoadGroupSvgIcons(QStringLiteral("dialogs"), {imlGlyphs});

    CharGrid = new QTableWidget(Side + 1, Side + 1, this);
    CharGrid->setObjectName(QStringLiteral("CharGrid"));
    CharGrid->horizontalHeader()->hide();
    CharGrid->verticalHeader()->hide();
    CharGrid->horizontalHeader()->setMinimumSectionSize(CellSize);
    CharGrid->verticalHeader()->setMinimumSectionSize(CellSize);
    CharGrid->horizontalHeader()->setDefaultSectionSize(CellSize);
    CharGrid->verticalHeader()->setDefaultSectionSize(CellSize);
    CharGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    CharGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    // Two digits fill a 20 px cell; the item margins would elide them.
    CharGrid->setTextElideMode(Qt::ElideNone);
    DefFontName = CharGrid->font().family();
    QFont header = CharGrid->font();
    header.setPointSize(CharPoints);
    // Pass i fills the headers of column i and row i, then the cells of row i.
    for (int i = 1; i <= Side; ++i) {
        for (auto [row, col] : {std::pair{0, i}, std::pair{i, 0}}) {
            auto *item = new QTableWidgetItem(HexDigits((row == 0 ? col : row) - 1));
            item->setFlags(Qt::ItemIsEnabled);
            item->setFont(header);
            item->setTextAlignment(Qt::AlignCenter);
            item->setBackground(palette().button());
            CharGrid->setItem(row, col, item);
        }
        for (int col = 1; col <= Side; ++col) {
            const int code = CharCodeOfCell(col, i);
            const QString shown = code < 0x20 ? QString() : CharOfCode(code);
            auto *item = new QTableWidgetItem(shown);
            item->setTextAlignment(Qt::AlignCenter);
            // Codes below 0x20 are blank too but stay selectable.
            if (code >= 0x20 && shown.isEmpty())
                item->setFlags(Qt::ItemIsEnabled); // nothing to choose
            CharGrid->setItem(i, col, item);
        }
    }
    auto *corner = new QTableWidgetItem();
    corner->setFlags(Qt::NoItemFlags);
    CharGrid->setItem(0, 0, corner);
    CharGrid->setGeometry(8, 8, (Side + 1) * CellSize + 4, (Side + 1) * CellSize + 4);
    connect(CharGrid, &QTableWidget::cellDoubleClicked, this, [this](int Row, int Col) {
        if (CharCodeOfCell(Col, Row) >= 0)
            done(mrOk);
    });
    connect(CharGrid, &QTableWidget::currentCellChanged, this, [this](int Row, int Col) {
        const int code = CharCodeOfCell(Col, Row);
        // Typing "4" makes cell 4 current and so leads back here; comparing codes, not texts,
        // keeps the field from turning into "04" before the second digit is typed.
        if (code >= 0 && CharCodeOfHex(leValue->text()) != code)
            leValue->setText(HexDigits(code));
    });

    const int right = CharGrid->x() + CharGrid->width() + 10;
    laValue = new QLabel(this);
    laValue->setGeometry(right, 8, 100, 18);
    leValue = new QLineEdit(this);
    leValue->setObjectName(QStringLiteral("leValue"));
    leValue->setGeometry(right, 28, 100, 26);
    leValue->setMaxLength(4);
    laValue->setBuddy(leValue);
    // textEdited fires for user input only, so the setText in the grid's handler does not come
    // back here.
    connect(leValue, &QLineEdit::textEdited, this, [this](const QString &Text) {
        const int code = CharCodeOfHex(Text);
        if (code < 0)
            return; // no cell has it
        const QPoint cell = CellOfCharCode(code);
        CharGrid->setCurrentCell(cell.y(), cell.x());
    });
    OKBtn = NewDialogButton(this, "OKBtn", imlGlyphs, glOk, mrOk);
    OKBtn->setDefault(true);
    // 74 is two button heights of 32 and a gap of 10.
    OKBtn->setGeometry(right, CharGrid->y() + CharGrid->height() - 74, 100, 32);
    CancelBtn = NewDialogButton(this, "CancelBtn", imlGlyphs, glCancel, mrCancel);
    CancelBtn->SetCancel(true);
    CancelBtn->setGeometry(right, CharGrid->y() + CharGrid->height() - 32, 100, 32);
    resize(right + 110, CharGrid->height() + 16);
    retranslate();
}

void TCharTableDialog::retranslate()
{
    setWindowTitle(TrDlg("Character table"));
    laValue->setText(TrDlg("Hex value:"));
    OKBtn->setText(TrDlg("Select"));
    CancelBtn->setText(TrDlg("Cancel"));
}

int TCharTableDialog::Execute(QPoint APos, const QString &AFontName)
{
    GridFontName = AFontName.isEmpty() ? DefFontName : AFontName;
    QFont chars(GridFontName);
    chars.setPointSize(CharPoints);
    for (int row = 1; row <= Side; ++row)
        for (int col = 1; col <= Side; ++col)
            CharGrid->item(row, col)->setFont(chars);
    PlaceForm(this, APos);
    CharGrid->setFocus();
    if (exec() != mrOk)
        return 0;
    const int code = CharCodeOfCell(CharGrid->currentColumn(), CharGrid->currentRow());
    // Checked again because a cell that cannot be selected can still become current through the
    // hex field.
    return code < 0 || CharOfCode(code).isEmpty() ? 0 : code;
}

int SelectCharFromTable(QPoint APos, const QString &AFontName)
{
    TCharTableDialog form(QApplication::activeWindow());
    return form.Execute(APos, AFontName);
}
