// SPDX-License-Identifier: MIT
// What the library calls and older emscripten releases lack, forced into every source of the
// WebAssembly build only: a few range algorithms of C++20 that LLVM 14's libc++ has not (each is the
// iterator algorithm over the range's begin and end, as the standard defines it; a libc++ that has
// them uses its own), and renameat2, which fails with ENOSYS as on a kernel without it.
#pragma once

#include <cerrno>

#include <algorithm>
#include <iterator>
#include <ranges>
#include <utility>

#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 15000
namespace std::ranges {

template <class R, class P>
constexpr bool all_of(R&& r, P pred) {
    return std::all_of(std::ranges::begin(r), std::ranges::end(r), std::move(pred));
}
template <class R, class P>
constexpr bool any_of(R&& r, P pred) {
    return std::any_of(std::ranges::begin(r), std::ranges::end(r), std::move(pred));
}
template <class R, class P>
constexpr bool none_of(R&& r, P pred) {
    return std::none_of(std::ranges::begin(r), std::ranges::end(r), std::move(pred));
}
template <class R, class T>
constexpr auto count(R&& r, const T& value) {
    return std::count(std::ranges::begin(r), std::ranges::end(r), value);
}
template <class R, class P>
constexpr auto count_if(R&& r, P pred) {
    return std::count_if(std::ranges::begin(r), std::ranges::end(r), std::move(pred));
}
template <class R, class T>
constexpr auto find(R&& r, const T& value) {
    return std::find(std::ranges::begin(r), std::ranges::end(r), value);
}
template <class R, class P>
constexpr auto find_if(R&& r, P pred) {
    return std::find_if(std::ranges::begin(r), std::ranges::end(r), std::move(pred));
}
template <class R, class C = std::less<>>
constexpr auto max_element(R&& r, C less = {}) {
    return std::max_element(std::ranges::begin(r), std::ranges::end(r), std::move(less));
}
template <class R, class C = std::less<>>
constexpr auto min_element(R&& r, C less = {}) {
    return std::min_element(std::ranges::begin(r), std::ranges::end(r), std::move(less));
}
template <class R1, class R2, class P = std::equal_to<>>
constexpr bool equal(R1&& a, R2&& b, P pred = {}) {
    return std::equal(std::ranges::begin(a), std::ranges::end(a), std::ranges::begin(b), std::ranges::end(b),
                      std::move(pred));
}
template <class R, class O, class F>
constexpr void transform(R&& r, O out, F f) {
    std::transform(std::ranges::begin(r), std::ranges::end(r), out, std::move(f));
}
template <class R, class C = std::less<>>
constexpr void sort(R&& r, C less = {}) {
    std::sort(std::ranges::begin(r), std::ranges::end(r), std::move(less));
}

}  // namespace std::ranges
#endif

#if defined(__EMSCRIPTEN__) && !defined(RENAME_NOREPLACE)
#define RENAME_NOREPLACE 1
inline int renameat2(int, const char*, int, const char*, unsigned) {
    errno = ENOSYS;
    return -1;
}
#endif
