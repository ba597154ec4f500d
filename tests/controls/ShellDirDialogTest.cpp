/*
 * Runs the folder dialog against real folders in a temporary directory and checks which folder or
 * file name it hands back, and what it deletes, remembers or refuses. Execute, ExecuteMulti and
 * ExecuteSave block until the dialog ends, so a test queues its clicks with WhenShown before the
 * call and checks the shared variables afterwards. Questions of the dialog go to the scripted
 * messages, which answer from a prepared list and record the texts. Two plain tests cover the
 * history list and the choice of the start folder without opening a dialog.
 */
#include "controls/ShellDirDialog.h"

#include "core/fs/FileUtils.h"
#include "core/settings/IniFileUtils.h"
#include "core/text/Translate.h"

#include "tests/support/ScriptedMessages.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QSignalSpy>
#include <QTest>
#include <QDeadlineTimer>
#include "controls/FolderModel.h"
#include "core/text/NameBytes.h"
#include <QScrollBar>
#include <QTreeView>
#include <QToolButton>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The zero timer cannot fire before an event loop runs, which here is the one Execute starts, so
// this must be called first. Act is copied into the timer, but what it captures by reference must
// live until Execute returns. When another window or none is modal, Act is skipped.
void WhenShown(const std::function<void(TShellDirDialog *)> &Act)
{
    QTimer::singleShot(0, [Act] {
        if (auto *W = qobject_cast<TShellDirDialog *>(QApplication::activeModalWidget()))
            Act(W);
    });
}

void Touch(const QString &Path)
{
    QFile F(Path);
    ASSERT_TRUE(F.open(QIODevice::WriteOnly));
    F.write("x");
}

TEST(ShellDirDialogTest, TheHistoryKeepsFifteenFoldersMostRecentFirst)
{
    QStringList Full;
    for (int i = 0; i < 15; ++i)
        Full << QStringLiteral("/d%1").arg(i);
    struct Case
    {
        QStringList Before;
        QString Dir;
        QStringList After;
    };
    // An empty folder changes nothing. With 15 entries, /new pushes out /d14, hence mid(0, 14);
    // /d7 is already there and only moves to the front, so 1 + 7 + 7 entries remain.
    const Case cases[] = {
        {{"/a", "/b"}, "", {"/a", "/b"}},
        {{"/a", "/b"}, "/c", {"/c", "/a", "/b"}},
        {{"/a", "/b", "/c"}, "/b", {"/b", "/a", "/c"}},
        {{"/a", "/b"}, "/b/", {"/b/", "/a"}}, // one folder, the new spelling
        {Full, "/new", QStringList{"/new"} + Full.mid(0, 14)},
        {Full, "/d7", QStringList{"/d7"} + Full.mid(0, 7) + Full.mid(8)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AddToDirHistory(c.Before, c.Dir), c.After) << c.Dir.toStdString();
}

TEST(ShellDirDialogTest, CallsOpenWhereTheFolderIs)
{
    QTemporaryDir Dir;
    const QString Docs = Dir.filePath(QStringLiteral("Documents"));
    const QString Share = Dir.filePath(QStringLiteral("share"));
    ASSERT_TRUE(QDir().mkpath(Docs));
    ASSERT_TRUE(QDir().mkpath(Share + QStringLiteral("/projects")));
    struct Case
    {
        QString Dir, Home;
        TDirRoot Root;
        QString Folder;
    };
    // Nothing given leads to the desktop. An existing folder is opened as it is, under the network
    // root when it lies below a share; a missing one falls back to the documents folder even
    // without a home. The last row guards against comparing by plain prefix: share2 begins with
    // share but is not inside it.
    const Case cases[] = {
        {"", "", drDesktop, ""},
        {"", Docs, drComputer, Docs},
        {Dir.path(), Docs, drComputer, Dir.path()},
        {Dir.filePath("gone"), Docs, drComputer, Docs},
        {Share + "/projects", "", drNetwork, Share + "/projects"},
        {Share + "2", "", drComputer, Docs}, // not there, and not below the share
    };
    for (const Case &c : cases) {
        const TDirStart Start = DirStartOf(c.Dir, c.Home, Docs, {Share});
        EXPECT_EQ(Start.Root, c.Root) << c.Dir.toStdString();
        EXPECT_EQ(Start.Folder, c.Folder) << c.Dir.toStdString();
    }
}

// Each test gets its own directory, message script and dialog. Dir is declared first, so it is
// destroyed last and the folders outlive the dialog that shows them.
class ShellDirDialogRunTest : public ::testing::Test
{
protected:
    QTemporaryDir Dir;
    vxtest::TScriptedMessages Messages;
    TShellDirDialog Dialog;

    void SetUp() override
    {
        SetTranslationLanguage(QStringLiteral("en"));
        SetMessageHandler(&Messages);
    }
    void TearDown() override { SetMessageHandler(nullptr); }
};

TEST_F(ShellDirDialogRunTest, OkReturnsTheFolderWithASlashAndRemembersIt)
{
    const QString Data = Dir.filePath(QStringLiteral("Data"));
    ASSERT_TRUE(QDir().mkpath(Data));
    const QString Ini = Dir.filePath(QStringLiteral("Voskarex.ini"));
    {
        TUnicodeIniFile Write = TUnicodeIniFile::CreateForWrite(Ini, false);
        Write.WriteString(QStringLiteral("Directories"), QStringLiteral("History0"), QStringLiteral("/old"));
        Write.WriteString(QStringLiteral("Directories"), QStringLiteral("Stray"), QStringLiteral("gone after save"));
        Write.WriteBool(QStringLiteral("Directories"), QStringLiteral("Fileview"), true);
        Write.UpdateFile();
    }
    // Nothing else names the file to the dialog, so this call also settles where Execute stores
    // the history that is read back below.
    Dialog.LoadFromIni(Ini, QStringLiteral("Directories"));
    QString Chosen = Data;
    WhenShown([](TShellDirDialog *D) {
        EXPECT_TRUE(D->btbOK->isEnabled());
        EXPECT_TRUE(D->cbxFiles->isHidden()) << "no file view offered";
        EXPECT_TRUE(D->PanelRight->isHidden()) << "whatever the stored Fileview says";
        D->btbOK->click();
    });
    ASSERT_TRUE(Dialog.Execute(QStringLiteral("Backup to"), false, false, true, QString(), Chosen));
    // The result carries the closing slash, the history entry does not.
    EXPECT_EQ(Chosen, Data + QLatin1Char('/'));
    EXPECT_EQ(Dialog.History(), (QStringList{Data, "/old"}));

    const TUnicodeIniFile Read = TUnicodeIniFile::CreateForRead(Ini);
    EXPECT_EQ(Read.ReadString(QStringLiteral("Directories"), QStringLiteral("History0"), QString()), Data);
    EXPECT_TRUE(Read.ReadString(QStringLiteral("Directories"), QStringLiteral("Stray"), QString()).isEmpty())
        << "the section is the dialog's alone";

    // A folder that is not there: OK stays off while it is typed.
    Chosen = Data;
    WhenShown([&](TShellDirDialog *D) {
        D->cbxSelectedDir->setEditText(Dir.filePath(QStringLiteral("nothing")));
        // setEditText does not emit textEdited, which Qt sends only for input by the user, so the
        // signal is sent by hand.
        emit D->cbxSelectedDir->lineEdit()->textEdited(D->cbxSelectedDir->currentText());
        EXPECT_FALSE(D->btbOK->isEnabled());
        D->btbCancel->click();
    });
    EXPECT_FALSE(Dialog.Execute(QStringLiteral("Backup to"), false, true, true, QString(), Chosen));
    EXPECT_EQ(Chosen, Data);
}

TEST_F(ShellDirDialogRunTest, DefinitelyDeletesReadOnlyFilesAndLinksNeverWhatTheyPointAt)
{
    const QString Doomed = Dir.filePath(QStringLiteral("Doomed"));
    const QString Outside = Dir.filePath(QStringLiteral("Outside"));
    ASSERT_TRUE(QDir().mkpath(Doomed + QStringLiteral("/sub")));
    ASSERT_TRUE(QDir().mkpath(Outside));
    Touch(Doomed + QStringLiteral("/sub/readonly.txt"));
    QFile::setPermissions(Doomed + QStringLiteral("/sub/readonly.txt"), QFile::ReadOwner);
    Touch(Outside + QStringLiteral("/keep.txt"));
    // A deletion that followed this link would remove keep.txt from outside the doomed folder.
    ASSERT_TRUE(QFile::link(Outside, Doomed + QStringLiteral("/link")));

    QString Chosen = Doomed;
    WhenShown([](TShellDirDialog *D) {
        D->DeleteFolder();
        D->btbCancel->click();
    });
    Messages.Answers = {0}; // "Definitely"
    Dialog.Execute(QString(), false, false, true, QString(), Chosen);
    EXPECT_FALSE(QFileInfo::exists(Doomed));
    EXPECT_TRUE(QFile::exists(Outside + QStringLiteral("/keep.txt")));
    // The question and the closing report both arrive as messages. The report counts Doomed and
    // sub as directories and readonly.txt and the link as files; keep.txt behind the link is not
    // counted.
    ASSERT_EQ(Messages.Questions.size(), 2);
    EXPECT_EQ(Messages.Questions.at(1), QStringLiteral("2 directories with 2 files deleted!"));
}

TEST_F(ShellDirDialogRunTest, ToTheTrashAndCancelledDeletionsKeepTheFolder)
{
    const QString DataHome = Dir.filePath(QStringLiteral("data"));
    const QByteArray Saved = qgetenv("XDG_DATA_HOME");
    // The trash lies below XDG_DATA_HOME, so this keeps the test out of the user's own trash.
    qputenv("XDG_DATA_HOME", DataHome.toLocal8Bit());
    const QString Folder = Dir.filePath(QStringLiteral("Old photos"));
    ASSERT_TRUE(QDir().mkpath(Folder));
    Touch(Folder + QStringLiteral("/a.jpg"));

    QString Chosen = Folder;
    WhenShown([](TShellDirDialog *D) {
        D->DeleteFolder(); // cancelled
        D->DeleteFolder(); // to the trash
        D->btbCancel->click();
    });
    // -1 cancels the first call of DeleteFolder and keeps the folder for the second, where 1 picks
    // the trash; the answer 0 would delete it for good.
    Messages.Answers = {-1, 1};
    Dialog.Execute(QString(), false, false, true, QString(), Chosen);
    // The environment belongs to the whole process, so the old value is put back for the tests
    // that follow.
    qputenv("XDG_DATA_HOME", Saved);
    EXPECT_FALSE(QFileInfo::exists(Folder));
    EXPECT_TRUE(QFile::exists(DataHome + QStringLiteral("/Trash/files/Old photos/a.jpg")));
    EXPECT_TRUE(Messages.Questions.constLast().endsWith(QStringLiteral("moved to Recycle Bin!")));
}

TEST_F(ShellDirDialogRunTest, AFolderWithoutAccessOpensWithoutHarm)
{
    const QString Closed = Dir.filePath(QStringLiteral("closed"));
    ASSERT_TRUE(QDir().mkpath(Closed + QStringLiteral("/inner")));
    QFile::setPermissions(Closed, QFileDevice::Permissions());
    QString Chosen = Closed;
    WhenShown([](TShellDirDialog *D) {
        // One step up from the closed folder is the temporary directory itself, which is what OK
        // must return.
        D->FolderUp();
        D->btbOK->click();
    });
    EXPECT_TRUE(Dialog.Execute(QString(), true, true, true, QString(), Chosen));
    // Access is needed again so that the temporary directory can be removed with its contents.
    QFile::setPermissions(Closed, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(Chosen, Dir.path() + QLatin1Char('/'));
}

TEST_F(ShellDirDialogRunTest, OddNamesAreChosenAsTheyAreOrNotAtAll)
{
    // A line break is a name like any other.
    const QString Lines = Dir.filePath(QStringLiteral("two\nlines"));
    ASSERT_TRUE(QDir().mkpath(Lines));
    QString Chosen = Lines;
    WhenShown([](TShellDirDialog *D) { D->btbOK->click(); });
    ASSERT_TRUE(Dialog.Execute(QString(), false, false, true, QString(), Chosen));
    EXPECT_EQ(Chosen, Lines + QLatin1Char('/'));

    // A name that is no UTF-8 (Latin-1 "x\351y") is listed, shown readable
    // and chosen by a click as its bytes.
    const QByteArray Raw = QFile::encodeName(Dir.path()) + "/x\351y";
    // Made with the system call, since a plain QString path with this character would be encoded
    // as two UTF-8 bytes and not as the single byte 0xE9.
    ASSERT_EQ(::mkdir(Raw.constData(), S_IRWXU), 0);
    Chosen = Dir.path();
    bool Listed = false;
    WhenShown([&](TShellDirDialog *D) {
        QTreeView *Tree = D->ShellTreeView;
        // The dialog opens on Chosen, so the current row is the temporary directory and its
        // children are searched for the escaped name.
        const QModelIndex Parent = Tree->currentIndex();
        Tree->expand(Parent);
        QModelIndex Row;
        for (int R = 0; R < Tree->model()->rowCount(Parent); ++R)
            if (Tree->model()->index(R, 0, Parent).data().toString() == QStringLiteral("x\\xE9y"))
                Row = Tree->model()->index(R, 0, Parent);
        Listed = Row.isValid();
        if (Listed) {
            // The click goes to a pixel position, so the row must be within the viewport first.
            Tree->scrollTo(Row);
            QTest::mouseClick(Tree->viewport(), Qt::LeftButton, {}, Tree->visualRect(Row).center());
            D->btbOK->click();
        } else {
            // Without the row the dialog is still ended, so the test fails instead of hanging.
            D->btbCancel->click();
        }
    });
    ASSERT_TRUE(Dialog.Execute(QString(), false, false, true, QString(), Chosen));
    EXPECT_TRUE(Listed);
    EXPECT_EQ(NameToBytes(Chosen), Raw + "/");

    // Several of them at once, as the wizard asks.
    const QByteArray Other = QFile::encodeName(Dir.path()) + "/\344hnlich";
    ASSERT_EQ(::mkdir(Other.constData(), S_IRWXU), 0);
    QStringList Several;
    WhenShown([&](TShellDirDialog *D) {
        QTreeView *Tree = D->ShellTreeView;
        // This time the dialog starts on the x folder itself, so its siblings hang under the
        // parent.
        const QModelIndex Parent = Tree->currentIndex().parent();
        for (int R = 0; R < Tree->model()->rowCount(Parent); ++R) {
            const QModelIndex Row = Tree->model()->index(R, 0, Parent);
            // The start folder is already selected, and a Ctrl click would take it out of the
            // selection again.
            if (Row.data().toString().contains(QStringLiteral("\\x")) && Row != Tree->currentIndex()) {
                Tree->scrollTo(Row);
                QTest::mouseClick(Tree->viewport(), Qt::LeftButton, Qt::ControlModifier, Tree->visualRect(Row).center());
            }
        }
        D->btbOK->click();
    });
    ASSERT_TRUE(Dialog.ExecuteMulti(QString(), false, QString(), BytesToName(Raw), Several));
    QList<QByteArray> Bytes;
    for (const QString &S : Several)
        Bytes << NameToBytes(S);
    // The order of the selection is left open. Sorted by bytes, x (0x78) comes before 0xE4, so Raw
    // stands first.
    std::sort(Bytes.begin(), Bytes.end());
    EXPECT_EQ(Bytes, (QList<QByteArray>{Raw, Other}));
    ::rmdir(Raw.constData());
    ::rmdir(Other.constData());
}

// The name to save under goes into the chosen folder by its bytes: a
// folder named by bytes that are no UTF-8 is listed and saved into; a
// name that climbs out is refused, one that exists is replaced only when
// confirmed.
TEST_F(ShellDirDialogRunTest, ANameToSaveUnderGoesIntoTheChosenFolderAsItsBytes)
{
    const QByteArray Raw = QFile::encodeName(Dir.path()) + "/x\351y";
    ASSERT_EQ(::mkdir(Raw.constData(), S_IRWXU), 0);
    const QByteArray Kept = Raw + "/kept.buj";
    std::FILE *Old = std::fopen(Kept.constData(), "w");
    ASSERT_NE(Old, nullptr);
    std::fclose(Old);
    const struct
    {
        const char *Typed;
        int Answer;          // of the question whether to replace
        const char *Result;  // after the folder's bytes; nullptr: Cancel
        bool Asked;
    } Cases[] = {
        {"new.buj", mrCancel, "/new.buj", false},
        {"kept.buj", mrYes, "/kept.buj", true},
        {"kept.buj", mrNo, nullptr, true},
        {"../up.buj", mrCancel, nullptr, false},
        {"", mrCancel, nullptr, false},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Typed);
        Messages.Questions.clear();
        // Answers is refilled for each row; rows that expect no question carry mrCancel, so an
        // unexpected one would not pass as consent.
        Messages.Answers = {C.Answer};
        bool Shown = false, Closed = false;
        WhenShown([&](TShellDirDialog *D) {
            // Into the folder by a click, as a user goes there.
            QTreeView *Tree = D->ShellTreeView;
            const QModelIndex Parent = Tree->currentIndex();
            Tree->expand(Parent);
            for (int R = 0; R < Tree->model()->rowCount(Parent); ++R) {
                const QModelIndex Row = Tree->model()->index(R, 0, Parent);
                if (Row.data().toString() == QStringLiteral("x\\xE9y")) {
                    Tree->scrollTo(Row);
                    QTest::mouseClick(Tree->viewport(), Qt::LeftButton, {}, Tree->visualRect(Row).center());
                }
            }
            Shown = D->ShellListView->isVisible() && D->ShellListView->model()->rowCount() == 1;
            D->edFileName->setText(QString::fromUtf8(C.Typed));
            D->btbOK->click();
            // A refused name leaves the dialog open; this is noted first and then Cancel ends it,
            // or ExecuteSave would not return.
            Closed = !D->isVisible();
            if (!Closed)
                D->btbCancel->click();
        });
        QString FileName;
        const bool Ok = Dialog.ExecuteSave(QStringLiteral("Save"), Dir.path(), QStringLiteral("proposed.buj"), FileName);
        EXPECT_TRUE(Shown) << "the folder's file is listed";
        EXPECT_EQ(!Messages.Questions.isEmpty(), C.Asked);
        if (C.Result) {
            EXPECT_TRUE(Ok && Closed);
            EXPECT_EQ(NameToBytes(FileName), Raw + C.Result);
        } else {
            EXPECT_FALSE(Ok || Closed);
        }
    }
    // Nothing was made on the way.
    QStringList Top, Inside;
    int Error = 0;
    // Choosing a name must not create it: after the five rows the directories hold what was there
    // before.
    ASSERT_TRUE(ListNames(Dir.path(), Top, Error) && ListNames(BytesToName(Raw), Inside, Error));
    EXPECT_EQ(Top, QStringList{BytesToName("x\351y")});
    EXPECT_EQ(Inside, QStringList{"kept.buj"});
    ::unlink(Kept.constData());
    ::rmdir(Raw.constData());
}

TEST_F(ShellDirDialogRunTest, TheChosenFolderComesIntoViewAndStaysThereUntilTheUserScrolls)
{
    // Many folders above the chosen one at every level: each level the model
    // reads later moves it further down.
    QString Deep = Dir.path();
    // The names a00 to a39 sort before z, so at each of the three levels 40 rows stand above the
    // branch that leads to the chosen folder.
    for (int Level = 0; Level < 3; ++Level) {
        for (int i = 0; i < 40; ++i)
            ASSERT_TRUE(QDir(Deep).mkdir(QStringLiteral("a%1").arg(i, 2, 10, QLatin1Char('0'))));
        Deep += QStringLiteral("/z");
        ASSERT_TRUE(QDir().mkpath(Deep));
    }
    // Kept low, so that 40 rows do not fit and the tree has to scroll.
    Dialog.resize(600, 300);
    QString Chosen = Deep;
    bool Seen = false;
    bool SeenAgain = false;
    // True when the current row is the chosen folder and its whole rectangle lies inside the
    // viewport, not just a part of it.
    const auto ChosenShown = [&Deep](TShellDirDialog *D) {
        QTreeView *Tree = D->ShellTreeView;
        const QModelIndex Current = Tree->currentIndex();
        auto *Model = static_cast<TFolderModel *>(Tree->model());
        return Current.isValid() && QDir::cleanPath(Model->filePath(Current)) == Deep
               && Tree->viewport()->rect().contains(Tree->visualRect(Current));
    };
    WhenShown([&](TShellDirDialog *D) {
        // The folders are read while events run, so the check is repeated with short waits up to a
        // limit rather than made once.
        QDeadlineTimer Deadline(60000);
        while (!ChosenShown(D) && !Deadline.hasExpired())
            QTest::qWait(20);
        Seen = ChosenShown(D);
        // Folders that appear above it later push it down; it is brought back.
        auto *Model = static_cast<TFolderModel *>(D->ShellTreeView->model());
        // (A folder read again tells its new rows as one change.)
        QSignalSpy Added(Model, &QAbstractItemModel::layoutChanged);
        // b00 to b39 sort between a39 and z and so push the chosen row down by another 40.
        for (int i = 0; i < 40; ++i)
            ASSERT_TRUE(QDir(Dir.path()).mkdir(QStringLiteral("b%1").arg(i, 2, 10, QLatin1Char('0'))));
        EXPECT_TRUE(Added.wait(30000));
        Deadline.setRemainingTime(30000);
        while (!ChosenShown(D) && !Deadline.hasExpired())
            QTest::qWait(20);
        SeenAgain = ChosenShown(D);
        // A click of the user ends the following: the view stays where the
        // user puts it when more folders arrive.
        QTest::mouseClick(D->ShellTreeView->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
        D->ShellTreeView->scrollToTop();
        ASSERT_TRUE(QDir().mkpath(Deep + QStringLiteral("/new")));
        D->ShellTreeView->expand(Model->index(Dir.path() + QStringLiteral("/z")));
        // Gives a scroll that is still pending the chance to happen, so that the value 0 below
        // means something.
        QCoreApplication::processEvents();
        EXPECT_EQ(D->ShellTreeView->verticalScrollBar()->value(), 0);
        D->btbCancel->click();
    });
    Dialog.Execute(QString(), false, false, true, QString(), Chosen);
    EXPECT_TRUE(Seen) << "the chosen folder is selected and in view";
    EXPECT_TRUE(SeenAgain) << "and again after folders appeared above it";
}

TEST_F(ShellDirDialogRunTest, AFolderThatVanishesWhileShownIsNeverReturned)
{
    const QString Gone = Dir.filePath(QStringLiteral("soon gone"));
    ASSERT_TRUE(QDir().mkpath(Gone));
    QString Chosen = Gone;
    bool Left = false;
    WhenShown([&](TShellDirDialog *D) {
        ASSERT_TRUE(D->btbOK->isEnabled());
        ASSERT_TRUE(QDir(Gone).removeRecursively());
        // OK before the tree noticed: told, and the dialog stays.
        D->btbOK->click();
        EXPECT_TRUE(D->isVisible());
        EXPECT_EQ(Messages.Questions.value(0), QStringLiteral("Directory not found:\r\n%1!").arg(Gone));
        // The tree learns of it from the file system: the dialog then either
        // names another folder or keeps OK off.
        QDeadlineTimer Deadline(30000);
        // Either outcome is right: OK is off, or the dialog names a folder other than the removed
        // one.
        const auto Settled = [&] { return !D->btbOK->isEnabled() || QDir::cleanPath(D->SelectedFolder()) != Gone; };
        while (!Settled() && !Deadline.hasExpired())
            QTest::qWait(20);
        Left = Settled();
        if (D->btbOK->isEnabled())
            D->btbOK->click();
        else
            D->btbCancel->click();
    });
    // Which way the dialog ended is left open; only an accepted folder has to exist.
    if (Dialog.Execute(QString(), false, false, true, QString(), Chosen)) {
        EXPECT_TRUE(QFileInfo(Chosen).isDir()) << Chosen.toStdString();
    }
    EXPECT_TRUE(Left);
}

} // namespace
