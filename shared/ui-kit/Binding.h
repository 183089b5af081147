#pragma once

#include <functional>

namespace quorvel {

// A two-way binding to a value that another view keeps: the view reads through `get` and writes
// through `set`, and never holds a copy of its own.
template <class T>
struct Binding {
    std::function<T()> get;
    std::function<void(T)> set;
};

} // namespace quorvel
