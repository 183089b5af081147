#pragma once

// Reads the metadata blobs of Final Cut's event databases: keyed archives (the NSKeyedArchiver
// layout of a binary property list) whose root object is a dictionary. Only texts and URLs are
// read from it; every other value is left out. The blob comes from a file anyone may have
// written, so the reader is bounded: a size cap, a cap on archived objects, every reference
// checked against the object table, and reference chains checked for cycles and depth.

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>
#include <variant>

namespace quorvel::EventMetadataArchive {

// A metadata dictionary of a few keys takes a few dozen objects and a few kilobytes; the caps
// leave ample room while keeping the property-list parser, which recurses into nested
// containers, far from exhausting a thread's stack.
inline constexpr qsizetype maxBlobBytes = 1024 * 1024;
inline constexpr quint64 maxObjects = 4096;
inline constexpr int maxReferenceDepth = 16;

// An archived URL (NSURL), its relative text resolved against its base when it has one.
struct Url {
    QString text;
    friend bool operator==(const Url &, const Url &) = default;
};

using Value = std::variant<QString, Url>;
using Dictionary = QHash<QString, Value>;

// The root dictionary's text and URL entries; absent when the blob is no keyed archive within
// the bounds or its root is no dictionary.
std::optional<Dictionary> dictionary(const QByteArray &blob);

} // namespace quorvel::EventMetadataArchive
