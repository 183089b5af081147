#pragma once

#include <compare>
#include <concepts>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace quorvel {

// An optional value kept on the heap: one pointer wide whatever the value's size, for the large
// groups of a record that are seldom set (a clip's caption, keying or crop), so that records held
// by the thousand stay small. A plain value like std::optional: copies copy the value, equality
// compares presence and then the values, and it converts to and from std::optional<T>.
template <class T>
class BoxedOptional {
public:
    using value_type = T;

    BoxedOptional() noexcept = default;
    BoxedOptional(std::nullopt_t) noexcept {}
    BoxedOptional(const T &value) : m_value(std::make_unique<T>(value)) {}
    BoxedOptional(T &&value) : m_value(std::make_unique<T>(std::move(value))) {}
    // A template, so that a braced list makes a T and never an ambiguous std::optional.
    template <class O>
        requires std::same_as<std::remove_cvref_t<O>, std::optional<T>>
    BoxedOptional(O &&value)
    {
        if (value)
            m_value = std::make_unique<T>(*std::forward<O>(value));
    }
    BoxedOptional(const BoxedOptional &other) : m_value(other.m_value ? std::make_unique<T>(*other.m_value) : nullptr) {}
    BoxedOptional(BoxedOptional &&) noexcept = default;

    BoxedOptional &operator=(const BoxedOptional &other)
    {
        if (this != &other)
            assign(other.m_value.get());
        return *this;
    }
    BoxedOptional &operator=(BoxedOptional &&) noexcept = default;
    BoxedOptional &operator=(std::nullopt_t) noexcept
    {
        m_value.reset();
        return *this;
    }
    BoxedOptional &operator=(const T &value)
    {
        assign(&value);
        return *this;
    }
    BoxedOptional &operator=(T &&value)
    {
        if (m_value)
            *m_value = std::move(value);
        else
            m_value = std::make_unique<T>(std::move(value));
        return *this;
    }
    template <class O>
        requires std::same_as<std::remove_cvref_t<O>, std::optional<T>>
    BoxedOptional &operator=(O &&value)
    {
        if (!value)
            m_value.reset();
        else
            *this = *std::forward<O>(value);
        return *this;
    }

    bool has_value() const noexcept { return m_value != nullptr; }
    explicit operator bool() const noexcept { return has_value(); }

    const T &operator*() const { return *m_value; }
    T &operator*() { return *m_value; }
    const T *operator->() const { return m_value.get(); }
    T *operator->() { return m_value.get(); }

    const T &value() const
    {
        if (!m_value)
            throw std::bad_optional_access();
        return *m_value;
    }
    T &value()
    {
        if (!m_value)
            throw std::bad_optional_access();
        return *m_value;
    }
    template <class U> T value_or(U &&fallback) const
    {
        return m_value ? *m_value : static_cast<T>(std::forward<U>(fallback));
    }

    void reset() noexcept { m_value.reset(); }
    template <class... Args> T &emplace(Args &&...args)
    {
        m_value = std::make_unique<T>(std::forward<Args>(args)...);
        return *m_value;
    }

    // A copy as a std::optional, for callers that take one.
    std::optional<T> optional() const { return m_value ? std::optional<T>(*m_value) : std::nullopt; }
    operator std::optional<T>() const { return optional(); }

    friend bool operator==(const BoxedOptional &a, const BoxedOptional &b)
    {
        if (a.has_value() != b.has_value())
            return false;
        return !a.has_value() || *a == *b;
    }
    friend bool operator==(const BoxedOptional &a, std::nullopt_t) noexcept { return !a.has_value(); }
    friend bool operator==(const BoxedOptional &a, const T &b) { return a.has_value() && *a == b; }
    friend bool operator==(const BoxedOptional &a, const std::optional<T> &b)
    {
        if (a.has_value() != b.has_value())
            return false;
        return !a.has_value() || *a == *b;
    }

private:
    void assign(const T *value)
    {
        if (!value)
            m_value.reset();
        else if (m_value)
            *m_value = *value;
        else
            m_value = std::make_unique<T>(*value);
    }

    std::unique_ptr<T> m_value;
};

} // namespace quorvel
