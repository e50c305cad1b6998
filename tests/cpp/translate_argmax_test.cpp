#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "translate/argmax.hpp"

namespace olix::translate {
namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// The lane laid out with the given stride in a larger buffer, element 0 where
// a negative stride still finds room.
std::optional<std::uint64_t> strided_answer(const std::vector<float>& values,
                                            std::ptrdiff_t stride) {
    const std::size_t step = static_cast<std::size_t>(std::abs(stride));
    std::vector<float> buffer(values.size() * step + 1, -1000.0F);
    const std::size_t zero = stride < 0 ? buffer.size() - 1 : 0;
    for (std::size_t k = 0; k < values.size(); ++k) {
        buffer[zero + static_cast<std::size_t>(static_cast<std::ptrdiff_t>(k) * stride)] =
            values[k];
    }
    const auto best = argmax_logits(StridedLane(buffer.data() + zero, values.size(), stride));
    if (!best) {
        return std::nullopt;
    }
    EXPECT_EQ(best->element,
              buffer.data() + zero + static_cast<std::ptrdiff_t>(best->index) * stride);
    return best->index;
}

TEST(TranslateArgmax, LaterElementWinsTiesAndNaNHandsTheBestOn) {
    struct Case {
        std::vector<float> lane;
        std::optional<std::uint64_t> index;
    };
    const Case cases[] = {
        {{}, std::nullopt},
        {{-3.0F}, 0},
        {{nan}, 0},
        {{1.0F, 3.0F, 2.0F}, 1},
        {{4.0F, 4.0F, 4.0F, 4.0F}, 3},
        {{2.0F, 5.0F, 5.0F, 1.0F}, 2},
        {{0.0F, -0.0F}, 1},
        {{-0.0F, 0.0F}, 1},
        {{5.0F, nan, 1.0F}, 2},
        {{5.0F, nan}, 1},
        {{nan, 1.0F}, 1},
        {{nan, nan}, 1},
        {{nan, 3.0F, 2.0F}, 1},
        {{inf, inf}, 1},
        {{-inf, -inf, -inf}, 2},
        {{1.0F, 9.0F, nan, 2.0F, 7.0F, 3.0F}, 4},
        {{9.0F, 1.0F, 2.0F, 3.0F, 4.0F}, 0},
        {{1.0F, 2.0F, 3.0F, 4.0F, 9.0F}, 4},
        {{1.0F, 2.0F, 3.0F, 9.0F}, 3},
    };
    for (const Case& test : cases) {
        const auto best = argmax_logits(ContiguousLane(test.lane));
        ASSERT_EQ(best.has_value(), test.index.has_value()) << testing::PrintToString(test.lane);
        if (best) {
            EXPECT_EQ(best->index, *test.index) << testing::PrintToString(test.lane);
            EXPECT_EQ(best->element, test.lane.data() + *test.index);
        }
        for (const std::ptrdiff_t stride : {1, 2, 3, -1, -2}) {
            EXPECT_EQ(strided_answer(test.lane, stride), test.index)
                << testing::PrintToString(test.lane) << " stride " << stride;
        }
    }
}

TEST(TranslateArgmax, FoldWithNothingLeftAnswersTheGivenBest) {
    const float value = 1.0F;
    const std::vector<float> empty;
    const Best best = argmax_fold(ContiguousLane(empty), Best{7, &value}, 8);
    EXPECT_EQ(best.index, 7U);
    EXPECT_EQ(best.element, &value);
}

}  // namespace
}  // namespace olix::translate
