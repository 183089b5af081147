/*
 * Finds the start frame number of an MP4 or QuickTime file by walking its boxes by hand. Control
 * runs from readSourceStartTimecode: topLevelPayload hops over the top-level boxes to load "moov",
 * locateTimecodeSample picks a track inside that buffer, and four bytes are then read from the
 * same open file. Box positions are relative to the loaded payload, whereas chunk offsets count
 * from the start of the file, so the two must not be mixed. Failures travel up as an empty
 * optional, without saying which step failed.
 */
#include "Quorvel/editor/services/fcpxml-export/FCPXMLBoxReader.h"

#include "Quorvel/editor/services/fcpxml-export/CheckedArithmetic.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <new>

namespace quorvel::FCPXMLSemanticPlanning {

namespace {

// A regular file opened for positioned reads; never blocks on a pipe, never reads a device.
class RegularFile {
public:
    // Leaves the object closed instead of throwing, so callers ask isOpen() before they read. The
    // size is taken once here and not refreshed.
    explicit RegularFile(const QString &path)
    {
        const QByteArray encoded = QFile::encodeName(path);
        // O_NONBLOCK matters for the open itself: without it, opening a pipe for reading waits
        // until something opens the other end for writing.
        m_descriptor = ::open(encoded.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        struct ::stat status {};
        // Examines the descriptor rather than the path, so the file checked is the very one that
        // will be read. Going back to -1 after the close keeps the destructor from closing the
        // same number twice.
        if (m_descriptor >= 0 && (::fstat(m_descriptor, &status) != 0 || !S_ISREG(status.st_mode))) {
            ::close(m_descriptor);
            m_descriptor = -1;
        }
        if (m_descriptor >= 0)
            m_size = status.st_size;
    }
    ~RegularFile()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    // A copy would share the descriptor, and whichever object was destroyed first would close it
    // under the other.
    RegularFile(const RegularFile &) = delete;
    RegularFile &operator=(const RegularFile &) = delete;

    bool isOpen() const { return m_descriptor >= 0; }
    qint64 size() const { return m_size; }

    // Up to `length` bytes at `offset` (fewer at the end of the file); none on an error.
    std::optional<QByteArray> read(qint64 offset, qint64 length) const
    {
        if (offset < 0 || length < 0)
            return std::nullopt;
        QByteArray bytes(length, Qt::Uninitialized);
        qint64 filled = 0;
        while (filled < length) {
            // pread takes its own offset and leaves the descriptor's position alone, so reads can
            // come in any order. It may deliver less than asked, hence the loop that continues
            // from `filled`.
            const ssize_t got = ::pread(m_descriptor, bytes.data() + filled, size_t(length - filled), off_t(offset + filled));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return std::nullopt;
            if (got == 0)
                break;
            filled += got;
        }
        // The array started uninitialized, so the part never filled has to be cut off: asking for
        // 16 bytes with 10 left in the file returns 10.
        bytes.truncate(filled);
        return bytes;
    }

private:
    int m_descriptor = -1;
    qint64 m_size = 0;
};

bool isASCII(const QByteArray &bytes)
{
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) > 0x7F)
            return false;
    }
    return true;
}

// A box header at `position` of a buffer: type, header size and whole size; none when malformed.
struct BoxHeader {
    QByteArray type;
    qint64 headerSize = 8;
    qint64 size = 0;
};

std::optional<BoxHeader> parseHeader(const QByteArray &bytes, qint64 position)
{
    const auto size32 = readUInt32BE(bytes, position);
    if (!size32 || position + 8 > bytes.size())
        return std::nullopt;
    BoxHeader header;
    header.type = bytes.mid(position + 4, 4);
    if (!isASCII(header.type))
        return std::nullopt;
    // A 32-bit size of 1 marks a 64-bit size stored after the type. That header alone takes 16
    // bytes, so a smaller size would mean a negative payload, and one beyond the qint64 range
    // would turn negative in the cast.
    if (*size32 == 1) {
        const auto size64 = readUInt64BE(bytes, position + 8);
        if (!size64 || *size64 < 16 || *size64 > quint64(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        header.headerSize = 16;
        header.size = qint64(*size64);
    } else {
        // A box size counts its own header, so less than 8 is malformed. Refusing it, 0 included,
        // also guarantees that childBoxes moves forward with each box.
        if (*size32 < 8)
            return std::nullopt;
        header.size = *size32;
    }
    return header;
}

// Looks at direct children only. As childBoxes stops at the first malformed box, a child lying
// behind one is not found.
std::optional<MP4Box> firstChild(const QByteArray &buffer, const MP4Box &parent, const QString &type)
{
    for (const MP4Box &child : childBoxes(buffer, parent.start + parent.headerSize, parent.start + parent.size)) {
        if (child.type == type)
            return child;
    }
    return std::nullopt;
}

std::optional<quint32> trackID(const QByteArray &buffer, const MP4Box &track)
{
    const auto header = firstChild(buffer, track, QStringLiteral("tkhd"));
    if (!header)
        return std::nullopt;
    const qint64 payload = header->start + header->headerSize;
    if (payload >= header->start + header->size || payload >= buffer.size())
        return std::nullopt;
    // The first payload byte is the box version. Version 1 stores the two times before the id as
    // 64-bit values, which puts the id at 4 + 8 + 8 = 20; with 32-bit times it is at 4 + 4 + 4 =
    // 12.
    const int version = static_cast<unsigned char>(buffer.at(payload));
    return readUInt32BE(buffer, payload + (version == 1 ? 20 : 12));
}

std::optional<QByteArray> handlerType(const QByteArray &buffer, const MP4Box &track)
{
    const auto handler = findBox(buffer, track, {QStringLiteral("mdia"), QStringLiteral("hdlr")});
    if (!handler)
        return std::nullopt;
    const qint64 payload = handler->start + handler->headerSize;
    if (payload + 12 > buffer.size())
        return std::nullopt;
    // The handler type follows 4 bytes of version and flags and another 4-byte field.
    return buffer.mid(payload + 8, 4);
}

} // namespace

std::optional<quint32> readUInt32BE(const QByteArray &buffer, qint64 offset)
{
    // Comparing with size - 4, rather than adding 4 to the offset, cannot overflow on a huge
    // offset. A 3-byte buffer gives a limit of -1, so even offset 0 is refused.
    if (offset < 0 || offset > buffer.size() - 4)
        return std::nullopt;
    quint32 value = 0;
    // The bytes 00 00 01 02 give 1 * 256 + 2 = 258. The cast to unsigned keeps bytes above 0x7F
    // from being sign-extended over the bits already gathered.
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<unsigned char>(buffer.at(offset + i));
    return value;
}

std::optional<quint64> readUInt64BE(const QByteArray &buffer, qint64 offset)
{
    if (offset < 0 || offset > buffer.size() - 8)
        return std::nullopt;
    quint64 value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | static_cast<unsigned char>(buffer.at(offset + i));
    return value;
}

QList<MP4Box> childBoxes(const QByteArray &buffer, qint64 from, qint64 to)
{
    QList<MP4Box> boxes;
    qint64 position = std::max<qint64>(from, 0);
    const qint64 end = std::min<qint64>(to, buffer.size());
    while (position + 8 <= end) {
        const auto header = parseHeader(buffer, position);
        if (!header)
            break;
        // A box reaching past its container ends the walk, and those found before it are kept.
        // With an end of 100, a box at 60 of size 50 would finish at 110 and is left out.
        const auto boxEnd = checked::add(position, header->size);
        if (!boxEnd || *boxEnd > end)
            break;
        boxes.append({QString::fromLatin1(header->type), position, header->headerSize, header->size});
        position = *boxEnd;
    }
    return boxes;
}

std::optional<MP4Box> findBox(const QByteArray &buffer, const MP4Box &from, const QStringList &path)
{
    // The search begins at `from` itself, so an empty path returns it unchanged.
    std::optional<MP4Box> current = from;
    for (const QString &type : path) {
        current = firstChild(buffer, *current, type);
        if (!current)
            return std::nullopt;
    }
    return current;
}

std::optional<quint64> firstChunkOffset(const QByteArray &buffer, const MP4Box &sampleTable)
{
    // "stco" holds 32-bit offsets and "co64" 64-bit ones; in both, 8 bytes of version, flags and
    // entry count precede the first entry. When "stco" is present its answer is final, even if the
    // read fails.
    if (const auto offsets = firstChild(buffer, sampleTable, QStringLiteral("stco"))) {
        const auto value = readUInt32BE(buffer, offsets->start + offsets->headerSize + 8);
        return value ? std::optional<quint64>(*value) : std::nullopt;
    }
    if (const auto offsets = firstChild(buffer, sampleTable, QStringLiteral("co64")))
        return readUInt64BE(buffer, offsets->start + offsets->headerSize + 8);
    return std::nullopt;
}

std::optional<quint32> firstSampleSize(const QByteArray &buffer, const MP4Box &sampleTable)
{
    const auto sizes = firstChild(buffer, sampleTable, QStringLiteral("stsz"));
    if (!sizes)
        return std::nullopt;
    const qint64 payload = sizes->start + sizes->headerSize;
    const auto sampleSize = readUInt32BE(buffer, payload + 4);
    if (!sampleSize)
        return std::nullopt;
    // A nonzero value is the size shared by all samples, and no table follows. Zero means each
    // sample has its own entry after the count, the first of them at payload + 12.
    if (*sampleSize != 0)
        return sampleSize;
    const auto count = readUInt32BE(buffer, payload + 8);
    if (!count || *count == 0)
        return std::nullopt;
    return readUInt32BE(buffer, payload + 12);
}

std::optional<TimecodeSampleLocation> locateTimecodeSample(const QByteArray &moviePayload, quint32 wantedTrackID)
{
    for (const MP4Box &track : childBoxes(moviePayload, 0, moviePayload.size())) {
        if (track.type != u"trak")
            continue;
        const auto id = trackID(moviePayload, track);
        const bool isTimecode = handlerType(moviePayload, track) == QByteArrayLiteral("tmcd");
        // A matching id selects a track whatever its handler is. A timecode track is also taken
        // when its id cannot be read or when the caller passes 0 for no particular track.
        const bool selected = (id && *id == wantedTrackID) || (isTimecode && (!id || wantedTrackID == 0));
        if (!selected)
            continue;
        const auto sampleTable = findBox(moviePayload, track, {QStringLiteral("mdia"), QStringLiteral("minf"), QStringLiteral("stbl")});
        if (!sampleTable)
            continue;
        const auto offset = firstChunkOffset(moviePayload, *sampleTable);
        const auto size = firstSampleSize(moviePayload, *sampleTable);
        // A selected track without a usable offset and size does not end the search; a later track
        // may still qualify.
        if (offset && size)
            return TimecodeSampleLocation{*offset, *size};
    }
    return std::nullopt;
}

namespace {

std::optional<QByteArray> topLevelPayload(const RegularFile &file, const QByteArray &type)
{
    qint64 offset = 0;
    // Each size accepted below is at least 8, so the offset grows on every pass and the loop ends
    // once the next box would start at or past the file's end.
    while (true) {
        const auto head = file.read(offset, 16);
        if (!head || head->size() < 8)
            return std::nullopt;
        const auto size32 = readUInt32BE(*head, 0);
        const QByteArray boxType = head->mid(4, 4);
        if (!isASCII(boxType))
            return std::nullopt;
        qint64 size = 0, headerSize = 8;
        if (*size32 == 1) {
            const auto size64 = readUInt64BE(*head, 8);
            if (!size64 || *size64 < 16 || *size64 > quint64(std::numeric_limits<qint64>::max()))
                return std::nullopt;
            size = qint64(*size64);
            headerSize = 16;
        } else if (*size32 < 8) {
            return std::nullopt; // includes 0, a box running to the end of the file
        } else {
            size = *size32;
        }
        if (boxType == type) {
            // Whole, as a long recording's sample tables can run to hundreds of MB, but never past
            // the end of the file, so a declared size alone allocates nothing the file does not hold.
            const qint64 length = std::min(size, file.size() - offset) - headerSize;
            // A box at 900 that declares 500 bytes in a 1000-byte file gives 100 - 8 = 92. The
            // result is negative only if the file has grown since its size was taken.
            if (length < 0)
                return std::nullopt;
            try {
                return file.read(offset + headerSize, length);
            } catch (const std::bad_alloc &) {
                return std::nullopt; // more than the memory at hand
            }
        }
        const auto next = checked::add(offset, size);
        if (!next || *next >= file.size())
            return std::nullopt;
        offset = *next;
    }
}

} // namespace

std::optional<QByteArray> readTopLevelBoxPayload(const QByteArray &type, const QString &path)
{
    const RegularFile file(path);
    if (!file.isOpen())
        return std::nullopt;
    return topLevelPayload(file, type);
}

std::optional<quint32> readSourceStartTimecode(const QUrl &url, quint32 trackID)
{
    if (!url.isLocalFile())
        return std::nullopt;
    const RegularFile file(url.toLocalFile());
    if (!file.isOpen())
        return std::nullopt;
    const auto movie = topLevelPayload(file, QByteArrayLiteral("moov"));
    if (!movie)
        return std::nullopt;
    const auto location = locateTimecodeSample(*movie, trackID);
    // The frame number fills four bytes, so a shorter sample cannot hold one. The upper bound
    // keeps the cast below from producing a negative offset.
    if (!location || location->firstSampleSize < 4 || location->firstChunkOffset > quint64(std::numeric_limits<qint64>::max()))
        return std::nullopt;
    const auto sample = file.read(qint64(location->firstChunkOffset), 4);
    if (!sample || sample->size() != 4)
        return std::nullopt;
    return readUInt32BE(*sample, 0);
}

} // namespace quorvel::FCPXMLSemanticPlanning
