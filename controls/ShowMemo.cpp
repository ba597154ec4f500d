/*
 * Shows a text file in a read-only window with searching, printing, deleting and zip export, and
 * keeps view and printer settings in ini files. ShowTextFileEx creates the shared Viewer on
 * demand, and Execute only prepares and shows it; the text is loaded by showEvent, through
 * ShowText, LoadText and DecodeTextBytes. For printing, LayoutPrintLines turns the text into
 * positioned items, which PrintLines then paints. LoadPrinterSettings and SavePrinterSettings also
 * note the ini file from which the next new viewer reads its view, so one of them has to run
 * before that viewer is created.
 */
#include "controls/ShowMemo.h"

#include "controls/ImageLoader.h"
#include "controls/KqButtons.h"
#include "controls/ListSelectDialog.h"
#include "controls/SvgIcons.h"
#include "controls/WinUtils.h"
#include "core/fs/FileUtils.h"
#include "core/fs/HandleStream.h"
#include "core/fs/PathUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/settings/IniFileUtils.h"
#include "core/sys/InitProg.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/Translate.h"
#include "core/transfer/ZipWrite.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStringDecoder>
#include <QTextBlock>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// 2 GiB, the size from which LoadText refuses a file; the cast is needed because the shifted value
// does not fit an int.
constexpr qint64 MaxTextSize = qint64(2) << 30;
constexpr int ZipBufferSize = 512 << 10;
constexpr int LineGap = 3;   // 0.1 mm between printed lines
constexpr int RuleGap = 20;  // 0.1 mm below the header's rule
// A point is 1/72 inch or about 0.353 mm, so a font of 10 points gives 35 units after rounding.
constexpr double PointToTenthMm = 3.53;
// Characters, including the translated word in front of the path.
constexpr int FileLineLength = 80;
const char *const ViewSection = "View";

// Becomes null by itself when the dialog is destroyed, for instance along with its parent form, so
// testing it is enough before use.
QPointer<TShowTextDialog> Viewer;
// Set by LoadPrinterSettings and SavePrinterSettings, read when ShowTextFileEx creates a viewer.
QString ViewIniName;

// Indices into imlGlyphs; the order must match that of the icon names in the constructor of
// TShowTextDialog.
enum TGlyph { glClose, glOpen, glPrinter, glDelete, glView, glRefresh, glPrevSect, glNextSect, glPrevError,
              glNextError, glFont, glCodepage, glSaveZip };

// The lines of the text: a line break at its end ends the last line and
// starts none.
int LineCount(const QPlainTextEdit *Memo)
{
    // "a", "b" and a final line break make three blocks, the last one empty, and so two lines. An
    // empty text has one empty block and gives 0.
    const int blocks = Memo->blockCount();
    return blocks > 0 && Memo->document()->lastBlock().text().isEmpty() ? blocks - 1 : blocks;
}

// The line and count of the status line: the lines the text holds (an
// empty text one), the caret's at most the last of them.
QString LinePosition(const QPlainTextEdit *Memo)
{
    const int count = std::max(LineCount(Memo), 1);
    const int line = std::min(Memo->textCursor().blockNumber() + 1, count);
    return SafeFormat(TrDlg(" Line: %u of %u"), {unsigned(line), unsigned(count)});
}

} // namespace

// The search of the viewer: text, direction, case and whole words.
class TFindPanel : public QDialog
{
public:
    // The panel only holds the input: the viewer connects FindNext and reads the other widgets in
    // its Search. As FindNext is the default button, Enter in the text field starts the search
    // too.
    explicit TFindPanel(QWidget *Parent) : QDialog(Parent)
    {
        setObjectName(QStringLiteral("FindDialog"));
        auto *Layout = new QVBoxLayout(this);
        Text = new QLineEdit(this);
        Layout->addWidget(Text);
        MatchCase = new QCheckBox(this);
        WholeWord = new QCheckBox(this);
        Up = new QRadioButton(this);
        Down = new QRadioButton(this);
        Down->setChecked(true);
        for (QWidget *W : {static_cast<QWidget *>(MatchCase), static_cast<QWidget *>(WholeWord),
                           static_cast<QWidget *>(Up), static_cast<QWidget *>(Down)})
            Layout->addWidget(W);
        FindNext = new QPushButton(this);
        FindNext->setDefault(true);
        Layout->addWidget(FindNext);
        Retranslate();
    }
    void Retranslate()
    {
        setWindowTitle(TrDlg("Search"));
        MatchCase->setText(TrDlg("Match case"));
        WholeWord->setText(TrDlg("Whole words only"));
        Up->setText(TrDlg("Up"));
        Down->setText(TrDlg("Down"));
        FindNext->setText(TrDlg("Find next"));
    }

    QLineEdit *Text;
    QCheckBox *MatchCase, *WholeWord;
    QRadioButton *Up, *Down;
    QPushButton *FindNext;
};

// A code page above 0 is used as given; otherwise a byte order mark decides between UTF-16 and
// UTF-8, and without one the system's 8-bit encoding is taken. If the given code page cannot be
// used, CodePageFailed is set and the text still comes back, decoded with the system's encoding.
// Bytes is a copy, so removing zeros leaves the caller's data alone.
QString DecodeTextBytes(QByteArray Bytes, int CodePage, bool &CodePageFailed)
{
    CodePageFailed = false;
    const auto DropZeros = [](QByteArray &B) { B.removeIf([](char C) { return C == 0; }); };
    if (CodePage > 0) {
        DropZeros(Bytes);
        QString Text;
        if (DecodeCodePage(CodePage, Bytes, Text))
            return Text;
        CodePageFailed = true;
        return QString::fromLocal8Bit(Bytes);
    }
    // UTF-16 is decoded before the zero characters go: its zero bytes are
    // half of every Latin character.
    if (Bytes.startsWith("\xFF\xFE") || Bytes.startsWith("\xFE\xFF")) {
        // The mark gives the byte order and is cut off: FF FE 41 00 is little endian and gives
        // "A", as does FE FF 00 41 in big endian.
        QStringDecoder Decoder(Bytes.at(0) == '\xFF' ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
        QString Text = Decoder.decode(Bytes.mid(2));
        Text.remove(QChar(0));
        return Text;
    }
    // From here on the text has one byte or a UTF-8 sequence per character, so zero bytes carry no
    // text and can go before decoding.
    DropZeros(Bytes);
    if (Bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(Bytes.mid(3));
    return QString::fromLocal8Bit(Bytes);
}

// Splits the lines into pages and rows without touching a printer: the width of a text comes from
// the callback, in the same 0.1 mm units as the layout. Items come out in page order, each page
// starting with its header. With a page height of 2900, margins of 150 and a line height of 35,
// the header takes 150 to 246 and rows follow every 38 units while they start above 2750, which
// makes 66 rows a page. No lines give no items.
QList<TPrintItem> LayoutPrintLines(const QStringList &Lines, const TPrintLayout &Layout,
                                   const std::function<int(const QString &)> &TextWidth)
{
    QList<TPrintItem> Items;
    const int Left = Layout.Margins.left();
    const int Top = Layout.Margins.top();
    const int Lower = Layout.PageHeight - Layout.Margins.bottom();
    const int Right = Layout.PageWidth - Layout.Margins.right();
    const int Step = Layout.LineHeight + LineGap;
    int Page = 1;
    int Y = Top;
    // The prefix and the trailing break character count towards the width, as the callers pass
    // them along.
    const auto Fits = [&](const QString &Text) { return TextWidth(Text) < Right - Left; };
    // Has to run before a row is placed. Y equal to Top means that the page has no header yet; the
    // header moves Y on, so further calls on the same page add nothing.
    const auto PageCheck = [&] {
        if (Y >= Lower) {
            Y = Top;
            ++Page;
        }
        if (Y == Top) {
            // Title and page number share one row, which is why Y moves on only after both.
            // PrintLines relies on this order of the header items for its fonts.
            Items.append({Page, Y, TPrintItem::Title, Layout.Title});
            Items.append({Page, Y, TPrintItem::PageNumber, SafeFormat(TrDlg("Page: %u"), {unsigned(Page)})});
            Y += Step;
            Items.append({Page, Y, TPrintItem::FileLine, Layout.FileLine});
            Y += Step;
            Items.append({Page, Y, TPrintItem::Rule, QString()});
            Y += RuleGap;
        }
    };
    for (const QString &Line : Lines) {
        QString Prefix;
        QString Rest = Line;
        PageCheck();
        // Each round cuts off one piece that fits the row. With one unit per character and room
        // for less than 10, "alpha beta gamma" becomes "alpha ", "* beta " and "* gamma".
        while (!Rest.isEmpty() && !Fits(Prefix + Rest)) {
            QString Piece;
            // Collects as many whole segments as fit. Each ends with the nearest break character,
            // which stays at the end of the piece.
            for (;;) {
                qsizetype Break = -1;
                for (const QChar C : {QLatin1Char(' '), QLatin1Char('\\'), QLatin1Char('}')}) {
                    const qsizetype At = Rest.indexOf(C);
                    if (At >= 0 && (Break < 0 || At < Break))
                        Break = At;
                }
                if (Break < 0 || !Fits(Prefix + Piece + Rest.left(Break + 1)))
                    break;
                Piece += Rest.left(Break + 1);
                Rest.remove(0, Break + 1);
            }
            // No break point fits: as many single characters as fit.
            if (Piece.isEmpty())
                while (!Rest.isEmpty() && Fits(Prefix + Piece + Rest.at(0))) {
                    Piece += Rest.at(0);
                    Rest.remove(0, 1);
                }
            // Margins without room for one character: one per piece anyway,
            // so the line ends.
            if (Piece.isEmpty()) {
                Piece = Rest.left(1);
                Rest.remove(0, 1);
            }
            Items.append({Page, Y, TPrintItem::Line, Prefix + Piece});
            // Marks the rows that continue a line; it also tells the code after the loop that at
            // least one piece was written.
            Prefix = QStringLiteral("* ");
            Y += Step;
            // The remainder may already belong on a new page.
            PageCheck();
        }
        // A line used up by its pieces leaves no empty continuation.
        if (!Rest.isEmpty() || Prefix.isEmpty()) {
            // An empty line of the text still has an empty prefix and so gets its own blank row.
            Items.append({Page, Y, TPrintItem::Line, Prefix + Rest});
            Y += Step;
        }
    }
    return Items;
}

// ---- TShowTextDialog --------------------------------------------------------

TShowTextDialog::TShowTextDialog(QWidget *Parent) : TVxForm(Parent)
{
    setObjectName(QStringLiteral("ShowTextDialog"));
    setSizeGripEnabled(true);
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    SetHintKey(true);
    // The size for a first use; LoadViewSettings replaces it with a stored one.
    resize(973, 512);
    imlGlyphs = new TSVGIconImageList({QStringLiteral("close"), QStringLiteral("doc-open"), QStringLiteral("printer"),
                                       QStringLiteral("doc-delete"), QStringLiteral("doc-view"),
                                       QStringLiteral("refresh"), QStringLiteral("goto-prev-sect"),
                                       QStringLiteral("goto-next-sect"), QStringLiteral("goto-prev-error"),
                                       QStringLiteral("goto-next-error"), QStringLiteral("font"),
                                       QStringLiteral("codepage"), QStringLiteral("doc-save-zip")},
                                      32, this);
    LoadGroupSvgIcons(QStringLiteral("dialogs"), {imlGlyphs});

    auto *Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(0, 0, 0, 0);
    pnTop = new QWidget(this);
    pnTop->setObjectName(QStringLiteral("pnTop"));
    Layout->addWidget(pnTop);
    // Left to right from the left edge, overlapping by a pixel; Close on the
    // right. Hidden buttons take no room.
    auto *Bar = new QHBoxLayout(pnTop);
    Bar->setContentsMargins(2, 2, 2, 2);
    Bar->setSpacing(-1);
    // Buttons appear in the order of the calls below. Without autoDefault, pressing Enter
    // elsewhere in the dialog does not trigger one of them.
    const auto Button = [this, Bar](const char *Name, int Glyph) {
        auto *B = new TKqButton(pnTop);
        B->setObjectName(QString::fromLatin1(Name));
        B->SetImages(imlGlyphs);
        B->SetImageIndex(Glyph);
        B->SetLayout(blGlyphLeft);
        B->setAutoDefault(false);
        B->setFocusPolicy(Qt::TabFocus);
        Bar->addWidget(B);
        return B;
    };
    OpenBtn = Button("OpenBtn", glOpen);
    ExportBtn = Button("ExportBtn", glSaveZip);
    UpdateBtn = Button("UpdateBtn", glRefresh);
    FontBtn = Button("FontBtn", glFont);
    EncBtn = Button("EncBtn", glCodepage);
    PrintBtn = Button("PrintBtn", glPrinter);
    DeleteBtn = Button("DeleteBtn", glDelete);
    SearchBtn = Button("SearchBtn", glView);
    PrevSectBtn = Button("PrevSectBtn", glPrevSect);
    NextSectBtn = Button("NextSectBtn", glNextSect);
    PrevErrBtn = Button("PrevErrBtn", glPrevError);
    NextErrBtn = Button("NextErrBtn", glNextError);
    Bar->addStretch(1);
    EndeBtn = Button("EndeBtn", glClose);
    EndeBtn->SetCancel(true);

    Memo = new QPlainTextEdit(this);
    Memo->setObjectName(QStringLiteral("Memo"));
    Memo->setReadOnly(true);
    Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Has to follow setReadOnly, which resets these flags. Selection by keyboard gives the
    // read-only text a caret to move, which the status line and the searches start from.
    Memo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    Memo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Key events arrive at the editor itself, mouse events at its viewport, so eventFilter has to
    // watch both.
    Memo->installEventFilter(this);
    Memo->viewport()->installEventFilter(this);
    Layout->addWidget(Memo, 1);
    auto *Status = new QWidget(this);
    auto *StatusLayout = new QHBoxLayout(Status);
    StatusLayout->setContentsMargins(4, 2, 4, 2);
    StatusLine = new QLabel(Status);
    StatusLine->setMinimumWidth(200);
    StatusNote = new QLabel(Status);
    StatusLayout->addWidget(StatusLine);
    StatusLayout->addWidget(StatusNote, 1);
    Layout->addWidget(Status);

    connect(Memo, &QPlainTextEdit::cursorPositionChanged, this, &TShowTextDialog::ShowStatus);
    connect(OpenBtn, &QAbstractButton::clicked, this, &TShowTextDialog::OpenFile);
    // A lambda, because clicked passes a bool while ShowText takes a file name; left empty, the
    // name means the current file.
    connect(UpdateBtn, &QAbstractButton::clicked, this, [this] { ShowText(); });
    connect(FontBtn, &QAbstractButton::clicked, this, &TShowTextDialog::SelectFont);
    connect(EncBtn, &QAbstractButton::clicked, this, &TShowTextDialog::SelectCodePage);
    // Shown without blocking, so the text can be used while the panel is open.
    connect(SearchBtn, &QAbstractButton::clicked, this, [this] {
        FindPanel->move(SearchBtn->mapToGlobal(QPoint(SearchBtn->width(), 0)));
        FindPanel->show();
        FindPanel->raise();
    });
    connect(PrintBtn, &QAbstractButton::clicked, this, [this] {
        const bool Selected = Memo->textCursor().hasSelection() && AskConfirmation(TrDlg("Print selected lines?"));
        PrintLines(false, Selected);
        Memo->setFocus();
    });
    connect(DeleteBtn, &QAbstractButton::clicked, this, &TShowTextDialog::DeleteText);
    connect(ExportBtn, &QAbstractButton::clicked, this, &TShowTextDialog::ExportZip);
    connect(PrevSectBtn, &QAbstractButton::clicked, this, [this] { GotoSection(false, false); });
    connect(NextSectBtn, &QAbstractButton::clicked, this, [this] { GotoSection(false, true); });
    connect(PrevErrBtn, &QAbstractButton::clicked, this, [this] { GotoSection(true, false); });
    connect(NextErrBtn, &QAbstractButton::clicked, this, [this] { GotoSection(true, true); });
    // A modal window has to end with done, which gives exec its result.
    connect(EndeBtn, &QAbstractButton::clicked, this, [this] {
        if (FDlgType == stShow)
            close();
        else
            done(mrCancel);
    });

    FindPanel = new TFindPanel(this);
    connect(FindPanel->FindNext, &QPushButton::clicked, this, [this] { Search(false); });
    CodePageSelect = new TListSelectDialog(this);
    InitPrinterSettings(PrinterSettings);
    ExportPath = GetMyDocumentsDir();
    // Comes last, as it needs the buttons and FindPanel.
    retranslate();
}

// The view is stored here, while Memo still exists: child widgets are destroyed only after this
// body.
TShowTextDialog::~TShowTextDialog()
{
    SaveViewSettings();
}

// The hints of the section and error buttons are missing here because Execute takes them from its
// caller.
void TShowTextDialog::retranslate()
{
    EndeBtn->setText(TrDlg("Close"));
    DeleteBtn->setText(TrDlg("&Delete"));
    PrintBtn->setText(TrDlg("&Print"));
    OpenBtn->setText(TrDlg("&Open"));
    SearchBtn->setText(TrDlg("&Search"));
    UpdateBtn->setToolTip(TrDlg("Update"));
    FontBtn->setToolTip(TrDlg("Select font"));
    EncBtn->setToolTip(TrDlg("Select codepage"));
    ExportBtn->setToolTip(TrDlg("Save as zip"));
    FindPanel->Retranslate();
}

// Buttons is a bit mask. The bit of sbOpen governs both OpenBtn and UpdateBtn, and sbSection and
// sbError each govern a pair. EndeBtn is not in the table and so stays visible.
void TShowTextDialog::PlaceButtons(TShowDlgButtons Buttons)
{
    const auto Has = [Buttons](TShowDlgBtn B) { return (Buttons & ShowButton(B)) != 0; };
    const std::pair<TKqButton *, bool> Slots[] = {
        {OpenBtn, Has(sbOpen)},        {ExportBtn, Has(sbExport)},   {UpdateBtn, Has(sbOpen)},
        {FontBtn, Has(sbFont)},        {EncBtn, Has(sbCodepage)},    {PrintBtn, Has(sbPrint)},
        {DeleteBtn, Has(sbErase)},     {SearchBtn, Has(sbSearch)},   {PrevSectBtn, Has(sbSection)},
        {NextSectBtn, Has(sbSection)}, {PrevErrBtn, Has(sbError)},   {NextErrBtn, Has(sbError)},
    };
    for (const auto &[Button, Shown] : Slots)
        Button->setVisible(Shown);
}

// Stores what the later steps need and shows the window; the text itself is loaded by showEvent.
// In modal mode it returns after the window has closed, otherwise at once.
void TShowTextDialog::Execute(const QString &Title, const QString &TextDatei, const QString &PrevCap1,
                              const QString &NextCap1, const QString &SrchText1, const QString &PrevCap2,
                              const QString &NextCap2, const QString &SrchText2, const QString &Filter, QPoint APos,
                              int Line, TShowDlgType DlgType, TShowDlgButtons Buttons, int CodePage)
{
    // A window already on screen takes over only the new file, if that exists, and comes to the
    // front; the other arguments are not applied.
    if (isVisible()) {
        if (FileExists(TextDatei))
            ShowText(TextDatei);
        raise();
        activateWindow();
        return;
    }
    // A position read from the ini file takes precedence over APos.
    if (!PosFromIni)
        PlaceForm(this, APos);
    FTitle = Title;
    setWindowTitle(Title + QStringLiteral(" [") + TextDatei + QLatin1Char(']'));
    FFilter = Filter;
    // Counts from 1; ShowText goes to the end of the text for values that are not a line before
    // the last, such as -1.
    LPos = Line;
    if (Buttons & ShowButton(sbSection)) {
        SectText = SrchText1;
        PrevSectBtn->setToolTip(PrevCap1);
        NextSectBtn->setToolTip(NextCap1);
    }
    if (Buttons & ShowButton(sbError)) {
        ErrText = SrchText2;
        PrevErrBtn->setToolTip(PrevCap2);
        NextErrBtn->setToolTip(NextCap2);
    }
    PlaceButtons(Buttons);
    // Fetched once and kept, since the entries do not depend on the file shown.
    if ((Buttons & ShowButton(sbCodepage)) && CodePageList.isEmpty())
        GetCodePageList(CodePageList, TrDlg("Automatic"));
    // A code page picked by the user stays in force for later calls on the same viewer.
    if (!FCodePageChosen)
        FCodePage = CodePage;
    FDlgType = DlgType;
    // Without the file the window is not shown at all, and TextName keeps its former value.
    if (!FileExists(TextDatei)) {
        ShowErrorMessage(TrDlg("File: ") + SafeFormat(TrDlg("\"%s\" not found!"), {TextDatei}));
        return;
    }
    TextName = TextDatei;
    if (DlgType == stModal) {
        setModal(true);
        exec();
    } else {
        setModal(false);
        KeepUsableOverModalDialog(this);
        show();
    }
}

// Checks the printer, settles the size and only then loads the text, as ShowText scrolls within
// the final height. A stored printer that no longer exists is replaced by the default one; with no
// printer at all the name is empty and PrintBtn is disabled.
void TShowTextDialog::showEvent(QShowEvent *Event)
{
    TVxForm::showEvent(Event);
    const QStringList Printers = QPrinterInfo::availablePrinterNames();
    if (!Printers.contains(PrinterSettings.PrtName))
        PrinterSettings.PrtName = Printers.isEmpty() ? QString() : QPrinterInfo::defaultPrinterName();
    PrintBtn->setEnabled(!PrinterSettings.PrtName.isEmpty());
    FitFormToWorkArea(this);
    ShowText();
    Memo->setFocus();
}

// The search panel is a window of its own and has to be hidden together with the viewer.
void TShowTextDialog::closeEvent(QCloseEvent *Event)
{
    FindPanel->hide();
    TVxForm::closeEvent(Event);
}

// Puts the decoded file into Memo. A non-empty FileName becomes the current file even when loading
// fails. On false, for a file that cannot be opened or is too large, Memo keeps its old text and
// the caller has to react.
bool TShowTextDialog::LoadText(const QString &FileName)
{
    if (!FileName.isEmpty())
        TextName = FileName;
    // By the name's bytes, whatever they are. A run may still be writing
    // its log: read what is there.
    std::uint32_t Error = 0;
    qint64 Size = 0;
    const std::unique_ptr<THandleStream> File = THandleStream::OpenRead(TextName, Error, true, &Size);
    if (!File || Size >= MaxTextSize)
        return false;
    const QByteArray Bytes = File->readAll();
    bool Failed = false;
    QString Text = DecodeTextBytes(Bytes, FCodePage, Failed);
    if (Failed) {
        ShowErrorMessageAt(EncBtn->mapToGlobal(QPoint(EncBtn->width(), EncBtn->height())),
                           TrDlg("Invalid code page - Windows default is used!"));
        // Later loads then detect the encoding instead of reporting the same code page again.
        FCodePage = 0;
    }
    Memo->setPlainText(Text);
    return true;
}

// Loads the given or, for an empty name, the current file and places the caret. A failure appears
// as a line in the text area instead of a message box.
void TShowTextDialog::ShowText(const QString &FileName)
{
    const QString Name = FileName.isEmpty() ? TextName : FileName;
    if (!LoadText(Name)) {
        Memo->setPlainText(QStringLiteral("*** ") + SafeFormat(TrDlg("Error loading file: \"%s\""), {Name}));
    } else {
        QTextCursor Cursor(Memo->document());
        if (LPos > 0 && LPos < LineCount(Memo)) {
            Cursor.setPosition(Memo->document()->findBlockByNumber(LPos - 1).position());
            Memo->setTextCursor(Cursor);
        } else {
            Cursor.movePosition(QTextCursor::End);
            // Lines do not wrap, so a caret left at the end of a long last line would scroll the
            // view sideways.
            Cursor.movePosition(QTextCursor::StartOfBlock);
            Memo->setTextCursor(Cursor);
            Memo->verticalScrollBar()->setValue(Memo->verticalScrollBar()->maximum());
        }
    }
    // From the end of the text only a search upwards has anything to find.
    FindPanel->Up->setChecked(true);
    ShowStatus();
}

// A hidden window needs no reload, since showEvent loads the text when it is shown again.
void TShowTextDialog::ReloadText()
{
    if (isVisible())
        ShowText();
}

void TShowTextDialog::ShowStatus()
{
    StatusLine->setText(LinePosition(Memo));
}

// Finds the next or previous occurrence of the section or error text and returns whether there was
// one. Without a hit the caret goes to the start of the last line or of the text, so a search the
// other way starts from there.
bool TShowTextDialog::GotoSection(bool Error, bool Down)
{
    const QString What = Error ? ErrText : SectText;
    QTextCursor From = Memo->textCursor();
    // Past the section found last, in the direction of the search.
    if (Down)
        From.setPosition(From.selectionEnd());
    else
        From.setPosition(From.selectionStart());
    const QTextCursor Hit = Memo->document()->find(What, From, Down ? QTextDocument::FindFlags()
                                                                      : QTextDocument::FindBackward);
    // An empty search text, as passed by ShowTextFile, ends in the message that there is nothing
    // further.
    if (!What.isEmpty() && !Hit.isNull()) {
        Memo->setTextCursor(Hit);
        Memo->ensureCursorVisible();
        StatusNote->clear();
        // Unless the hit is in the top row already, the view moves on so that text after the hit
        // shows as well; the scroll bar of QPlainTextEdit counts lines.
        if (Down && Hit.blockNumber() > Memo->cursorForPosition(QPoint(0, 0)).blockNumber())
            Memo->verticalScrollBar()->setValue(Memo->verticalScrollBar()->value() + 2);
        return true;
    }
    QTextCursor End(Memo->document());
    if (Down) {
        End.movePosition(QTextCursor::End);
        End.movePosition(QTextCursor::StartOfBlock);
    }
    Memo->setTextCursor(End);
    Memo->ensureCursorVisible();
    StatusNote->setText(Error ? TrDlg("No further errors!") : TrDlg("No further sections!"));
    return false;
}

// Looks for the panel's text from the current selection on. Reverse turns the direction chosen in
// the panel around for this one search, and an empty text does nothing. The search stops at the
// end of the text and does not start over.
void TShowTextDialog::Search(bool Reverse)
{
    const QString What = FindPanel->Text->text();
    if (What.isEmpty())
        return;
    bool Down = FindPanel->Down->isChecked();
    if (Reverse)
        Down = !Down;
    QTextDocument::FindFlags Flags;
    if (!Down)
        Flags |= QTextDocument::FindBackward;
    if (FindPanel->MatchCase->isChecked())
        Flags |= QTextDocument::FindCaseSensitively;
    if (FindPanel->WholeWord->isChecked())
        Flags |= QTextDocument::FindWholeWords;
    QTextCursor From = Memo->textCursor();
    // Starting past the selection keeps the last hit from being found again: the search down
    // begins at its end, the search up at its start.
    From.setPosition(Down ? From.selectionEnd() : From.selectionStart());
    const QTextCursor Hit = Memo->document()->find(What, From, Flags);
    if (Hit.isNull()) {
        ShowTypedMessage(SafeFormat(TrDlg("\"%s\" not found!"), {What}), mdtInformation);
        return;
    }
    Memo->setTextCursor(Hit);
    Memo->ensureCursorVisible();
}

// With a selection this removes just that text and the window stays open; without one it is about
// the whole file.
void TShowTextDialog::DeleteText()
{
    if (Memo->textCursor().hasSelection()) {
        if (AskConfirmation(TrDlg("Delete selected text?")))
            DeleteSelection(true);
        return;
    }
    if (AskConfirmationAt(QPoint(x() + 200, y() + 100), SafeFormat(TrDlg("Delete file \"%s\"?"), {TextName}),
                          mbYes)) {
        QFile::remove(TextName);
        Memo->clear();
    }
    if (FDlgType == stModal)
        done(mrCancel);
    else
        close();
}

// Takes the selection out of Memo and rewrites the whole file from what is left. The edit goes
// through the cursor, which works although the widget is read-only. With Utf8WithMark a byte order
// mark is written, by which DecodeTextBytes recognises the encoding later; otherwise the system's
// 8-bit encoding is used. If the file cannot be opened, Memo has already lost the text until the
// next load.
void TShowTextDialog::DeleteSelection(bool Utf8WithMark)
{
    QTextCursor Cursor = Memo->textCursor();
    Cursor.removeSelectedText();
    const QString Rest = Memo->toPlainText();
    QFile File(TextName);
    if (!File.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        ShowErrorMessage(SafeFormat(TrDlg("Error writing to \"%s\""), {TextName}));
        return;
    }
    File.write(Utf8WithMark ? QByteArray("\xEF\xBB\xBF") + Rest.toUtf8() : Rest.toLocal8Bit());
}

// Asks for the name of the archive and writes the current file into it. The folder chosen is kept
// in ExportPath for the next time and stored with the view settings.
void TShowTextDialog::ExportZip()
{
    QFileDialog Dialog(this, TrDlg("Save text file as zip archive"), ExportPath,
                       TrDlg("Zip archives") + SafeFormat(QStringLiteral(" (*%s)"), {QStringLiteral(".zip")}));
    Dialog.setOption(QFileDialog::DontUseNativeDialog);
    Dialog.setAcceptMode(QFileDialog::AcceptSave);
    Dialog.setDefaultSuffix(QStringLiteral("zip"));
    // Only the last extension is replaced: "backup.2.log" suggests "backup.2.zip".
    Dialog.selectFile(QFileInfo(TextName).completeBaseName() + QStringLiteral(".zip"));
    if (Dialog.exec() != QDialog::Accepted || Dialog.selectedFiles().isEmpty())
        return;
    const QString ZipName = Dialog.selectedFiles().constFirst();
    ExportPath = QFileInfo(ZipName).absolutePath();
    try {
        TZipWrite Zip(ZipName, QFileInfo(TextName).absolutePath(), QByteArray(), 0, ZipBufferSize);
        Zip.AddFile(TextName, QFileInfo(TextName).fileName(), true);
        // Has to come after the files, since a zip archive ends with its directory.
        Zip.WriteDirectory();
    } catch (const Exception &E) {
        ShowErrorMessage(E.Message());
    }
}

// The new file keeps the settings of the last Execute: the title text, the filter and the line in
// LPos, which ShowText applies again.
void TShowTextDialog::OpenFile()
{
    QFileDialog Dialog(this, FTitle, QFileInfo(TextName).absolutePath(), FFilter);
    Dialog.setOption(QFileDialog::DontUseNativeDialog);
    Dialog.setFileMode(QFileDialog::ExistingFile);
    if (Dialog.exec() != QDialog::Accepted || Dialog.selectedFiles().isEmpty())
        return;
    TextName = Dialog.selectedFiles().constFirst();
    setWindowTitle(FTitle + QStringLiteral(" [") + TextName + QLatin1Char(']'));
    ShowText(TextName);
}

// Changes only the display; printing uses the font in PrinterSettings.
void TShowTextDialog::SelectFont()
{
    bool Ok = false;
    const QFont Font = QFontDialog::getFont(&Ok, Memo->font(), this, TrDlg("Select font"),
                                            QFontDialog::MonospacedFonts | QFontDialog::DontUseNativeDialog);
    if (Ok)
        Memo->setFont(Font);
}

// Opens the list below EncBtn with the current code page preselected, or -1 if no entry has it. A
// choice reloads the file, as the bytes have to be decoded again.
void TShowTextDialog::SelectCodePage()
{
    int Current = -1;
    for (int i = 0; i < CodePageList.size(); ++i)
        if (CodePageOfEntry(CodePageList.at(i)) == FCodePage)
            Current = i;
    CodePageSelect->SetSorted(false);
    CodePageSelect->SetWidth(CodePageSelect->width() / 4);
    CodePageSelect->Assign(CodePageList, Current);
    // Index is used on CodePageList directly, so the list must stay unsorted. FCodePageChosen
    // makes the choice outlast the code page of later Execute calls.
    CodePageSelect->SetOnSelect([this](int Index) {
        if (Index < 0 || Index >= CodePageList.size())
            return;
        FCodePage = CodePageOfEntry(CodePageList.at(Index));
        FCodePageChosen = true;
        ShowText();
    });
    CodePageSelect->ShowList(EncBtn->mapToGlobal(QPoint(0, EncBtn->height())), Memo->height());
}

// F3 repeats the search in the panel's direction and Shift+F3 goes the other way. Escape is
// handled here only for a window opened with stShow; in the other modes the base class gets it.
void TShowTextDialog::keyPressEvent(QKeyEvent *Event)
{
    if (Event->matches(QKeySequence::Find)) {
        SearchBtn->click();
        return;
    }
    if (Event->key() == Qt::Key_F3) {
        Search(Event->modifiers() & Qt::ShiftModifier);
        return;
    }
    if (Event->key() == Qt::Key_Escape && FDlgType == stShow) {
        close();
        return;
    }
    TVxForm::keyPressEvent(Event);
}

// Catches the Delete key before the read-only editor sees it and offers to delete the selection.
// The key counts as handled even if the user declines; without a selection it passes on.
bool TShowTextDialog::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Watched == Memo && Event->type() == QEvent::KeyPress) {
        auto *Key = static_cast<QKeyEvent *>(Event);
        if (Key->key() == Qt::Key_Delete && Memo->textCursor().hasSelection()) {
            if (AskConfirmation(TrDlg("Delete selected text?")))
                DeleteSelection(false);
            return true;
        }
    }
    if ((Watched == Memo || Watched == Memo->viewport())
        && (Event->type() == QEvent::MouseButtonPress || Event->type() == QEvent::KeyRelease))
        ShowStatus();
    return TVxForm::eventFilter(Watched, Event);
}

// Prints the text in Memo and returns false if the user cancels the dialog or painting cannot
// start. Without a Printer it uses one of its own with the name from PrinterSettings; Silent
// leaves out the dialog.
bool TShowTextDialog::PrintLines(bool Silent, bool Selected, QPrinter *Printer)
{
    QPrinter Own(QPrinter::HighResolution);
    if (!Printer) {
        Printer = &Own;
        Printer->setPrinterName(PrinterSettings.PrtName);
    }
    Printer->setPageOrientation(PrinterSettings.Orientation == poLandscape ? QPageLayout::Landscape
                                                                          : QPageLayout::Portrait);
    if (!Silent) {
        QPrintDialog Dialog(Printer, this);
        if (Dialog.exec() != QDialog::Accepted)
            return false;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    Printer->setDocName(windowTitle());
    // Read after the dialog, as the user may have changed the paper there. Millimetres times 10
    // give the layout's units: 190 x 277 mm become 1900 x 2770.
    const QRectF Printable = Printer->pageRect(QPrinter::Millimeter);
    TPrintLayout Layout;
    Layout.PageHeight = Printable.height() > 0 ? int(Printable.height() * 10) : 2900;
    Layout.PageWidth = Printable.width() > 0 ? int(Printable.width() * 10) : 2000;
    Layout.Margins = PrinterSettings.Margins;
    Layout.LineHeight = int(std::lround(PrinterSettings.FontSize * PointToTenthMm));
    Layout.Title = FTitle;
    const QString FileWord = TrDlg("File: ");
    Layout.FileLine = FileWord + ShortenPath(TextName, FileLineLength - int(FileWord.size()));

    QStringList Lines = Memo->toPlainText().split(QLatin1Char('\n'));
    if (Selected) {
        const QTextCursor C = Memo->textCursor();
        const int First = Memo->document()->findBlock(C.selectionStart()).blockNumber();
        const int Last = Memo->document()->findBlock(C.selectionEnd()).blockNumber();
        Lines = Lines.mid(First, Last - First + 1);
    }
    QPainter Painter;
    // The override cursor has to be taken back on each way out after it was set.
    if (!Painter.begin(Printer)) {
        QApplication::restoreOverrideCursor();
        return false;
    }
    // Painted in 0.1 mm.
    const double Scale = Printer->resolution() / 254.0;
    // An inch has 254 tenths of a millimetre, so at 600 dpi one unit is about 2.36 dots.
    Painter.scale(Scale, Scale);
    QFont Font(PrinterSettings.FontName);
    // Qt accepts only pixel sizes above 0.
    Font.setPixelSize(std::max(1, Layout.LineHeight));
    // Bit 1 is bold and bit 2 italic, so 3 means both.
    Font.setBold(PrinterSettings.FontStyle & 1);
    Font.setItalic(PrinterSettings.FontStyle & 2);
    QFont Bold = Font;
    Bold.setBold(true);
    Painter.setFont(Font);
    // A font sized in pixels measures in the painter's units: 0.1 mm.
    const QFontMetricsF Metrics(Font);
    // Widths are rounded up, so that a text does not count as narrower than it is.
    const QList<TPrintItem> Items = LayoutPrintLines(
        Lines, Layout, [&](const QString &Text) { return int(std::ceil(Metrics.horizontalAdvance(Text))); });
    const int Left = Layout.Margins.left();
    const int Right = Layout.PageWidth - Layout.Margins.right();
    int Page = 1;
    for (const TPrintItem &Item : Items) {
        // The printer is on its first page once painting has begun, so a new one is needed only
        // when the number changes.
        if (Item.Page != Page) {
            Printer->newPage();
            Page = Item.Page;
        }
        const QRect Row(Left, Item.Y, Right - Left, Layout.LineHeight + LineGap);
        switch (Item.Kind) {
        case TPrintItem::Title:
            // Bold stays set for the page number and the file line; the rule, the last item of the
            // header, switches back to the normal font.
            Painter.setFont(Bold);
            Painter.drawText(Row, Qt::AlignLeft | Qt::AlignTop, Item.Text);
            break;
        case TPrintItem::PageNumber:
            Painter.drawText(Row, Qt::AlignRight | Qt::AlignTop, Item.Text);
            break;
        case TPrintItem::FileLine:
            Painter.drawText(Row, Qt::AlignLeft | Qt::AlignTop, Item.Text);
            break;
        case TPrintItem::Rule:
            Painter.drawLine(Left, Item.Y, Right, Item.Y);
            Painter.setFont(Font);
            break;
        case TPrintItem::Line:
            Painter.drawText(Row, Qt::AlignLeft | Qt::AlignTop, Item.Text);
            break;
        }
    }
    // Ending the painter completes the print job.
    Painter.end();
    QApplication::restoreOverrideCursor();
    return true;
}

// Reads the window's position, size, font and export folder; a missing key leaves the present
// value, except that the font style falls back to plain. Only an existing file is remembered in
// FIniName, and without that name SaveViewSettings writes nothing.
void TShowTextDialog::LoadViewSettings(const QString &AIniName)
{
    if (!FileExists(AIniName))
        return;
    FIniName = AIniName;
    // Keeps Execute from placing the window by its APos.
    PosFromIni = true;
    const TUnicodeIniFile Ini = TUnicodeIniFile::CreateForRead(FIniName);
    const QString Section = QString::fromLatin1(ViewSection);
    move(Ini.ReadInteger(Section, QStringLiteral("Left"), x()), Ini.ReadInteger(Section, QStringLiteral("Top"), y()));
    resize(Ini.ReadInteger(Section, QStringLiteral("Width"), width()),
           Ini.ReadInteger(Section, QStringLiteral("Height"), height()));
    ExportPath = Ini.ReadString(Section, QStringLiteral("ExportPath"), ExportPath);
    QFont Font = Memo->font();
    Font.setFamily(Ini.ReadString(Section, QStringLiteral("FontName"), Font.family()));
    Font.setPointSize(Ini.ReadInteger(Section, QStringLiteral("FontSize"), Font.pointSize()));
    const int Style = Ini.ReadInteger(Section, QStringLiteral("FontStyle"), 0);
    Font.setBold(Style & 1);
    Font.setItalic(Style & 2);
    Memo->setFont(Font);
}

// Writes the keys that LoadViewSettings reads. It runs in the destructor, so exceptions have to
// end here: one leaving a destructor would terminate the program.
void TShowTextDialog::SaveViewSettings()
{
    if (FIniName.isEmpty() || !FileExists(FIniName))
        return;
    try {
        TUnicodeIniFile Ini = TUnicodeIniFile::CreateForWrite(FIniName, false);
        const QString Section = QString::fromLatin1(ViewSection);
        Ini.WriteInteger(Section, QStringLiteral("Top"), y());
        Ini.WriteInteger(Section, QStringLiteral("Left"), x());
        Ini.WriteInteger(Section, QStringLiteral("Height"), height());
        Ini.WriteInteger(Section, QStringLiteral("Width"), width());
        Ini.WriteString(Section, QStringLiteral("ExportPath"), ExportPath);
        Ini.WriteString(Section, QStringLiteral("FontName"), Memo->font().family());
        Ini.WriteInteger(Section, QStringLiteral("FontSize"), Memo->font().pointSize());
        Ini.WriteInteger(Section, QStringLiteral("FontStyle"),
                         (Memo->font().bold() ? 1 : 0) | (Memo->font().italic() ? 2 : 0));
        Ini.UpdateFile();
    } catch (const std::exception &) {
        // A view that cannot be stored is not worth a message.
    }
}

// ---- Module functions -------------------------------------------------------

void ShowTextFileEx(const QString &Title, const QString &TextDatei, const QString &PrevCap1,
                    const QString &NextCap1, const QString &SrchText1, const QString &PrevCap2,
                    const QString &NextCap2, const QString &SrchText2, const QString &Filter, QPoint APos, int Line,
                    TShowDlgType DlgType, TShowDlgButtons Buttons, const TPrinterSettings &PrtSettings, int CodePage)
{
    // A viewer that still exists is used again with its font, position and chosen code page. The
    // position (0, -1) marks a call that does without the stored view.
    if (!Viewer) {
        Viewer = new TShowTextDialog(GetMainForm());
        if (APos != QPoint(0, -1))
            Viewer->LoadViewSettings(ViewIniName);
    }
    // Has to be set before Execute, since showEvent checks the printer's name.
    Viewer->PrinterSettings = PrtSettings;
    Viewer->Execute(Title, TextDatei, PrevCap1, NextCap1, SrchText1, PrevCap2, NextCap2, SrchText2, Filter, APos,
                    Line, DlgType, Buttons, CodePage);
    // A modal viewer has been closed by now and is deleted, which stores its view; one opened with
    // show stays for the next call. Viewer is tested again because it may have been destroyed
    // while the modal window ran.
    if (DlgType == stModal && Viewer && !Viewer->isVisible())
        delete Viewer.data();
}

void ShowTextFile(const QString &Title, const QString &TextDatei, QPoint APos, TShowDlgType DlgType,
                  TShowDlgButtons Buttons, const TPrinterSettings &PrtSettings, bool AtEnd, int CodePage)
{
    ShowTextFileEx(Title, TextDatei, QString(), QString(), QString(), QString(), QString(), QString(), QString(),
                   APos, AtEnd ? -1 : 1, DlgType, Buttons, PrtSettings, CodePage);
}

// Prints without the dialog, using a form of its own so that the shared viewer is not disturbed.
// Execute shows the form briefly to set up code page and printer; a missing file ends the call
// before that.
void PrintTextFile(const QString &FileName, const TPrinterSettings &PrtSettings, int CodePage)
{
    if (!FileExists(FileName))
        return;
    TShowTextDialog Form;
    Form.PrinterSettings = PrtSettings;
    Form.Execute(QFileInfo(FileName).fileName(), FileName, {}, {}, {}, {}, {}, {}, {}, QPoint(0, -1), 1, stShow, 0,
                 CodePage);
    Form.hide();
    Form.LoadText(FileName);
    // PrintLines uses the window title as the name of the print job.
    Form.setWindowTitle(FileName);
    Form.PrintLines(true, false);
}

// Null as long as no viewer exists; a viewer that was closed but not deleted is still returned.
TShowTextDialog *ShownTextViewer()
{
    return Viewer.data();
}

void InitPrinterSettings(TPrinterSettings &Settings)
{
    DefaultPrinterSettings(Settings);
}

// Remembers IniName for the view settings even when it returns early, in which case Settings stays
// as it was.
void LoadPrinterSettings(const QString &IniName, const QString &Section, TPrinterSettings &Settings)
{
    ViewIniName = IniName;
    if (IniName.isEmpty() || Section.isEmpty())
        return;
    const TUnicodeIniFile Ini = TUnicodeIniFile::CreateForRead(IniName);
    Settings.PrtName = Ini.ReadString(Section, QStringLiteral("Printer"), QString());
    // The rectangle serves as a holder for four margins in 0.1 mm, so 200 is 20 mm. Built from two
    // points, it returns right() and bottom() exactly as stored; built from a size they would be
    // derived values.
    Settings.Margins = QRect(QPoint(Ini.ReadInteger(Section, QStringLiteral("LeftMargin"), 200),
                                    Ini.ReadInteger(Section, QStringLiteral("TopMargin"), 150)),
                             QPoint(Ini.ReadInteger(Section, QStringLiteral("RightMargin"), 100),
                                    Ini.ReadInteger(Section, QStringLiteral("BottomMargin"), 150)));
    Settings.FontName = Ini.ReadString(Section, QStringLiteral("FontName"), QStringLiteral("Courier New"));
    Settings.FontSize = Ini.ReadInteger(Section, QStringLiteral("FontSize"), 10);
    Settings.FontStyle = std::uint8_t(Ini.ReadInteger(Section, QStringLiteral("FontStyle"), 0));
    // Any value other than poLandscape counts as portrait.
    const int Orientation = Ini.ReadInteger(Section, QStringLiteral("Orientation"), 0);
    Settings.Orientation = Orientation == poLandscape ? poLandscape : poPortrait;
}

// Writes the keys that LoadPrinterSettings reads and, like it, notes the ini file first. Nothing
// is caught here, so an exception while writing reaches the caller, unlike in SaveViewSettings.
void SavePrinterSettings(const QString &IniName, const QString &Section, const TPrinterSettings &Settings)
{
    ViewIniName = IniName;
    if (IniName.isEmpty() || Section.isEmpty())
        return;
    TUnicodeIniFile Ini = TUnicodeIniFile::CreateForWrite(IniName, false);
    Ini.WriteString(Section, QStringLiteral("Printer"), Settings.PrtName);
    Ini.WriteInteger(Section, QStringLiteral("TopMargin"), Settings.Margins.top());
    Ini.WriteInteger(Section, QStringLiteral("BottomMargin"), Settings.Margins.bottom());
    Ini.WriteInteger(Section, QStringLiteral("LeftMargin"), Settings.Margins.left());
    Ini.WriteInteger(Section, QStringLiteral("RightMargin"), Settings.Margins.right());
    Ini.WriteString(Section, QStringLiteral("FontName"), Settings.FontName);
    Ini.WriteInteger(Section, QStringLiteral("FontSize"), Settings.FontSize);
    Ini.WriteInteger(Section, QStringLiteral("FontStyle"), Settings.FontStyle);
    Ini.WriteInteger(Section, QStringLiteral("Orientation"), Settings.Orientation);
    Ini.UpdateFile();
}
