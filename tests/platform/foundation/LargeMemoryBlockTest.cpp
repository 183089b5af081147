#include "platform/foundation/LargeMemoryBlock.h"

#include <QFile>
#include <QList>
#include <QString>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>

using namespace quorvel;

namespace {

// The kernel's flags of the mapping that holds `address`, as /proc/self/smaps lists them.
QString mappingFlags(const void *address)
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return {};
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    bool inside = false;
    // Files of /proc report no size, so the whole text is read at once rather than line by line.
    const QList<QByteArray> lines = smaps.readAll().split('\n');
    for (const QByteArray &text : lines) {
        const QString line = QString::fromLatin1(text).trimmed();
        const qsizetype dash = line.indexOf(u'-');
        const qsizetype space = line.indexOf(u' ');
        bool startRead = false, endRead = false;
        if (dash > 0 && space > dash) {
            const std::uintptr_t start = line.left(dash).toULongLong(&startRead, 16);
            const std::uintptr_t end = line.mid(dash + 1, space - dash - 1).toULongLong(&endRead, 16);
            if (startRead && endRead) {
                inside = at >= start && at < end;
                continue;
            }
        }
        if (inside && line.startsWith(QLatin1String("VmFlags:")))
            return line;
    }
    return {};
}

bool systemOffersHugePages()
{
    QFile setting(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled"));
    return setting.open(QIODevice::ReadOnly) && !setting.readAll().contains("[never]");
}

} // namespace

// Whole huge pages are mapped on their boundary and advised; any other size is plain heap memory.
// Every byte can be written and read back, also after the block has moved.
TEST(LargeMemoryBlockTest, WholeHugePagesAreMappedOnTheirBoundaryAndOtherSizesComeFromTheHeap)
{
    const struct {
        std::size_t bytes;
        bool hugePages;
    } rows[] = {
        {16 * 1024, false},
        {LargeMemoryBlock::hugePageBytes + 4096, false},
        {LargeMemoryBlock::hugePageBytes, true},
        {3 * LargeMemoryBlock::hugePageBytes, true},
    };
    for (const auto &row : rows) {
        LargeMemoryBlock block(row.bytes);
        ASSERT_NE(block.data(), nullptr) << row.bytes;
        EXPECT_EQ(block.size(), row.bytes);
        std::memset(block.data(), 0x5a, row.bytes);
        LargeMemoryBlock moved(std::move(block));
        EXPECT_EQ(block.data(), nullptr);
        EXPECT_EQ(moved.data()[0], std::byte{0x5a});
        EXPECT_EQ(moved.data()[row.bytes - 1], std::byte{0x5a});
        const bool aligned = reinterpret_cast<std::uintptr_t>(moved.data()) % LargeMemoryBlock::hugePageBytes == 0;
        if (row.hugePages) {
            EXPECT_TRUE(aligned) << row.bytes;
            if (systemOffersHugePages()) {
                EXPECT_TRUE(mappingFlags(moved.data()).contains(QLatin1String(" hg"))) << row.bytes;
            }
        } else {
            EXPECT_FALSE(mappingFlags(moved.data()).contains(QLatin1String(" hg"))) << row.bytes;
        }
    }
}
