#pragma once

// The children of a YAML collection: the few operations of a vector that trees need, in one
// pointer instead of three, since a large document has a node for every key and value and most
// nodes have no children at all. The count and the room live in front of the elements, in the
// list's own allocation or in memory its owner lends (a composed document's arena).

#include <algorithm>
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

    // The bytes and the alignment that a list of `count` elements takes in lent memory.
    static constexpr std::size_t bytesFor(std::size_t count) { return elementsOffset + count * sizeof(T); }
    static constexpr std::size_t alignment() { return listAlignment; }

    // A list of the `count` elements from `first` on, moved into `storage`: memory of bytesFor(count)
    // bytes at alignment() that stays valid while the list lives and that its lender gives back.
    static YamlChildren movedInto(void *storage, T *first, std::size_t count)
    {
        if (count > maximumCapacity)
            throw std::length_error("too many YAML children");
        YamlChildren children;
        children.m_list = ::new (storage) List{static_cast<std::uint32_t>(count), static_cast<std::uint32_t>(count) | lentFlag};
        std::uninitialized_move(first, first + count, elements(children.m_list));
        return children;
    }

    void swap(YamlChildren &other) noexcept { std::swap(m_list, other.m_list); }

    std::size_t size() const { return m_list ? m_list->size : 0; }
    std::size_t capacity() const { return m_list ? m_list->capacity & ~lentFlag : 0; }
    bool empty() const { return size() == 0; }
    T *data() { return m_list ? elements(m_list) : nullptr; }
    const T *data() const { return m_list ? elements(m_list) : nullptr; }

    iterator begin() { return data(); }
    iterator end() { return data() + size(); }
    const_iterator begin() const { return data(); }
    const_iterator end() const { return data() + size(); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    reverse_iterator rbegin() { return reverse_iterator(end()); }
    reverse_iterator rend() { return reverse_iterator(begin()); }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }
    const_reverse_iterator crbegin() const { return rbegin(); }
    const_reverse_iterator crend() const { return rend(); }

    T &operator[](std::size_t index) { return data()[index]; }
    const T &operator[](std::size_t index) const { return data()[index]; }
    const T &at(std::size_t index) const
    {
        if (index >= size())
            throw std::out_of_range("YAML child index out of range");
        return data()[index];
    }
    T &front() { return data()[0]; }
    const T &front() const { return data()[0]; }
    T &back() { return data()[size() - 1]; }
    const T &back() const { return data()[size() - 1]; }

    void reserve(std::size_t capacity)
    {
        if (capacity <= this->capacity())
            return;
        if (capacity > maximumCapacity)
            throw std::length_error("too many YAML children");
        List *grown = ::new (::operator new(bytesFor(capacity), std::align_val_t(listAlignment))) List;
        grown->capacity = static_cast<std::uint32_t>(capacity);
        if (m_list) {
            std::uninitialized_move(begin(), end(), elements(grown));
            grown->size = m_list->size;
        }
        List *old = std::exchange(m_list, grown);
        if (old)
            dispose(old);
    }
    void push_back(const T &item) { emplace_back(item); }
    void push_back(T &&item) { emplace_back(std::move(item)); }
    template <class... Args>
    T &emplace_back(Args &&...args)
    {
        if (size() == capacity()) {
            // The new element is made first: `args` may name an element of this list.
            T item(std::forward<Args>(args)...);
            reserve(capacity() ? capacity() * 2 : 4);
            return *::new (static_cast<void *>(elements(m_list) + m_list->size++)) T(std::move(item));
        }
        return *::new (static_cast<void *>(elements(m_list) + m_list->size++)) T(std::forward<Args>(args)...);
    }
    void clear()
    {
        if (!m_list)
            return;
        std::destroy(begin(), end());
        m_list->size = 0;
    }

private:
    struct List {
        std::uint32_t size = 0;
        std::uint32_t capacity = 0;  // with lentFlag when the memory is lent
    };
    static constexpr std::uint32_t lentFlag = 0x80000000u;
    static constexpr std::size_t listAlignment = std::max(alignof(List), alignof(T));
    // The elements start at the first multiple of their alignment past the count and the room.
    static constexpr std::size_t elementsOffset = (sizeof(List) + alignof(T) - 1) / alignof(T) * alignof(T);
    static constexpr std::size_t maximumCapacity = (lentFlag - 1 - elementsOffset) / sizeof(T);

    static T *elements(List *list) { return reinterpret_cast<T *>(reinterpret_cast<std::byte *>(list) + elementsOffset); }
    static const T *elements(const List *list)
    {
        return reinterpret_cast<const T *>(reinterpret_cast<const std::byte *>(list) + elementsOffset);
    }
    // Destroys what the list still holds (moved-from elements too) and gives back its memory
    // unless that was lent.
    static void dispose(List *list)
    {
        std::destroy(elements(list), elements(list) + list->size);
        const bool lent = list->capacity & lentFlag;
        list->~List();
        if (!lent)
            ::operator delete(list, std::align_val_t(listAlignment));
    }

    void release()
    {
        if (m_list)
            dispose(std::exchange(m_list, nullptr));
    }

    List *m_list = nullptr;
};

} // namespace quorvel::yaml
