/*
 * Checks the text viewer in three layers: how lines are laid out for printing, how file bytes
 * become text, and the window itself. The layout tests feed LayoutPrintLines a fixed page and a
 * measure of 10 units per character, so positions and breaks can be worked out by hand. The viewer
 * tests write a log to a temporary directory, open it with ShowTextFile or ShowTextFileEx and
 * reach the window through ShownTextViewer. A viewer opened with stShow outlives the call and is
 * deleted in TearDown at the latest; stModal blocks, and a timer has to close it.
 */
#include "controls/ShowMemo.h"

#include "controls/KqButtons.h"
#include "core/text/Translate.h"

#include "tests/support/ScriptedMessages.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Every character 10 units wide.
int TenPerChar(const QString &Text)
{
    return int(Text.size()) * 10;
}

QStringList LinesOf(const QList<TPrintItem> &Items)
{
    QStringList Lines;
    for (const TPrintItem &Item : Items)
        if (Item.Kind == TPrintItem::Line)
            Lines << Item.Text;
    return Lines;
}

TPrintLayout A4(int Left = 200, int Right = 100)
{
    TPrintLayout L;
    L.PageHeight = 2900;
    L.PageWidth = 2000;
    // Not an area but four margins: left and top in the first point, right and bottom in the
    // second. The text gets 2000 - 200 - 100 = 1700 units across and ends at 2900 - 150 = 2750.
    L.Margins = QRect(QPoint(Left, 150), QPoint(Right, 150));
    L.LineHeight = 35;
    L.Title = QStringLiteral("Backup log");
    L.FileLine = QStringLiteral("File: /home/u/log.txt");
    return L;
}

TEST(ShowMemoTest, LongLinesBreakIntoContinuedPieces)
{
    // 1700 units of room: 169 characters fit (width < room).
    struct Case
    {
        QString Line;
        QStringList Printed;
    };
    const QString Long(200, QLatin1Char('x'));
    const QString Words = QString(100, QLatin1Char('a')) + QLatin1Char(' ') + QString(100, QLatin1Char('b'));
    const QString Path = QString(100, QLatin1Char('c')) + QLatin1Char('\\') + QString(100, QLatin1Char('d'));
    // 169 characters take 1690 units, 170 would take the full 1700. The other 31 of Long follow
    // after the "* ". A space or backslash within reach is preferred as the break and stays at the
    // end of its piece, so Words splits into 101 and 100 characters. An empty line still gives one
    // empty piece.
    const Case cases[] = {
        {Long, {QString(169, QLatin1Char('x')), QStringLiteral("* ") + QString(31, QLatin1Char('x'))}},
        {Words, {QString(100, QLatin1Char('a')) + QLatin1Char(' '), QStringLiteral("* ") + QString(100, QLatin1Char('b'))}},
        {Path, {QString(100, QLatin1Char('c')) + QLatin1Char('\\'), QStringLiteral("* ") + QString(100, QLatin1Char('d'))}},
        {QStringLiteral("short"), {QStringLiteral("short")}},
        {QString(), {QString()}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LinesOf(LayoutPrintLines({c.Line}, A4(), TenPerChar)), c.Printed) << c.Line.size();

    // Margins without room for "* " and a character still end, a character
    // per piece.
    const QList<TPrintItem> Tight = LayoutPrintLines({QStringLiteral("abc")}, A4(995, 995), TenPerChar);
    EXPECT_EQ(LinesOf(Tight), (QStringList{"a", "* b", "* c"}));
}

TEST(ShowMemoTest, EveryPageStartsWithTitleNumberFileAndRule)
{
    QStringList Lines;
    for (int i = 0; i < 150; ++i)
        Lines << QStringLiteral("line %1").arg(i);
    const QList<TPrintItem> Items = LayoutPrintLines(Lines, A4(), TenPerChar);
    int Pages = 0;
    for (qsizetype i = 0; i < Items.size(); ++i) {
        if (Items[i].Kind != TPrintItem::Title)
            continue;
        ++Pages;
        ASSERT_LT(i + 3, Items.size());
        EXPECT_EQ(Items[i].Y, 150);
        EXPECT_EQ(Items[i].Text, QStringLiteral("Backup log"));
        EXPECT_EQ(Items[i + 1].Text, QStringLiteral("Page: %1").arg(Pages));
        EXPECT_EQ(Items[i + 2].Kind, TPrintItem::FileLine);
        EXPECT_EQ(Items[i + 3].Kind, TPrintItem::Rule);
        EXPECT_EQ(Items[i + 4].Page, Pages);
    }
    // (2750 - 150 - 76 - 20) / 38 lines a page.
    EXPECT_EQ(Pages, 3);
    EXPECT_EQ(LinesOf(Items), Lines) << "no line lost across pages";
    for (const TPrintItem &Item : Items)
        EXPECT_LT(Item.Y, 2750) << Item.Text.toStdString();
}

TEST(ShowMemoTest, BytesAreDecodedWithoutZeroCharacters)
{
    struct Case
    {
        QByteArray Bytes;
        int CodePage;
        QString Text;
        bool Failed;
    };
    // Lengths are given where the bytes contain zeros, because QByteArray would otherwise stop at
    // the first one. The byte order marks select UTF-8, UTF-16 little endian and big endian and do
    // not appear in the text; the 0x0000 unit in the big endian row is dropped too. An undefined
    // byte sets the flag, and the text then comes from the local encoding.
    const Case cases[] = {
        {QByteArray("a\0b\0c", 5), 0, QStringLiteral("abc"), false},
        {QByteArray("\xEF\xBB\xBF\xC3\xA4"), 0, QStringLiteral("ä"), false},
        {QByteArray("\xFF\xFE" "a\0\xE4\0", 6), 0, QStringLiteral("aä"), false},
        {QByteArray("\xFE\xFF\0a\0\0\0b", 8), 0, QStringLiteral("ab"), false},
        {QByteArray("\xE4"), 1252, QStringLiteral("ä"), false},
        {QByteArray("\x81"), 1252, QString::fromLocal8Bit("\x81"), true}, // undefined in 1252
    };
    for (const Case &c : cases) {
        // Starts as the opposite of the expected value, so the check holds only if the function
        // sets it.
        bool Failed = !c.Failed;
        EXPECT_EQ(DecodeTextBytes(c.Bytes, c.CodePage, Failed), c.Text) << c.Bytes.toHex().constData();
        EXPECT_EQ(Failed, c.Failed) << c.Bytes.toHex().constData();
    }
}

class ShowMemoViewerTest : public ::testing::Test
{
protected:
    QTemporaryDir Dir;
    vxtest::TScriptedMessages Messages;
    TPrinterSettings Printer;

    void SetUp() override
    {
        SetTranslationLanguage(QStringLiteral("en"));
        SetMessageHandler(&Messages);
        InitPrinterSettings(Printer);
    }
    void TearDown() override
    {
        // The viewer goes while the handler and the printer settings still exist; deleting a null
        // pointer does nothing when none is open.
        delete ShownTextViewer();
        SetMessageHandler(nullptr);
    }
    QString WriteLog(const QByteArray &Bytes, const QString &Name = QStringLiteral("task.log"))
    {
        const QString Path = Dir.filePath(Name);
        QFile F(Path);
        EXPECT_TRUE(F.open(QIODevice::WriteOnly));
        F.write(Bytes);
        return Path;
    }
    // Three sections of a heading and 30 lines each, plus the summary: 3 * 31 + 1 = 94 lines.
    static QByteArray Log()
    {
        QByteArray B;
        for (int s = 1; s <= 3; ++s) {
            B += "==> Backup of /home/u/part" + QByteArray::number(s) + "\n";
            for (int i = 0; i < 30; ++i)
                B += "  copied file" + QByteArray::number(i) + ".txt\n";
        }
        B += "Summary\n";
        return B;
    }
    static int Line(TShowTextDialog *V) { return V->Memo->textCursor().blockNumber() + 1; }
};

// The status line counts the lines of the text: a line break at the end
// starts no further line, and a viewer opened at the end shows the last line.
TEST_F(ShowMemoViewerTest, StatusLineCountsTheLinesOfTheText)
{
    // Only one line break at the very end is ignored: the fourth text ends with two, so its third
    // line is empty but counts. An empty file counts as one line.
    const struct
    {
        QByteArray Text;
        QString AtStart, AtEnd;
    } Cases[] = {
        {"1\n2\n3\n4\n5\n6\n7\n", " Line: 1 of 7", " Line: 7 of 7"},
        {"1\n2\n3\n4\n5\n6\n7", " Line: 1 of 7", " Line: 7 of 7"},
        {"one\r\ntwo\r\n", " Line: 1 of 2", " Line: 2 of 2"},
        {"1\n2\n\n", " Line: 1 of 3", " Line: 3 of 3"},
        {"1", " Line: 1 of 1", " Line: 1 of 1"},
        {"", " Line: 1 of 1", " Line: 1 of 1"},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Text.toStdString());
        const QString Path = WriteLog(C.Text);
        for (const int Line : {1, -1}) {
            ShowTextFileEx(QStringLiteral("Log"), Path, {}, {}, {}, {}, {}, {}, {}, QPoint(-1, 0), Line, stShow, 0,
                           Printer, 0);
            TShowTextDialog *V = ShownTextViewer();
            ASSERT_NE(V, nullptr);
            EXPECT_EQ(V->StatusLine->text(), Line == 1 ? C.AtStart : C.AtEnd);
            // A call while a viewer is shown would only reload it, so each round closes its own.
            V->close();
        }
    }
}

TEST_F(ShowMemoViewerTest, OpensAtTheEndOrTheStartAndJumpsBetweenSections)
{
    const QString Path = WriteLog(Log() + QByteArray("with\0zero", 9));
    const TShowDlgButtons Buttons = ShowButton(sbSection) | ShowButton(sbSearch) | ShowButton(sbPrint);
    ShowTextFileEx(QStringLiteral("Log"), Path, QStringLiteral("Previous"), QStringLiteral("Next"),
                   QStringLiteral("==>"), {}, {}, {}, {}, QPoint(-1, 0), -1, stShow, Buttons, Printer, 0);
    TShowTextDialog *V = ShownTextViewer();
    ASSERT_NE(V, nullptr);
    ASSERT_TRUE(V->isVisible());
    EXPECT_EQ(Line(V), V->Memo->blockCount()) << "AtEnd: the last line";
    EXPECT_TRUE(V->Memo->toPlainText().contains(QStringLiteral("withzero")));
    EXPECT_TRUE(V->StatusLine->text().contains(QStringLiteral("of")));
    EXPECT_FALSE(V->PrintBtn->isEnabled()) << "no printer installed";
    EXPECT_TRUE(V->ExportBtn->isHidden());

    V->Memo->moveCursor(QTextCursor::Start);
    QStringList Found;
    // The first heading is on the very line where the cursor starts and is found as well, which
    // makes three. The jump after part3 fails, notes that in the window and ends the loop.
    while (V->GotoSection(false, true))
        Found << V->Memo->textCursor().block().text();
    EXPECT_EQ(Found.size(), 3);
    EXPECT_TRUE(Found.constFirst().endsWith(QStringLiteral("part1")));
    EXPECT_EQ(V->StatusNote->text(), QStringLiteral("No further sections!"));
    EXPECT_TRUE(V->GotoSection(false, false));
    EXPECT_TRUE(V->Memo->textCursor().block().text().endsWith(QStringLiteral("part3")));

    // A second call while shown reloads (the run wrote more) and changes
    // nothing else.
    QFile F(Path);
    ASSERT_TRUE(F.open(QIODevice::Append));
    F.write("More\n");
    F.close();
    ShowTextFile(QStringLiteral("Other"), Path, QPoint(-1, 0), stShow, 0, Printer, false, 0);
    EXPECT_EQ(ShownTextViewer(), V);
    EXPECT_TRUE(V->Memo->toPlainText().contains(QStringLiteral("More")));
    EXPECT_TRUE(V->windowTitle().startsWith(QStringLiteral("Log [")));
}

TEST_F(ShowMemoViewerTest, AModalViewerIsFreedAndAMissingFileIsReported)
{
    const QString Path = WriteLog(Log());
    // Queued before the modal call, which runs the event loop that fires it; queued later, it
    // would come too late.
    QTimer::singleShot(0, [] {
        if (QWidget *W = QApplication::activeModalWidget())
            W->close();
    });
    ShowTextFile(QStringLiteral("Log"), Path, QPoint(-1, 0), stModal, 0, Printer, false, 0);
    EXPECT_EQ(ShownTextViewer(), nullptr);

    ShowTextFile(QStringLiteral("Log"), Dir.filePath(QStringLiteral("gone.log")), QPoint(-1, 0), stShow, 0, Printer,
                 true, 0);
    ASSERT_EQ(Messages.Questions.size(), 1);
    EXPECT_EQ(Messages.Questions.constFirst(), QStringLiteral("File: \"%1\" not found!").arg(Dir.filePath("gone.log")));
}

TEST_F(ShowMemoViewerTest, DeletesTheFileOrTheSelectedText)
{
    const QString Path = WriteLog("first\nsecond\nthird\n");
    ShowTextFile(QStringLiteral("Log"), Path, QPoint(-1, 0), stShow, ShowButton(sbErase), Printer, false, 0);
    TShowTextDialog *V = ShownTextViewer();
    ASSERT_NE(V, nullptr);
    QTextCursor C = V->Memo->textCursor();
    // The first line and its line break take positions 0 to 5, so 6 to 13 covers the second line
    // with its line break.
    C.setPosition(6);
    C.setPosition(13, QTextCursor::KeepAnchor); // "second\n"
    V->Memo->setTextCursor(C);
    Messages.Answers = {mrYes};
    V->DeleteBtn->click();
    QFile F(Path);
    ASSERT_TRUE(F.open(QIODevice::ReadOnly));
    // The file is written back as UTF-8 with a byte order mark it did not have before. The literal
    // is split because the f of first would be read as part of the hex escape.
    EXPECT_EQ(F.readAll(), QByteArray("\xEF\xBB\xBF" "first\nthird\n"));
    F.close();

    Messages.Answers = {mrNo};
    // Moving the cursor drops the selection; without one the button asks about the whole file.
    V->Memo->moveCursor(QTextCursor::Start);
    V->DeleteBtn->click();
    EXPECT_TRUE(QFile::exists(Path)) << "No keeps the file";
    ShowTextFile(QStringLiteral("Log"), Path, QPoint(-1, 0), stShow, ShowButton(sbErase), Printer, false, 0);
    V = ShownTextViewer();
    Messages.Answers = {mrYes};
    V->Memo->moveCursor(QTextCursor::Start);
    V->DeleteBtn->click();
    EXPECT_FALSE(QFile::exists(Path));
    EXPECT_TRUE(Messages.Questions.constLast().startsWith(QStringLiteral("Delete file")));
}

TEST_F(ShowMemoViewerTest, SavesTheTextAsAZipArchiveAndPrintsToAFile)
{
    const QString Path = WriteLog(Log());
    ShowTextFile(QStringLiteral("Log"), Path, QPoint(-1, 0), stShow, ShowButton(sbExport), Printer, false, 0);
    TShowTextDialog *V = ShownTextViewer();
    ASSERT_NE(V, nullptr);
    const QString ZipName = Dir.filePath(QStringLiteral("exported.zip"));
    QTimer::singleShot(0, [&] {
        auto *Dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!Dialog)
            return;
        Dialog->selectFile(ZipName);
        // accept is protected in QFileDialog, so it is called by name through the meta object.
        QMetaObject::invokeMethod(Dialog, "accept");
    });
    V->ExportBtn->click();
    ASSERT_TRUE(QFile::exists(ZipName));
    QProcess Unzip;
    // unzip -t tests the archive without unpacking it and ends with 0 when it finds no error.
    Unzip.start(QStringLiteral("unzip"), {QStringLiteral("-t"), ZipName});
    ASSERT_TRUE(Unzip.waitForFinished(60000));
    EXPECT_EQ(Unzip.exitCode(), 0) << Unzip.readAll().constData();
    EXPECT_EQ(V->ExportPath, Dir.path());

    QPrinter Pdf(QPrinter::HighResolution);
    Pdf.setOutputFormat(QPrinter::PdfFormat);
    const QString PdfName = Dir.filePath(QStringLiteral("log.pdf"));
    Pdf.setOutputFileName(PdfName);
    ASSERT_TRUE(V->PrintLines(true, false, &Pdf));
    QFile Out(PdfName);
    ASSERT_TRUE(Out.open(QIODevice::ReadOnly));
    const QByteArray Bytes = Out.readAll();
    EXPECT_TRUE(Bytes.startsWith("%PDF"));
    // The character after Page is part of the pattern, so the page tree object /Type /Pages is not
    // counted.
    EXPECT_GE(Bytes.count("/Type /Page\n") + Bytes.count("/Type /Page\r") + Bytes.count("/Type /Page "), 2)
        << "94 lines take more than one page";
}

} // namespace
