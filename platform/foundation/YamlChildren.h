#pragma once

// The children of a YAML collection: the few operations of a vector that trees need, in 16 bytes
// instead of 24, since a large document has a node for every key and value and most nodes have
// no children at all.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

namespace quorvel::yaml {

template <class T>
class YamlChildren {
public:
    using value_type = T;
    using size_type = std::size_t;
    using iterator = T *;
    using const_iterator = const T *;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    YamlChildren() = default;
    YamlChildren(const YamlChildren &other) { *this = other; }
    YamlChildren(YamlChildren &&other) noexcept { swap(other); }
    ~YamlChildren() { release(); }

    YamlChildren &operator=(const YamlChildren &other)
    {
        if (this == &other)
            return *this;
        YamlChildren copy;
        copy.reserve(other.size());
        for (const T &item : other)
            copy.push_back(item);
        swap(copy);
        return *this;
    }
    YamlChildren &operator=(YamlChildren &&other) noexcept
    {
        YamlChildren taken(std::move(other));
        swap(taken);
        return *this;
    }

    void swap(YamlChildren &other) noexcept
    {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_capacity, other.m_capacity);
    }

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    T *data() { return m_data; }
    const T *data() const { return m_data; }

    iterator begin() { return m_data; }
    iterator end() { return m_data + m_size; }
    const_iterator begin() const { return m_data; }
    const_iterator end() const { return m_data + m_size; }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    reverse_iterator rbegin() { return reverse_iterator(end()); }
    reverse_iterator rend() { return reverse_iterator(begin()); }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }
    const_reverse_iterator crbegin() const { return rbegin(); }
    const_reverse_iterator crend() const { return rend(); }

    T &operator[](std::size_t index) { return m_data[index]; }
    const T &operator[](std::size_t index) const { return m_data[index]; }
    const T &at(std::size_t index) const
    {
        if (index >= m_size)
            throw std::out_of_range("YAML child index out of range");
        return m_data[index];
    }
    T &front() { return m_data[0]; }
    const T &front() const { return m_data[0]; }
    T &back() { return m_data[m_size - 1]; }
    const T &back() const { return m_data[m_size - 1]; }

    void reserve(std::size_t capacity)
    {
        if (capacity <= m_capacity)
            return;
        if (capacity > maximumCapacity)
            throw std::length_error("too many YAML children");
        T *storage = static_cast<T *>(::operator new(capacity * sizeof(T), std::align_val_t(alignof(T))));
        std::uninitialized_move(begin(), end(), storage);
        const std::uint32_t size = m_size;
        release();
        m_data = storage;
        m_size = size;
        m_capacity = static_cast<std::uint32_t>(capacity);
    }
    void push_back(const T &item) { emplace_back(item); }
    void push_back(T &&item) { emplace_back(std::move(item)); }
    template <class... Args>
    T &emplace_back(Args &&...args)
    {
        if (m_size == m_capacity) {
            // The new element is made first: `args` may name an element of this list.
            T item(std::forward<Args>(args)...);
            reserve(m_capacity ? std::size_t(m_capacity) * 2 : 4);
            return *::new (static_cast<void *>(m_data + m_size++)) T(std::move(item));
        }
        return *::new (static_cast<void *>(m_data + m_size++)) T(std::forward<Args>(args)...);
    }
    void clear()
    {
        std::destroy(begin(), end());
        m_size = 0;
    }

private:
    static constexpr std::size_t maximumCapacity = std::numeric_limits<std::uint32_t>::max();

    void release()
    {
        clear();
        if (m_data)
            ::operator delete(m_data, std::align_val_t(alignof(T)));
        m_data = nullptr;
        m_capacity = 0;
    }

    T *m_data = nullptr;
    std::uint32_t m_size = 0;
    std::uint32_t m_capacity = 0;
};

} // namespace quorvel::yaml
