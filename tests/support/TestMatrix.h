#pragma once
// The rows of a test matrix built from the lists of its dimensions. CI runs a
// cover in which every pair of values of any two dimensions meets in at least
// one row; VX_FULL_MATRIX=1 runs the full product. Rows hold value indices.
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <set>
#include <tuple>
#include <vector>

namespace vxtest {

using MatrixRow = std::vector<int>;

inline std::vector<MatrixRow> FullProduct(const std::vector<int> &Sizes)
{
    std::vector<MatrixRow> rows;
    MatrixRow row(Sizes.size(), 0);
    for (int size : Sizes)
        if (size <= 0)
            return rows;
    for (;;) {
        rows.push_back(row);
        std::size_t d = Sizes.size();
        while (d > 0) {
            --d;
            if (++row[d] < Sizes[d])
                break;
            row[d] = 0;
            if (d == 0)
                return rows;
        }
        if (Sizes.empty())
            return rows;
    }
}

// Greedy and deterministic: each row starts from the first pair not yet met
// and fills the other dimensions with the value that meets most new pairs.
inline std::vector<MatrixRow> PairwiseCover(const std::vector<int> &Sizes)
{
    const int dims = static_cast<int>(Sizes.size());
    if (dims < 2)
        return FullProduct(Sizes);
    using Pair = std::tuple<int, int, int, int>; // dimension, value, dimension, value
    std::set<Pair> open;
    for (int i = 0; i < dims; ++i)
        for (int j = i + 1; j < dims; ++j)
            for (int a = 0; a < Sizes[i]; ++a)
                for (int b = 0; b < Sizes[j]; ++b)
                    open.emplace(i, a, j, b);
    std::vector<MatrixRow> rows;
    while (!open.empty()) {
        const auto [i0, a0, j0, b0] = *open.begin();
        MatrixRow row(dims, -1);
        row[i0] = a0;
        row[j0] = b0;
        for (int d = 0; d < dims; ++d) {
            if (row[d] >= 0)
                continue;
            int best = 0, bestGain = -1;
            for (int v = 0; v < Sizes[d]; ++v) {
                int gain = 0;
                for (int e = 0; e < dims; ++e)
                    if (e != d && row[e] >= 0)
                        gain += open.count(e < d ? Pair{e, row[e], d, v} : Pair{d, v, e, row[e]}) ? 1 : 0;
                if (gain > bestGain)
                    best = v, bestGain = gain;
            }
            row[d] = best;
        }
        for (int i = 0; i < dims; ++i)
            for (int j = i + 1; j < dims; ++j)
                open.erase(Pair{i, row[i], j, row[j]});
        rows.push_back(row);
    }
    return rows;
}

inline bool FullMatrixWanted()
{
    const char *full = std::getenv("VX_FULL_MATRIX");
    return full && full[0] == '1';
}

// The rows a matrix runs now: the full product on request, else the pair cover.
inline std::vector<MatrixRow> MatrixRows(const std::vector<int> &Sizes)
{
    return FullMatrixWanted() ? FullProduct(Sizes) : PairwiseCover(Sizes);
}

// The same where only the rows Allowed takes can run (a cell that does not
// exist): the cover asks only for the pairs some allowed row holds, and
// takes the allowed row that meets most of them not yet met, the first of
// equals.
inline std::vector<MatrixRow> MatrixRowsWhere(const std::vector<int> &Sizes,
                                              const std::function<bool(const MatrixRow &)> &Allowed)
{
    std::vector<MatrixRow> allowed;
    for (const MatrixRow &row : FullProduct(Sizes))
        if (Allowed(row))
            allowed.push_back(row);
    if (FullMatrixWanted())
        return allowed;
    // Each pair of values of two dimensions as one number.
    std::vector<std::size_t> base;
    std::size_t pairCount = 0;
    for (std::size_t i = 0; i < Sizes.size(); ++i)
        for (std::size_t j = i + 1; j < Sizes.size(); ++j)
            base.push_back(pairCount), pairCount += std::size_t(Sizes[i]) * std::size_t(Sizes[j]);
    const auto pairsOf = [&](const MatrixRow &Row) {
        std::vector<std::size_t> pairs;
        std::size_t k = 0;
        for (std::size_t i = 0; i < Row.size(); ++i)
            for (std::size_t j = i + 1; j < Row.size(); ++j, ++k)
                pairs.push_back(base[k] + std::size_t(Row[i]) * std::size_t(Sizes[j]) + std::size_t(Row[j]));
        return pairs;
    };
    std::vector<std::vector<std::size_t>> rowPairs;
    std::vector<char> open(pairCount, 0);
    std::size_t openCount = 0;
    for (const MatrixRow &row : allowed) {
        rowPairs.push_back(pairsOf(row));
        for (std::size_t p : rowPairs.back())
            if (!open[p])
                open[p] = 1, ++openCount;
    }
    std::vector<MatrixRow> rows;
    while (openCount > 0) {
        std::size_t best = 0, bestGain = 0;
        for (std::size_t r = 0; r < allowed.size(); ++r) {
            std::size_t gain = 0;
            for (std::size_t p : rowPairs[r])
                gain += std::size_t(open[p]);
            if (gain > bestGain)
                best = r, bestGain = gain;
        }
        for (std::size_t p : rowPairs[best])
            if (open[p])
                open[p] = 0, --openCount;
        rows.push_back(allowed[best]);
    }
    return rows;
}

} // namespace vxtest
