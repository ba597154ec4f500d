// The text viewer of task logs, error logs and other text files: a
// read-only text with a status line, jumps between the sections and the
// error lines of a log, search, font and code page, printing with its own
// page layout, deleting the file or a part of it, saving it as a zip
// archive, and reloading while a run still writes it. One viewer at a time.
#pragma once

#include "controls/VxForm.h"
#include "core/settings/BuConsts.h"

#include <QPoint>
#include <QStringList>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QPrinter;
class TFindPanel;
class TKqButton;
class TListSelectDialog;
class TSVGIconImageList;

enum TShowDlgType { stShow, stModal };

enum TShowDlgBtn { sbOpen, sbErase, sbPrint, sbSearch, sbSection, sbError, sbFont, sbCodepage, sbExport };
using TShowDlgButtons = unsigned;
constexpr TShowDlgButtons ShowButton(TShowDlgBtn Button)
{
    return 1u << Button;
}

// The text of raw file bytes without zero characters; CodePage > 0 decodes
// with that code page, else a byte order mark (UTF-8, UTF-16) decides and
// without one the system's encoding. CodePageFailed: the bytes are invalid
// in CodePage, and the system's encoding was used.
QString DecodeTextBytes(QByteArray Bytes, int CodePage, bool &CodePageFailed);

// One thing to print, positioned in 0.1 mm from the page's top left.
struct TPrintItem
{
    enum TKind { Title, PageNumber, FileLine, Rule, Line };
    int Page; // from 1
    int Y;
    TKind Kind;
    QString Text;
};

struct TPrintLayout
{
    int PageHeight = 2900; // 0.1 mm
    int PageWidth = 2000;
    QRect Margins; // left, top, right, bottom as x1, y1, x2, y2
    int LineHeight = 35;
    QString Title;
    QString FileLine; // "File: " and the shortened name
};

// The pages of Lines: lines too wide are broken after blanks, "\" or "}"
// (else between characters, at least one per piece) and continued with
// "* "; every page starts with the title and page number, the file line
// and a rule. TextWidth measures a text in 0.1 mm.
QList<TPrintItem> LayoutPrintLines(const QStringList &Lines, const TPrintLayout &Layout,
                                   const std::function<int(const QString &)> &TextWidth);

class TShowTextDialog : public TVxForm
{
    Q_OBJECT
public:
    explicit TShowTextDialog(QWidget *Parent = nullptr);
    ~TShowTextDialog() override;

    // Shows TextDatei (see ShowTextFileEx); a visible viewer only loads it
    // and comes to the front.
    void Execute(const QString &Title, const QString &TextDatei, const QString &PrevCap1, const QString &NextCap1,
                 const QString &SrchText1, const QString &PrevCap2, const QString &NextCap2,
                 const QString &SrchText2, const QString &Filter, QPoint APos, int Line, TShowDlgType DlgType,
                 TShowDlgButtons Buttons, int CodePage);
    // Shows the file again while the viewer is visible.
    void ReloadText();
    // Reads [View] from AIniName when that file exists; written back when
    // the viewer is destroyed.
    void LoadViewSettings(const QString &AIniName);
    // Loads FileName into the memo; false when it does not exist or is too
    // large.
    bool LoadText(const QString &FileName = QString());
    // Prints the lines (Selected: those of the selection, whole), after the
    // print dialog unless Silent. Printer: where to (tests); the
    // settings' printer otherwise.
    bool PrintLines(bool Silent, bool Selected, QPrinter *Printer = nullptr);
    // Searches SectText or ErrText from the selection; false when none
    // follows (the status line says so).
    bool GotoSection(bool Error, bool Down);

    void retranslate() override;

    TPrinterSettings PrinterSettings;
    QString ExportPath;
    QString TextName;

    QPlainTextEdit *Memo;
    QLabel *StatusLine; // line position
    QLabel *StatusNote; // navigation messages
    TKqButton *EndeBtn, *DeleteBtn, *PrintBtn, *OpenBtn, *SearchBtn, *UpdateBtn, *PrevErrBtn, *PrevSectBtn,
        *NextErrBtn, *NextSectBtn, *FontBtn, *EncBtn, *ExportBtn;

protected:
    void keyPressEvent(QKeyEvent *Event) override;
    void showEvent(QShowEvent *Event) override;
    void closeEvent(QCloseEvent *Event) override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    void ShowText(const QString &FileName = QString());
    void ShowStatus();
    void Search(bool Reverse);
    void DeleteText();
    void DeleteSelection(bool Utf8WithMark);
    void ExportZip();
    void OpenFile();
    void SelectFont();
    void SelectCodePage();
    void SaveViewSettings();
    void PlaceButtons(TShowDlgButtons Buttons);

    TSVGIconImageList *imlGlyphs;
    QWidget *pnTop;
    TFindPanel *FindPanel = nullptr;
    TListSelectDialog *CodePageSelect = nullptr;
    QStringList CodePageList;
    int LPos = 1;
    QString FIniName;
    QString FTitle;
    QString FFilter;
    QString SectText;
    QString ErrText;
    bool PosFromIni = false;
    TShowDlgType FDlgType = stModal;
    int FCodePage = 0;
    bool FCodePageChosen = false;
};

// The shared viewer: created when there is none; unless APos is (0, -1) it
// reads its view settings from the file of LoadPrinterSettings. A modal
// viewer is freed after closing, a non-modal one stays for the next call.
void ShowTextFileEx(const QString &Title, const QString &TextDatei, const QString &PrevCap1,
                    const QString &NextCap1, const QString &SrchText1, const QString &PrevCap2,
                    const QString &NextCap2, const QString &SrchText2, const QString &Filter, QPoint APos, int Line,
                    TShowDlgType DlgType, TShowDlgButtons Buttons, const TPrinterSettings &PrtSettings, int CodePage);
// Line -1 (the end) with AtEnd, else 1; no filter and no navigation.
void ShowTextFile(const QString &Title, const QString &TextDatei, QPoint APos, TShowDlgType DlgType,
                  TShowDlgButtons Buttons, const TPrinterSettings &PrtSettings, bool AtEnd, int CodePage);
// Prints a file without showing it (nothing when it is missing).
void PrintTextFile(const QString &FileName, const TPrinterSettings &PrtSettings, int CodePage);
// The shared viewer, nullptr when there is none.
TShowTextDialog *ShownTextViewer();
// The printer settings of section Section in IniName (defaults when the
// keys are missing); Settings unchanged when either name is empty. Both
// remember IniName for the viewer's own settings.
void InitPrinterSettings(TPrinterSettings &Settings);
void LoadPrinterSettings(const QString &IniName, const QString &Section, TPrinterSettings &Settings);
void SavePrinterSettings(const QString &IniName, const QString &Section, const TPrinterSettings &Settings);
