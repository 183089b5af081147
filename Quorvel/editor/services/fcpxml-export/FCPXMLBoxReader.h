#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// Our own reader of the ISO base media file format (MP4 and QuickTime): just enough to find a
// timecode track's first sample and read its frame number. Every size is checked against the
// file and the box that holds it; a malformed box ends the walk, so a broken file yields no
// timecode instead of a crash or a read outside the buffer.
namespace quorvel::FCPXMLSemanticPlanning {

// One box of a parsed buffer: its payload runs from start + headerSize to start + size.
struct MP4Box {
    QString type;
    qint64 start = 0;
    qint64 headerSize = 8; // 16 with a 64-bit size
    qint64 size = 0;
    bool operator==(const MP4Box &) const = default;
};

struct TimecodeSampleLocation {
    quint64 firstChunkOffset = 0; // absolute file offset
    quint32 firstSampleSize = 0;
    bool operator==(const TimecodeSampleLocation &) const = default;
};

// Big-endian integers; none when the offset is negative or the bytes are not all in the buffer.
std::optional<quint32> readUInt32BE(const QByteArray &buffer, qint64 offset);
std::optional<quint64> readUInt64BE(const QByteArray &buffer, qint64 offset);

// The boxes between two offsets of a buffer, in order, up to the first malformed one.
QList<MP4Box> childBoxes(const QByteArray &buffer, qint64 from, qint64 to);
// The box at a path of types below `from` (each step the first child of that type).
std::optional<MP4Box> findBox(const QByteArray &buffer, const MP4Box &from, const QStringList &path);
std::optional<quint64> firstChunkOffset(const QByteArray &buffer, const MP4Box &sampleTable);
std::optional<quint32> firstSampleSize(const QByteArray &buffer, const MP4Box &sampleTable);
// Where the wanted track's (0: the first timecode track's) first sample lies, from a "moov" payload.
std::optional<TimecodeSampleLocation> locateTimecodeSample(const QByteArray &moviePayload, quint32 trackID);

// The payload of the first top-level box of `type` in a regular file, whole but never past the
// file's end; none when it cannot be held in memory.
std::optional<QByteArray> readTopLevelBoxPayload(const QByteArray &type, const QString &path);
// The first timecode sample's frame number, read from the file's own boxes.
std::optional<quint32> readSourceStartTimecode(const QUrl &url, quint32 trackID);

} // namespace quorvel::FCPXMLSemanticPlanning
