#pragma once

#include <exception>

namespace quorvel {

// Whether a stored failure is an error of type E (or derived from it). An empty pointer holds
// nothing, so callers can ask before checking whether there was a failure at all.
template <class E>
bool holds(const std::exception_ptr &failure)
{
    if (!failure)
        return false;
    try {
        std::rethrow_exception(failure);
    } catch (const E &) {
        return true;
    } catch (...) {
    }
    return false;
}

} // namespace quorvel
