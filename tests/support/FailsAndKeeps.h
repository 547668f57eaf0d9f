#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <tuple>
#include <utility>

namespace testutil {

// State that is read through a function rather than copied: a builder's tree,
// a file's content.
template <class Read>
struct Observed {
    Read read;
};
template <class Read>
Observed(Read) -> Observed<Read>;

template <class T>
T Snapshot(const T& output) {
    return output;
}
template <class Read>
auto Snapshot(const Observed<Read>& observed) {
    return observed.read();
}

// 1 + the index of the first element that differs, 0 if none does.
template <class Tuple, size_t... I>
size_t FirstChange(const Tuple& before, const Tuple& after, std::index_sequence<I...>) {
    size_t first = 0;
    ((first == 0 && !(std::get<I>(before) == std::get<I>(after)) ? first = I + 1 : 0), ...);
    return first;
}

// The call fails (returns false) and every output is as it was before it:
//   EXPECT_TRUE(FailsAndKeeps([&] { return Read(bytes, node); }, node)) << context;
// An output is an object, copied before the call and compared after it, or
// an Observed reader of what the call may change.
template <class Call, class... Outputs>
::testing::AssertionResult FailsAndKeeps(Call&& call, const Outputs&... outputs) {
    const auto before = std::make_tuple(Snapshot(outputs)...);
    if (std::forward<Call>(call)()) return ::testing::AssertionFailure() << "the call succeeded";
    const size_t changed =
        FirstChange(before, std::make_tuple(Snapshot(outputs)...), std::index_sequence_for<Outputs...>());
    if (changed == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the call failed but changed output " << changed << " of "
                                         << sizeof...(Outputs);
}

}  // namespace testutil
