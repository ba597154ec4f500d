#include "controls/ShellDirDialog.h"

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
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QSignalSpy>
#include <QTest>
#include <QDeadlineTimer>
#include <QFileSystemModel>
#include <QScrollBar>
#include <QTreeView>
#include <QToolButton>
#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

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
    Dialog.LoadFromIni(Ini, QStringLiteral("Directories"));
    QString Chosen = Data;
    WhenShown([](TShellDirDialog *D) {
        EXPECT_TRUE(D->btbOK->isEnabled());
        EXPECT_TRUE(D->cbxFiles->isHidden()) << "no file view offered";
        EXPECT_TRUE(D->PanelRight->isHidden()) << "whatever the stored Fileview says";
        D->btbOK->click();
    });
    ASSERT_TRUE(Dialog.Execute(QStringLiteral("Backup to"), false, false, true, QString(), Chosen));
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
    ASSERT_EQ(Messages.Questions.size(), 2);
    EXPECT_EQ(Messages.Questions.at(1), QStringLiteral("2 directories with 2 files deleted!"));
}

TEST_F(ShellDirDialogRunTest, ToTheTrashAndCancelledDeletionsKeepTheFolder)
{
    const QString DataHome = Dir.filePath(QStringLiteral("data"));
    const QByteArray Saved = qgetenv("XDG_DATA_HOME");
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
    Messages.Answers = {-1, 1};
    Dialog.Execute(QString(), false, false, true, QString(), Chosen);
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
        D->FolderUp();
        D->btbOK->click();
    });
    EXPECT_TRUE(Dialog.Execute(QString(), true, true, true, QString(), Chosen));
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

    // Bytes that are no UTF-8 cannot be named by the tree's text: such a
    // folder is never taken for another one; OK stays off.
    const QByteArray Raw = QFile::encodeName(Dir.path()) + "/bad\xff";
    ASSERT_EQ(::mkdir(Raw.constData(), 0755), 0);
    Chosen = QString::fromLocal8Bit(Raw);
    WhenShown([](TShellDirDialog *D) {
        EXPECT_FALSE(D->btbOK->isEnabled() && !QFileInfo(D->SelectedFolder()).isDir());
        D->btbCancel->click();
    });
    EXPECT_FALSE(Dialog.Execute(QString(), false, false, true, QString(), Chosen));
    ::rmdir(Raw.constData());
}

TEST_F(ShellDirDialogRunTest, TheChosenFolderComesIntoViewAndStaysThereUntilTheUserScrolls)
{
    // Many folders above the chosen one at every level: each level the model
    // reads later moves it further down.
    QString Deep = Dir.path();
    for (int Level = 0; Level < 3; ++Level) {
        for (int i = 0; i < 40; ++i)
            ASSERT_TRUE(QDir(Deep).mkdir(QStringLiteral("a%1").arg(i, 2, 10, QLatin1Char('0'))));
        Deep += QStringLiteral("/z");
        ASSERT_TRUE(QDir().mkpath(Deep));
    }
    Dialog.resize(600, 300);
    QString Chosen = Deep;
    bool Seen = false;
    bool SeenAgain = false;
    const auto ChosenShown = [&Deep](TShellDirDialog *D) {
        QTreeView *Tree = D->ShellTreeView;
        const QModelIndex Current = Tree->currentIndex();
        auto *Model = static_cast<QFileSystemModel *>(Tree->model());
        return Current.isValid() && QDir::cleanPath(Model->filePath(Current)) == Deep
               && Tree->viewport()->rect().contains(Tree->visualRect(Current));
    };
    WhenShown([&](TShellDirDialog *D) {
        QDeadlineTimer Deadline(60000);
        while (!ChosenShown(D) && !Deadline.hasExpired())
            QTest::qWait(20);
        Seen = ChosenShown(D);
        // Folders that appear above it later push it down; it is brought back.
        auto *Model = static_cast<QFileSystemModel *>(D->ShellTreeView->model());
        QSignalSpy Added(Model, &QAbstractItemModel::rowsInserted);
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
        QSignalSpy Loaded(Model, &QFileSystemModel::directoryLoaded);
        D->ShellTreeView->expand(Model->index(Dir.path() + QStringLiteral("/a00")));
        EXPECT_TRUE(Loaded.wait(30000));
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
        const auto Settled = [&] { return !D->btbOK->isEnabled() || QDir::cleanPath(D->SelectedFolder()) != Gone; };
        while (!Settled() && !Deadline.hasExpired())
            QTest::qWait(20);
        Left = Settled();
        if (D->btbOK->isEnabled())
            D->btbOK->click();
        else
            D->btbCancel->click();
    });
    if (Dialog.Execute(QString(), false, false, true, QString(), Chosen)) {
        EXPECT_TRUE(QFileInfo(Chosen).isDir()) << Chosen.toStdString();
    }
    EXPECT_TRUE(Left);
}

} // namespace
