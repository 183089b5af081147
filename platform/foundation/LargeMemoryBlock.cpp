#include "platform/foundation/LargeMemoryBlock.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>
#include <utility>

namespace quorvel {

namespace {

// `bytes` mapped at a huge-page boundary: a larger range is mapped and what lies outside the
// aligned part is given back. None when the system refuses the mapping.
std::byte *mapAligned(std::size_t bytes)
{
    const std::size_t alignment = LargeMemoryBlock::hugePageBytes;
    void *mapped = mmap(nullptr, bytes + alignment, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + alignment - 1) & ~(std::uintptr_t(alignment) - 1);
    if (aligned > start)
        munmap(mapped, aligned - start);
    if (const std::size_t tail = start + alignment - aligned)
        munmap(reinterpret_cast<void *>(aligned + bytes), tail);
#ifdef MADV_HUGEPAGE
    // Only advice: where the system has no huge pages to give, the block is plain memory.
    madvise(reinterpret_cast<void *>(aligned), bytes, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<std::byte *>(aligned);
}

} // namespace

LargeMemoryBlock::LargeMemoryBlock(std::size_t bytes) : m_size(bytes)
{
    if (bytes >= hugePageBytes && bytes % hugePageBytes == 0) {
        m_data = mapAligned(bytes);
        m_mapped = m_data != nullptr;
    }
    if (!m_data)
        m_data = static_cast<std::byte *>(::operator new(bytes));
}

LargeMemoryBlock::~LargeMemoryBlock() { release(); }

LargeMemoryBlock::LargeMemoryBlock(LargeMemoryBlock &&other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)), m_mapped(other.m_mapped)
{
}

LargeMemoryBlock &LargeMemoryBlock::operator=(LargeMemoryBlock &&other) noexcept
{
    if (this != &other) {
        release();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_mapped = other.m_mapped;
    }
    return *this;
}

void LargeMemoryBlock::release()
{
    if (!m_data)
        return;
    if (m_mapped)
        munmap(m_data, m_size);
    else
        ::operator delete(m_data);
    m_data = nullptr;
}

} // namespace quorvel
