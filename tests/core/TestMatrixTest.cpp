// The rows of the test matrices: the pair cover meets every pair of values
// of any two dimensions, the full product holds every cell once.
#include "tests/support/TestMatrix.h"

#include <set>

#include <gtest/gtest.h>

namespace {

struct Shape
{
    std::vector<int> Sizes;
};

class TestMatrixTest : public ::testing::TestWithParam<Shape>
{
};

TEST_P(TestMatrixTest, ThePairCoverMeetsEveryPairWithValidValues)
{
    const std::vector<int> sizes = GetParam().Sizes;
    const auto rows = vxtest::PairwiseCover(sizes);
    std::set<std::vector<int>> met;
    for (const auto &row : rows) {
        ASSERT_EQ(row.size(), sizes.size());
        for (std::size_t d = 0; d < sizes.size(); ++d)
            ASSERT_TRUE(row[d] >= 0 && row[d] < sizes[d]);
        for (std::size_t i = 0; i < sizes.size(); ++i)
            for (std::size_t j = i + 1; j < sizes.size(); ++j)
                met.insert({int(i), row[i], int(j), row[j]});
    }
    std::size_t pairs = 0, product = 1;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        product *= sizes[i];
        for (std::size_t j = i + 1; j < sizes.size(); ++j)
            pairs += std::size_t(sizes[i]) * sizes[j];
    }
    EXPECT_EQ(met.size(), pairs);
    EXPECT_LE(rows.size(), product);
    EXPECT_EQ(rows, vxtest::PairwiseCover(sizes)) << "the cover is the same on every run";
}

TEST_P(TestMatrixTest, TheFullProductHoldsEveryCellOnce)
{
    const std::vector<int> sizes = GetParam().Sizes;
    const auto rows = vxtest::FullProduct(sizes);
    std::size_t product = 1;
    for (int s : sizes)
        product *= s;
    EXPECT_EQ(rows.size(), product);
    EXPECT_EQ(std::set<std::vector<int>>(rows.begin(), rows.end()).size(), product);
}

INSTANTIATE_TEST_SUITE_P(Shapes, TestMatrixTest,
                         ::testing::Values(Shape{{3}}, Shape{{2, 2}}, Shape{{4, 4, 4, 2}}, Shape{{20, 6, 3, 2}},
                                           Shape{{13, 4, 4, 4, 2}}, Shape{{1, 5, 1}}));

// Cells that do not exist (here: a verb a run kind never sends): every row
// exists, every pair some existing row holds is met, and the cover stays
// far smaller than the existing cells.
TEST(TestMatrix, TheCoverOfTheExistingCellsMeetsEveryPairTheyHold)
{
    const std::vector<int> sizes{20, 6, 3, 2};
    const auto exists = [](const vxtest::MatrixRow &R) { return (R[0] + R[1]) % 3 != 0 && (R[0] != 4 || R[2] == 1); };
    if (vxtest::FullMatrixWanted())
        GTEST_SKIP() << "VX_FULL_MATRIX=1 asks for every existing cell";
    const auto rows = vxtest::MatrixRowsWhere(sizes, exists);
    std::set<std::vector<int>> wanted, met;
    std::size_t cells = 0;
    const auto pairsOf = [](const vxtest::MatrixRow &R, std::set<std::vector<int>> &Into) {
        for (std::size_t i = 0; i < R.size(); ++i)
            for (std::size_t j = i + 1; j < R.size(); ++j)
                Into.insert({int(i), R[i], int(j), R[j]});
    };
    for (const auto &row : vxtest::FullProduct(sizes))
        if (exists(row))
            pairsOf(row, wanted), ++cells;
    for (const auto &row : rows) {
        EXPECT_TRUE(exists(row));
        pairsOf(row, met);
    }
    EXPECT_EQ(met, wanted);
    EXPECT_LT(rows.size() * 3, cells);
}

TEST(TestMatrix, ThePairCoverOfALargeSpaceIsFarSmallerThanItsProduct)
{
    // The window matrix: 13 windows, 4 ways, 4 screens, 4 scales, 2 languages.
    EXPECT_LT(vxtest::PairwiseCover({13, 4, 4, 4, 2}).size(), 80u);
}

} // namespace
