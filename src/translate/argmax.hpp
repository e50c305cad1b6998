#pragma once
// The greedy decoder's choice of the next token: the index of the highest
// score in one lane of the decoder's output, read in place. Equal scores go to
// the later element, and NaN never wins a comparison on either side, so the
// element after a NaN takes over.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace olix::translate {

// Scores that lie next to each other: [at, end).
struct ContiguousLane {
    const float* at = nullptr;
    const float* end = nullptr;

    explicit ContiguousLane(std::span<const float> scores)
        : at(scores.data()), end(scores.data() + scores.size()) {}

    const float* next() { return at == end ? nullptr : at++; }
};

// Element k lies k strides (elements, not bytes; may be negative) from
// element 0.
struct StridedLane {
    const float* first = nullptr;
    std::size_t length = 0;
    std::ptrdiff_t stride = 1;
    std::size_t position = 0;

    StridedLane(const float* element_zero, std::size_t count, std::ptrdiff_t step)
        : first(element_zero), length(count), stride(step) {}

    const float* next() {
        if (position >= length) {
            return nullptr;
        }
        return first + static_cast<std::ptrdiff_t>(position++) * stride;
    }
};

// An index in lane order and the element that bears it.
struct Best {
    std::uint64_t index = 0;
    const float* element = nullptr;
};

// Compares each remaining element with the best so far; next_index is the
// index of the first remaining element.
template <class Lane>
Best argmax_fold(Lane rest, Best best, std::uint64_t next_index) {
    while (const float* element = rest.next()) {
        // Ordered comparison: false whenever either side is NaN.
        if (!(*best.element > *element)) {
            best = Best{next_index, element};
        }
        ++next_index;
    }
    return best;
}

// Nothing for an empty lane.
template <class Lane>
std::optional<Best> argmax_logits(Lane lane) {
    const float* first = lane.next();
    if (first == nullptr) {
        return std::nullopt;
    }
    return argmax_fold(lane, Best{0, first}, 1);
}

}  // namespace olix::translate
