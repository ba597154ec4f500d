// The pickers' list of files read again after the folder changed: rows gone
// and new ones follow, the rows that stay keep their place in the views.
#include "controls/FolderModel.h"
#include "controls/LazyTreeNode.h"

#include "tests/support/TestSupport.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QPersistentModelIndex>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>

namespace {

QStringList Rows(const TFolderModel &Model)
{
    QStringList Out;
    for (int Row = 0; Row < Model.rowCount(); ++Row)
        Out << Model.index(Row, 0).data().toString();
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
