// The node of a tree model that reads its children a level at a time (the
// folder pickers, the subfolder tree of the task window): its name, its
// parent, its children in shown order, whether they are read, and its own
// row, kept as rows come and go so that a model index costs no search.
#pragma once

#include <QString>
#include <QStringList>

#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>

// A run of rows: Count rows at Row; for an insertion they are New[From] on.
struct TRowRun
{
    int Row = 0;
    int From = 0;
    int Count = 0;
    bool operator==(const TRowRun &) const = default;
};

// What turns the rows Old into New, both sorted by Less and without
// repeats, in one pass over both: the runs of Old that go, from the last to
// the first (so each row number holds when its run is removed), then the
// runs of New that come, from the first to the last, with the rows they
// take in the list as it is then. Rows in both stay as they are.
struct TRowMerge
{
    std::vector<TRowRun> Removed;
    std::vector<TRowRun> Inserted;
};

template <typename TDerived>
struct TLazyTreeNode
{
    QString Name;
    TDerived *Parent = nullptr;
    std::vector<std::unique_ptr<TDerived>> Children;
    bool Read = false; // the children are there

    int Row() const { return FRow; }
    TDerived *Child(int Row) const { return Children[size_t(Row)].get(); }
    int ChildCount() const { return int(Children.size()); }

    TDerived *Append(std::unique_ptr<TDerived> Child)
    {
        Child->Parent = static_cast<TDerived *>(this);
        Child->FRow = ChildCount();
        Children.push_back(std::move(Child));
        return Children.back().get();
    }
    // New rows at Row, in their order.
    void Insert(int Row, std::vector<std::unique_ptr<TDerived>> New)
    {
        for (auto &C : New)
            C->Parent = static_cast<TDerived *>(this);
        Children.insert(Children.begin() + Row, std::make_move_iterator(New.begin()),
                        std::make_move_iterator(New.end()));
        Renumber(Row);
    }

    // The children become what the merge M of their names with New makes
    // of them, in one pass: the rows that stay keep their nodes (and what
    // is read below them), Make(From, Count) gives the nodes of New[From]
    // to New[From + Count - 1]. The nodes that went are given back without
    // a parent, so that what points into them can be told from the rest
    // until they are let go.
    template <typename TMake>
    std::vector<std::unique_ptr<TDerived>> Apply(const TRowMerge &M, TMake Make);

private:
    void Renumber(int From)
    {
        for (int i = From; i < ChildCount(); ++i)
            Children[size_t(i)]->FRow = i;
    }
    int FRow = 0;
};

template <typename TLess>
TRowMerge MergeSortedRows(const QStringList &Old, const QStringList &New, TLess Less)
{
    TRowMerge M;
    qsizetype i = 0, j = 0;
    int Kept = 0; // rows of the result so far
    const auto Gone = [&M](int Row) {
        if (!M.Removed.empty() && M.Removed.back().Row + M.Removed.back().Count == Row)
            ++M.Removed.back().Count;
        else
            M.Removed.push_back({Row, Row, 1});
    };
    const auto Came = [&M, &Kept](int From) {
        if (!M.Inserted.empty() && M.Inserted.back().From + M.Inserted.back().Count == From
            && M.Inserted.back().Row + M.Inserted.back().Count == Kept)
            ++M.Inserted.back().Count;
        else
            M.Inserted.push_back({Kept, From, 1});
        ++Kept;
    };
    while (i < Old.size() || j < New.size()) {
        if (j == New.size() || (i < Old.size() && Less(Old[i], New[j]))) {
            Gone(int(i++));
        } else if (i == Old.size() || Less(New[j], Old[i])) {
            Came(int(j++));
        } else {
            ++i, ++j, ++Kept;
        }
    }
    std::reverse(M.Removed.begin(), M.Removed.end());
    return M;
}

template <typename TDerived>
template <typename TMake>
std::vector<std::unique_ptr<TDerived>> TLazyTreeNode<TDerived>::Apply(const TRowMerge &M, TMake Make)
{
    std::vector<std::unique_ptr<TDerived>> Gone;
    std::vector<std::unique_ptr<TDerived>> Kept;
    Kept.reserve(Children.size());
    // The runs that go, first to last.
    auto Run = M.Removed.rbegin();
    for (int Row = 0; Row < ChildCount(); ++Row) {
        while (Run != M.Removed.rend() && Run->Row + Run->Count <= Row)
            ++Run;
        auto &Child = Children[size_t(Row)];
        if (Run != M.Removed.rend() && Run->Row <= Row) {
            Child->Parent = nullptr;
            Gone.push_back(std::move(Child));
        } else {
            Kept.push_back(std::move(Child));
        }
    }
    // The runs that come take their rows of the result between the kept ones.
    std::vector<std::unique_ptr<TDerived>> Result;
    size_t Next = 0;
    for (const TRowRun &In : M.Inserted) {
        while (int(Result.size()) < In.Row && Next < Kept.size())
            Result.push_back(std::move(Kept[Next++]));
        for (auto &C : Make(In.From, In.Count)) {
            C->Parent = static_cast<TDerived *>(this);
            Result.push_back(std::move(C));
        }
    }
    while (Next < Kept.size())
        Result.push_back(std::move(Kept[Next++]));
    Children = std::move(Result);
    Renumber(0);
    return Gone;
}
