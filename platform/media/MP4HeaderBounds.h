#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace quorvel::MP4HeaderBounds {

// The most entries one track's edit list may hold. FFmpeg's MP4 reader rebuilds the track's
// index once for every edit, at hundreds of bytes an edit: a 12 MB list of a million entries
// cost it 0.8 to 1.5 GB. Files of cameras and editors carry one or two.
inline constexpr quint32 maxEditListEntries = 4096;
// The most index entries the edits of one track may make of its samples (each edit may cover
// every sample again): 8 Mi entries of 24 bytes, about 200 MB.
inline constexpr quint64 maxEditedIndexEntries = quint64(8) << 20;

// The most samples of a file that no table gives sizes for (a constant-size sample size table, a
// run of samples without per-sample fields): each still becomes an index entry of FFmpeg's, and
// a thumbnail walks them, so a few bytes of header claiming millions cost seconds and hundreds of
// megabytes. Camera and editor files give sizes per sample; uncompressed audio of one size per
// sample, which FFmpeg indexes by chunk, is not counted.
inline constexpr quint64 maxSamplesWithoutSizes = quint64(1) << 20;

// Reads `size` bytes of the file from `offset`; fewer at its end, empty past it.
using ReadAt = std::function<QByteArray(qint64 offset, qint64 size)>;

// Why FFmpeg must not open an MP4 or QuickTime file whose header is read through `read` (a file
// of `fileSize` bytes), or nothing when it is no such file or its header is within bounds. Before
// libavformat allocates, the boxes are walked as it walks them (the movie and its tracks, movie
// fragments, the fragment index), reading only their heads and counts: a sample table, edit
// list, run of samples or index whose count of entries does not fit the bytes of its box, an edit
// list past maxEditListEntries or whose edits would make more than maxEditedIndexEntries index
// entries, or more samples without a table of sizes than the file has bytes or than
// maxSamplesWithoutSizes is refused. One line of English, such as "its edit list holds 1000000
// entries, more than 4096".
std::optional<QString> refusal(const ReadAt &read, qint64 fileSize);

// The same for the file at `path`; nothing for a file that cannot be read (the open that follows
// says why).
std::optional<QString> refusal(const QString &path);

} // namespace quorvel::MP4HeaderBounds
