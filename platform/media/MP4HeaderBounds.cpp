/*
 * Walks the boxes of an MP4 file and refuses it, with a reason, when a table claims more entries
 * than its bytes, the file's size or fixed limits allow. Walker::run() starts walk(), which sizes
 * each box; visit() enters containers and passes tables to judgeTable(), and a broken bound throws
 * Refused back to run(). Counts of one track gather in a Track and are judged once its boxes are
 * read, while two totals span the file. No result means only that nothing was refused: a file that
 * cannot be opened or does not begin like an MP4 gives none too.
 */
#include "platform/media/MP4HeaderBounds.h"

#include "platform/foundation/UniqueFd.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <string_view>

namespace quorvel::MP4HeaderBounds {

namespace {

// Boxes within boxes deeper than this are not read (FFmpeg's reader stops sooner).
constexpr int maxDepth = 16;
// Box fields are a few bytes each, so one aligned block is kept and neighbouring reads come from
// it.
constexpr qint64 blockBytes = 64 * 1024;

struct Refused {
    QString reason;
};

// A box of entries counted up front, and its name in a refusal.
struct TableBox {
    std::string_view type;
    const char *name;
};

constexpr TableBox tableBoxes[] = {
    {"stts", "time-to-sample table"},  {"ctts", "composition offset table"}, {"stsc", "sample-to-chunk table"},
    {"stco", "chunk offset table"},    {"co64", "chunk offset table"},       {"stss", "sync sample table"},
    {"stps", "sync sample table"},     {"stsz", "sample size table"},        {"stz2", "sample size table"},
    {"elst", "edit list"},             {"trun", "track run"},                {"sidx", "segment index"},
    {"tfra", "fragment index"},        {"sbgp", "sample group table"},
};

bool isContainer(std::string_view type, int depth)
{
    // At the top only these three are entered, and further down only the names below, whatever box
    // they lie in.
    if (depth == 0)
        return type == "moov" || type == "moof" || type == "mfra";
    return type == "trak" || type == "mdia" || type == "minf" || type == "stbl" || type == "edts" || type == "traf"
           || type == "mvex";
}

// What the tables of one trak or traf say, kept until its end because they may come in any order.
struct Track {
    quint64 samples = 0;
    quint64 edits = 0;
    // Of one size, from a constant-size sample size table.
    quint64 samplesOfOneSize = 0;
    // A sound track whose time-to-sample table is one entry of unit durations: FFmpeg indexes
    // such uncompressed audio by chunk, not by sample.
    bool sound = false;
    bool unitDurations = false;
};

class Walker {
public:
    Walker(const ReadAt &read, qint64 fileSize) : m_read(read), m_fileSize(fileSize) {}

    std::optional<QString> run()
    {
        if (m_fileSize < 8 || !looksLikeABox(0))
            return std::nullopt;
        try {
            // Outside a trak or traf there is no track to fill, hence the null.
            walk(0, m_fileSize, 0, nullptr);
        } catch (const Refused &refused) {
            return refused.reason;
        }
        return std::nullopt;
    }

private:
    // FFmpeg's MP4 reader takes a file whose first box has a size and a name of letters.
    bool looksLikeABox(qint64 offset)
    {
        const quint32 size = u32(offset);
        const QByteArray type = bytes(offset + 4, 4);
        // Sizes 0 and 1 are codes, for a box reaching to the end and for a 64-bit size after the
        // name; any other must cover the 8-byte header.
        if (type.size() != 4 || (size != 0 && size != 1 && size < 8))
            return false;
        for (const char c : type) {
            if (c < 0x20 || c > 0x7e)
                return false;
        }
        return true;
    }

    QByteArray bytes(qint64 offset, qint64 size)
    {
        if (offset < 0 || size <= 0 || offset >= m_fileSize)
            return {};
        // Offset 70000 falls in the block at 65536. Eight bytes at 65530 would run past their
        // block's end and bypass it.
        const qint64 start = offset / blockBytes * blockBytes;
        if (offset + size > start + blockBytes) // across blocks: rare, read directly
            return m_read(offset, size);
        if (start != m_blockStart) {
            m_block = m_read(start, blockBytes);
            m_blockStart = start;
        }
        return m_block.mid(offset - start, size);
    }

    quint64 number(qint64 offset, int size)
    {
        const QByteArray raw = bytes(offset, size);
        quint64 value = 0;
        for (const char c : raw)
            value = value << 8 | quint8(c);
        // A number cut short by the file's end counts as 0, not as the bytes that were there.
        return raw.size() == size ? value : 0;
    }
    quint32 u32(qint64 offset) { return quint32(number(offset, 4)); }

    void walk(qint64 at, qint64 end, int depth, Track *track)
    {
        while (at + 8 <= end) {
            quint64 size = u32(at);
            const QByteArray typeBytes = bytes(at + 4, 4);
            const std::string_view type(typeBytes.constData(), size_t(typeBytes.size()));
            qint64 header = 8;
            if (size == 1) {
                size = number(at + 8, 8);
                header = 16;
            } else if (size == 0) {
                size = quint64(end - at);
            }
            // Also what makes the loop end: every box passed moves `at` on by at least 8.
            if (size < quint64(header))
                return; // the reader stops at a box it cannot size
            // A box claiming to reach past its parent is cut at the parent's end, so its tables
            // are measured by the bytes really there. The sizes are compared unsigned before any
            // conversion, so a huge 64-bit one cannot overflow. Contents that would begin after
            // the cut end count as empty in walk() and judgeTable().
            const qint64 boxEnd = size > quint64(end - at) ? end : at + qint64(size);
            visit(type, at + header, boxEnd, depth, track);
            at = boxEnd;
        }
    }

    void visit(std::string_view type, qint64 begin, qint64 end, int depth, Track *track)
    {
        if (depth < maxDepth && isContainer(type, depth)) {
            // Containers inside a track hand the same Track down, so the tables in stbl and the
            // handler in mdia fill one record.
            if (type != "trak" && type != "traf")
                return walk(begin, end, depth + 1, track);
            Track own;
            walk(begin, end, depth + 1, &own);
            judgeEdits(own);
            // Decided here rather than at the size table, since the handler or the time-to-sample
            // table may come after it. The exempt track's samples were still held against the
            // file's size.
            if (!(own.sound && own.unitDurations))
                judgeSamplesWithoutSizes("sample size table", own.samplesOfOneSize);
            return;
        }
        // The media's handler; QuickTime's data handler below it never names a media type.
        if (type == "hdlr" && track) {
            // The handler type follows 4 bytes of version and flags and 4 more. Once a track is
            // found to be sound, a later handler does not undo it.
            track->sound = track->sound || bytes(begin + 8, 4) == "soun";
            return;
        }
        for (const TableBox &table : tableBoxes) {
            if (table.type == type)
                return judgeTable(table, begin, end, track);
        }
    }

    void judgeTable(const TableBox &table, qint64 begin, qint64 end, Track *track)
    {
        const qint64 length = end - begin;
        if (length < 8)
            return; // too short to hold a count: the reader refuses it itself
        // The first byte is the version, the other three the flags.
        const quint8 version = quint8(number(begin, 1));
        const quint32 flags = u32(begin) & 0xffffff;
        const std::string_view type = table.type;
        qint64 fixed = 8;
        quint64 count = u32(begin + 4);
        quint64 entryBits = 0;
        if (type == "stts" || type == "ctts" || type == "co64" || type == "sbgp") {
            entryBits = 64;
            // After the version and the entry count, the single entry holds a sample count at 8
            // and the duration at 12.
            if (type == "stts" && track)
                track->unitDurations = count == 1 && u32(begin + 12) == 1;
            if (type == "sbgp") {
                // The grouping type, and in version 1 a parameter, stand before the count, which
                // is the last 4 bytes of the fixed part.
                fixed = version == 1 ? 16 : 12;
                count = u32(begin + fixed - 4);
            }
        } else if (type == "stsc") {
            entryBits = 96;
        } else if (type == "stco" || type == "stss" || type == "stps") {
            entryBits = 32;
        } else if (type == "elst") {
            // Two times and a rate: 8 + 8 + 4 bytes in version 1, 4 + 4 + 4 otherwise.
            entryBits = version == 1 ? 160 : 96;
            if (track)
                track->edits = count;
            if (count > maxEditListEntries)
                throw Refused{QStringLiteral("its edit list holds %1 entries, more than %2").arg(count).arg(maxEditListEntries)};
        } else if (type == "stsz" || type == "stz2") {
            fixed = 12;
            count = u32(begin + 8);
            const quint32 sampleSize = u32(begin + 4);
            // An stsz with a sample size of its own lists no entries, so its count costs no bytes
            // and the room check below cannot bound it; the judge functions do. In stz2 the low
            // byte is the width of an entry in bits.
            entryBits = type == "stz2" ? (sampleSize & 0xff) : (sampleSize == 0 ? 32 : 0);
            if (track) {
                track->samples = count;
                track->samplesOfOneSize = entryBits == 0 ? count : 0;
            }
            judgeSamplesAgainstTheFile(table.name, entryBits == 0 ? count : 0);
        } else if (type == "trun") {
            // A data offset and first-sample flags are each there only if their flag is set. Each
            // of the four flags in 0xf00 adds 32 bits to every sample: flags 0x301 give 12 fixed
            // bytes and 64-bit entries.
            fixed = 8 + (flags & 0x1 ? 4 : 0) + (flags & 0x4 ? 4 : 0);
            entryBits = 32 * quint64(std::popcount(flags & 0xf00));
            // 0x200 says each sample carries its size; without it the count is judged as samples
            // without sizes.
            const quint64 sizeless = flags & 0x200 ? 0 : count;
            judgeSamplesAgainstTheFile(table.name, sizeless);
            judgeSamplesWithoutSizes(table.name, sizeless);
        } else if (type == "sidx") {
            fixed = version == 0 ? 24 : 32;
            // The count here has only 16 bits, the last two bytes of the fixed part.
            count = number(begin + fixed - 2, 2);
            entryBits = 96;
        } else if (type == "tfra") {
            fixed = 16;
            const quint32 lengths = u32(begin + 8);
            count = u32(begin + 12);
            // A time and an offset, then three numbers whose lengths less one are 2-bit fields:
            // version 1 with all three at 0 makes 16 + 3 = 19 bytes.
            entryBits = 8 * quint64((version == 1 ? 16 : 8) + ((lengths >> 4) & 3) + ((lengths >> 2) & 3) + (lengths & 3) + 3);
        }
        // A time-to-sample table of 24 bytes has 16 left after its fixed part, room for 16 * 8 /
        // 64 = 2 entries; a claim of 3 is refused.
        const quint64 room = length > fixed ? quint64(length - fixed) : 0;
        if (entryBits > 0 && count > room * 8 / entryBits)
            throw Refused{QStringLiteral("its %1 claims %2 entries, more than its %3 bytes hold").arg(table.name).arg(count).arg(room)};
    }

    // Samples of which no table gives sizes each still take at least a byte of the file.
    void judgeSamplesAgainstTheFile(const char *name, quint64 count)
    {
        // A total over the whole file, so that many tables cannot each claim all its bytes.
        m_claimedWithoutSizes += count;
        if (m_claimedWithoutSizes > quint64(m_fileSize))
            throw Refused{QStringLiteral("its %1 claims %2 samples, more than the file has bytes").arg(name).arg(count)};
    }

    // And each becomes an index entry: the file's whole count is bounded.
    void judgeSamplesWithoutSizes(const char *name, quint64 count)
    {
        m_samplesWithoutSizes += count;
        if (m_samplesWithoutSizes > maxSamplesWithoutSizes)
            throw Refused{QStringLiteral("its %1 claims %2 samples without sizes, more than %3 in the file")
                              .arg(name)
                              .arg(count)
                              .arg(maxSamplesWithoutSizes)};
    }

    static void judgeEdits(const Track &track)
    {
        // Each edit may index the samples again, so the product is bounded. Both counts come from
        // 32-bit fields, so it fits 64 bits. One or two edits pass whatever the sample count.
        if (track.edits > 2 && track.edits * track.samples > maxEditedIndexEntries)
            throw Refused{QStringLiteral("its edit list of %1 entries over %2 samples would make more than %3 index entries")
                              .arg(track.edits)
                              .arg(track.samples)
                              .arg(maxEditedIndexEntries)};
    }

    // Held by reference: the function must outlive the walker.
    const ReadAt &m_read;
    const qint64 m_fileSize;
    QByteArray m_block;
    // No aligned block starts at -1, so the first read always fills the block.
    qint64 m_blockStart = -1;
    quint64 m_claimedWithoutSizes = 0;
    quint64 m_samplesWithoutSizes = 0;
};

} // namespace

std::optional<QString> refusal(const ReadAt &read, qint64 fileSize)
{
    return Walker(read, fileSize).run();
}

std::optional<QString> refusal(const QString &path)
{
    // Opened without blocking and judged only when it is a regular file; the open that follows
    // refuses anything else with its own words.
    const UniqueFd file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat status {};
    if (!file.isValid() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    const ReadAt read = [&file](qint64 offset, qint64 size) {
        QByteArray buffer(size, '\0');
        qint64 done = 0;
        // pread may give less than asked, so it is repeated until the end of the file or an error.
        // The buffer is then cut to what came, which is how number() notices a short read.
        while (done < size) {
            const ssize_t got = ::pread(file.get(), buffer.data() + done, size_t(size - done), off_t(offset + done));
            if (got <= 0)
                break;
            done += got;
        }
        buffer.truncate(done);
        return buffer;
    };
    return refusal(read, qint64(status.st_size));
}

} // namespace quorvel::MP4HeaderBounds
