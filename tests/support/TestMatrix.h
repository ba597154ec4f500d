#pragma once
// The rows of a test matrix built from the lists of its dimensions. CI runs a
// cover in which every pair of values of any two dimensions meets in at least
// one row; VX_FULL_MATRIX=1 runs the full product. Rows hold value indices.
#include <cstddef>
#include <cstdlib>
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

} // namespace vxtest
