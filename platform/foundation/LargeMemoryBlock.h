#pragma once

// Memory for one large block that code walks many times over, such as a big document's tree. A
// block of whole huge pages is mapped on its own and asks the system for huge pages: a walk over
// tens of megabytes in 4 KB pages misses the address cache on nearly every step. Any other size
// comes from the heap.

#include <cstddef>

namespace quorvel {

class LargeMemoryBlock {
public:
    // The size from which a block is mapped on its own; sizes that are a multiple of it are mapped
    // on huge-page boundaries.
    static constexpr std::size_t hugePageBytes = 2 * 1024 * 1024;

    // Throws std::bad_alloc when the memory cannot be had.
    explicit LargeMemoryBlock(std::size_t bytes);
    ~LargeMemoryBlock();
    LargeMemoryBlock(LargeMemoryBlock &&other) noexcept;
    LargeMemoryBlock &operator=(LargeMemoryBlock &&other) noexcept;
    LargeMemoryBlock(const LargeMemoryBlock &) = delete;
    LargeMemoryBlock &operator=(const LargeMemoryBlock &) = delete;

    std::byte *data() const { return m_data; }
    std::size_t size() const { return m_size; }

private:
    void release();

    std::byte *m_data = nullptr;
    std::size_t m_size = 0;
    bool m_mapped = false;
};

} // namespace quorvel
