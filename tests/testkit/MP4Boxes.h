#pragma once

#include <QByteArray>
#include <QList>
#include <QtEndian>

#include <optional>
#include <tuple>
#include <utility>

// MP4 boxes for tests that make hostile headers out of ffmpeg's honest files.
namespace quorvel::testing::MP4Boxes {

inline QByteArray be32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

inline QByteArray box(const QByteArray &type, const QByteArray &payload)
{
    return be32(quint32(8 + payload.size())) + type + payload;
}

// Where a child box lies in [begin, end) of the file.
inline std::optional<std::pair<qint64, qint64>> child(const QByteArray &file, qint64 begin, qint64 end, const QByteArray &type)
{
    for (qint64 at = begin; at + 8 <= end;) {
        const qint64 size = qFromBigEndian<quint32>(file.constData() + at);
        if (size < 8)
            return std::nullopt;
        if (file.mid(at + 4, 4) == type)
            return std::pair(at, size);
        at += size;
    }
    return std::nullopt;
}

// The file with the child `type` of the box at `path` replaced by `replacement` (or put after
// `after` when there is none), every box on the path grown to hold it. The movie box ffmpeg
// writes after the media data, so no sample's offset moves.
inline QByteArray withChild(QByteArray file, const QList<QByteArray> &path, const QByteArray &type, const QByteArray &replacement,
                     const QByteArray &after = {})
{
    QList<qint64> ancestors;
    qint64 begin = 0;
    qint64 end = file.size();
    for (const QByteArray &name : path) {
        const auto found = child(file, begin, end, name);
        if (!found)
            return {};
        ancestors.append(found->first);
        begin = found->first + 8;
        end = found->first + found->second;
    }
    qint64 at = 0;
    qint64 old = 0;
    if (const auto existing = child(file, begin, end, type)) {
        std::tie(at, old) = *existing;
    } else if (const auto before = child(file, begin, end, after)) {
        at = before->first + before->second;
    } else {
        return {};
    }
    file.replace(at, old, replacement);
    for (const qint64 ancestor : ancestors) {
        const quint32 size = qFromBigEndian<quint32>(file.constData() + ancestor);
        qToBigEndian(quint32(size + replacement.size() - old), file.data() + ancestor);
    }
    return file;
}

// An edit list of `entries` edits, each showing the track's first second again.
inline QByteArray editList(quint32 entries)
{
    QByteArray payload = be32(0) + be32(entries);
    payload.reserve(8 + qsizetype(entries) * 12);
    const QByteArray edit = be32(1000) + be32(0) + be32(0x00010000);
    for (quint32 i = 0; i < entries; ++i)
        payload += edit;
    return box("edts", box("elst", payload));
}

} // namespace quorvel::testing::MP4Boxes
