// The pickers' list of files read again after the folder changed: rows gone
// and new ones follow, the rows that stay keep their place in the views.
#include "controls/FolderModel.h"
#include "controls/LazyTreeNode.h"

#include "tests/support/TestSupport.h"

#include <QAbstractItemModelTester>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

#include <map>

namespace {

QStringList Rows(const TFolderModel &Model, const QModelIndex &Parent = QModelIndex())
{
    QStringList Out;
    for (int Row = 0; Row < Model.rowCount(Parent); ++Row)
        Out << Model.index(Row, 0, Parent).data().toString();
    return Out;
}

} // namespace

TEST(FolderModel, RefreshKeepsTheRowsThatStay)
{
    const struct
    {
        const char *What;
        QStringList Before, After;
    } Cases[] = {
        {"nothing changed", {"a", "b", "c"}, {"a", "b", "c"}},
        {"one made in the middle", {"a", "c"}, {"a", "b", "c"}},
        {"one removed in the middle", {"a", "b", "c"}, {"a", "c"}},
        {"first and last replaced", {"a", "b", "c"}, {"B2", "b", "d"}},
        {"every other one gone, new ones between", {"a", "c", "e", "g"}, {"b", "c", "d", "g", "h"}},
        {"all gone", {"a", "b"}, {}},
        {"all new", {}, {"x", "Y", "z"}},
        {"case order: same letters, other case", {"A", "b"}, {"a", "A", "b", "B"}},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        QTemporaryDir Dir;
        ASSERT_TRUE(Dir.isValid());
        for (const QString &N : C.Before)
            vxtest::WriteFile(Dir.filePath(N), "x");
        TFolderModel Model(TFolderModel::fkFiles);
        // Checks every signal of the change against the rows it names.
        QAbstractItemModelTester Tester(&Model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        Model.SetFolder(Dir.path());
        std::map<QString, QPersistentModelIndex> Held;
        for (int Row = 0; Row < Model.rowCount(); ++Row)
            Held[Model.index(Row, 0).data().toString()] = QPersistentModelIndex(Model.index(Row, 0));
        for (const QString &N : C.Before) {
            if (!C.After.contains(N)) {
                ASSERT_TRUE(QFile::remove(Dir.filePath(N)));
            }
        }
        for (const QString &N : C.After)
            if (!C.Before.contains(N))
                vxtest::WriteFile(Dir.filePath(N), "x");
        Model.Refresh(QModelIndex());

        QStringList Sorted = C.After;
        std::sort(Sorted.begin(), Sorted.end(), [](const QString &A, const QString &B) {
            const int Order = A.compare(B, Qt::CaseInsensitive);
            return Order != 0 ? Order < 0 : A < B;
        });
        EXPECT_EQ(Rows(Model), Sorted);
        // Each row that stays is the same row to a view; each gone one is
        // gone from it.
        for (const auto &[Name, Index] : Held) {
            if (C.After.contains(Name)) {
                ASSERT_TRUE(Index.isValid()) << Name.toStdString();
                EXPECT_EQ(Index.data().toString(), Name);
                EXPECT_EQ(Index.row(), Sorted.indexOf(Name));
            } else {
                EXPECT_FALSE(Index.isValid()) << Name.toStdString();
            }
        }
    }
}

// Rows of the folder tree know their place: an index made from a node
// (its parent's, for a child) names the row it is in.
TEST(FolderModel, ParentsOfAFolderWithManyEntriesAreTheirRows)
{
    QTemporaryDir Dir;
    ASSERT_TRUE(Dir.isValid());
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(QDir().mkpath(Dir.filePath(QStringLiteral("d%1/sub").arg(i, 2, 10, QLatin1Char('0')))));
    // (No model tester here: it would read the whole file system.)
    TFolderModel Model(TFolderModel::fkFolders);
    for (int i : {0, 17, 49}) {
        const QString Folder = Dir.filePath(QStringLiteral("d%1").arg(i, 2, 10, QLatin1Char('0')));
        const QModelIndex Sub = Model.index(Folder + "/sub");
        ASSERT_TRUE(Sub.isValid());
        EXPECT_EQ(Sub.parent().row(), i);
        EXPECT_EQ(Model.filePath(Sub.parent()), Folder);
    }
    // A folder made before all others moves every row down by one.
    const QModelIndex Was = Model.index(Dir.filePath("d17"));
    const QPersistentModelIndex Held(Was);
    ASSERT_TRUE(QDir().mkpath(Dir.filePath("a")));
    Model.Refresh(Was.parent());
    EXPECT_EQ(Held.row(), 18);
    EXPECT_EQ(Model.index(Dir.filePath("d17")).row(), 18);
    EXPECT_EQ(Model.index(Dir.filePath("a")).row(), 0);
}

// Many scattered changes at once (every tenth entry gone, new ones between
// others, before all and after all): the rows are those a fresh read gives,
// each row that stays is the same row to a view, the folders that stay keep
// what was read below them (and a view keeps them open), and the change is
// told in one step: a signal per run would cost every view a pass over all
// rows per run.
TEST(FolderModel, AScatteredChangeGivesTheRowsOfAFreshRead)
{
    const auto Name = [](int I, const char *Tail = "") {
        return QStringLiteral("d%1%2").arg(I, 3, 10, QLatin1Char('0')).arg(QLatin1String(Tail));
    };
    for (const auto Kind : {TFolderModel::fkFiles, TFolderModel::fkFolders}) {
        const bool Files = Kind == TFolderModel::fkFiles;
        SCOPED_TRACE(Files ? "files" : "folders");
        QTemporaryDir Dir;
        ASSERT_TRUE(Dir.isValid());
        const auto Make = [&](const QString &Entry) {
            if (Files)
                vxtest::WriteFile(Dir.filePath(Entry), "x");
            else
                ASSERT_TRUE(QDir().mkpath(Dir.filePath(Entry + "/sub")));
        };
        const auto Drop = [&](const QString &Entry) {
            ASSERT_TRUE(Files ? QFile::remove(Dir.filePath(Entry)) : QDir(Dir.filePath(Entry)).removeRecursively());
        };
        for (int i = 0; i < 200; ++i)
            Make(Name(i));
        TFolderModel Model(Kind);
        QTreeView View;
        View.setModel(&Model);
        // (The model tester would read the whole file system of a tree.)
        std::unique_ptr<QAbstractItemModelTester> Tester;
        if (Files)
            Tester = std::make_unique<QAbstractItemModelTester>(&Model,
                                                                QAbstractItemModelTester::FailureReportingMode::Fatal);
        if (Files)
            Model.SetFolder(Dir.path());
        const QModelIndex Top = Files ? QModelIndex() : Model.index(Dir.path());
        // Folders read below: one that stays (open in the view), one that goes.
        const QPersistentModelIndex KeptSub(Files ? QModelIndex() : Model.index(Dir.filePath(Name(50) + "/sub")));
        const QPersistentModelIndex GoneSub(Files ? QModelIndex() : Model.index(Dir.filePath(Name(43) + "/sub")));
        View.expand(Top);
        View.expand(KeptSub.parent());
        std::map<QString, QPersistentModelIndex> Held;
        for (int Row = 0; Row < Model.rowCount(Top); ++Row)
            Held[Model.index(Row, 0, Top).data().toString()] = QPersistentModelIndex(Model.index(Row, 0, Top));
        ASSERT_EQ(Held.size(), 200u);

        for (int i = 3; i < 200; i += 10)
            Drop(Name(i));
        for (int i = 0; i < 200; i += 7)
            Make(Name(i, "+"));
        Make(QStringLiteral("a"));
        Make(QStringLiteral("Z"));
        QSignalSpy Layout(&Model, &QAbstractItemModel::layoutChanged);
        QSignalSpy Inserted(&Model, &QAbstractItemModel::rowsInserted);
        QSignalSpy Removed(&Model, &QAbstractItemModel::rowsRemoved);
        Model.Refresh(Top);

        TFolderModel Fresh(Kind);
        if (Files)
            Fresh.SetFolder(Dir.path());
        const QModelIndex FreshTop = Files ? QModelIndex() : Fresh.index(Dir.path());
        Fresh.fetchMore(FreshTop);
        const QStringList Expected = Rows(Fresh, FreshTop);
        ASSERT_EQ(Expected.size(), 200 - 20 + 29 + 2);
        EXPECT_EQ(Rows(Model, Top), Expected);
        for (const auto &[Entry, Index] : Held) {
            SCOPED_TRACE(Entry.toStdString());
            if (Expected.contains(Entry)) {
                ASSERT_TRUE(Index.isValid());
                EXPECT_EQ(Index.data().toString(), Entry);
                EXPECT_EQ(Index.row(), Expected.indexOf(Entry));
            } else {
                EXPECT_FALSE(Index.isValid());
            }
        }
        EXPECT_EQ(Layout.count(), 1);
        EXPECT_EQ(Inserted.count(), 0);
        EXPECT_EQ(Removed.count(), 0);
        if (Files)
            continue;
        // What was read below a folder that stays is still there, found from
        // its own row; below a folder that went, nothing is left.
        ASSERT_TRUE(KeptSub.isValid());
        EXPECT_FALSE(Model.canFetchMore(KeptSub.parent()));
        EXPECT_EQ(Model.filePath(KeptSub), Dir.filePath(Name(50) + "/sub"));
        EXPECT_EQ(KeptSub.parent().row(), Expected.indexOf(Name(50)));
        EXPECT_EQ(Model.index(KeptSub.parent().row(), 0, Top), QModelIndex(KeptSub.parent()));
        EXPECT_TRUE(View.isExpanded(KeptSub.parent()));
        EXPECT_FALSE(GoneSub.isValid());
    }
}

// A folder filled one entry after the other while it is shown: the changes
// that come close together are read once, not once each, and the list ends
// with every entry.
TEST(FolderModel, ChangesCloseTogetherAreReadOnce)
{
    constexpr int Entries = 40;
    constexpr int EveryMs = 1000; // the longest a stream of changes waits
    for (const auto Kind : {TFolderModel::fkFiles, TFolderModel::fkFolders}) {
        const bool Files = Kind == TFolderModel::fkFiles;
        SCOPED_TRACE(Files ? "files" : "folders");
        QTemporaryDir Dir;
        ASSERT_TRUE(Dir.isValid());
        TFolderModel Model(Kind);
        if (Files)
            Model.SetFolder(Dir.path());
        const QPersistentModelIndex Top = Files ? QModelIndex() : Model.index(Dir.path());
        Model.fetchMore(Top);
        QSignalSpy Reads(&Model, &QAbstractItemModel::layoutChanged);
        QElapsedTimer Took;
        Took.start();
        for (int i = 0; i < Entries; ++i) {
            const QString Entry = Dir.filePath(QStringLiteral("e%1").arg(i, 3, 10, QLatin1Char('0')));
            if (Files)
                vxtest::WriteFile(Entry, "x");
            else
                ASSERT_TRUE(QDir().mkpath(Entry));
            // The watcher tells each change before the next one comes.
            QTest::qWait(10);
        }
        const qint64 Filling = Took.elapsed();
        const QDeadlineTimer Deadline(60000);
        while (Model.rowCount(Top) < Entries && !Deadline.hasExpired())
            QTest::qWait(50);
        EXPECT_EQ(Model.rowCount(Top), Entries);
        // However slow the machine, a read at most once a second while the
        // changes go on, and once after them.
        EXPECT_LE(Reads.count(), 2 + int(Filling / EveryMs)) << Filling << " ms";
        EXPECT_LT(Reads.count(), Entries / 2);
    }
}

// The merge of two sorted lists in runs of rows.
TEST(FolderModel, MergeOfSortedRowsInRuns)
{
    const auto Less = [](const QString &A, const QString &B) { return A < B; };
    const struct
    {
        QStringList Old, New;
        std::vector<TRowRun> Removed, Inserted;
    } Cases[] = {
        {{"a", "b"}, {"a", "b"}, {}, {}},
        {{"a", "b", "c", "d", "e"}, {"a", "d"}, {{4, 4, 1}, {1, 1, 2}}, {}},
        {{}, {"a", "b"}, {}, {{0, 0, 2}}},
        {{"b", "d"}, {"a", "b", "c", "d", "e", "f"}, {}, {{0, 0, 1}, {2, 2, 1}, {4, 4, 2}}},
        {{"a", "c"}, {"b", "c", "d"}, {{0, 0, 1}}, {{0, 0, 1}, {2, 2, 1}}},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE((C.Old.join(',') + " > " + C.New.join(',')).toStdString());
        const TRowMerge M = MergeSortedRows(C.Old, C.New, Less);
        EXPECT_EQ(M.Removed, C.Removed);
        EXPECT_EQ(M.Inserted, C.Inserted);
    }
}
