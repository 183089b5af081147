/*
 * Stores searchable media text as a JSON index beside a binary property list of asset names, and
 * ranks entries by how many of the query's words they contain. load() gives an index only when
 * both files can be read and parsed and the JSON carries the expected kind. search() then works in
 * memory, splitting query and entry text by the same rule.
 */
#include "platform/finalcut/MediaSearchIndex.h"

#include "platform/finalcut/KeyedArchive.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/FileSystemError.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace quorvel {

namespace {

// 256 MiB, applied to the index and the lookup file separately.
constexpr qint64 maximumIndexBytes = 256 * 1024 * 1024;

// These names are stored in the index and compared on load, so after a change to one, existing
// files of that kind no longer load.
const char *kindName(MediaSearchIndex::Kind kind)
{
    return kind == MediaSearchIndex::Kind::visual ? "visual" : "transcript";
}

QSet<QString> words(const QString &text)
{
    // Any run of characters other than letters and numbers separates words: "Don't stop, STOP"
    // gives don, t and stop.
    static const QRegularExpression separator(QStringLiteral("[^\\p{L}\\p{N}]+"));
    QSet<QString> result;
    for (const QString &word : text.toLower().split(separator, Qt::SkipEmptyParts))
        result.insert(word);
    return result;
}

std::optional<QByteArray> readCapped(const QString &path)
{
    try {
        return BoundedFile::read(path, maximumIndexBytes);
    } catch (const FileSystemError &) {
        return std::nullopt;
    }
}

} // namespace

void MediaSearchIndex::write(const QString &indexPath, const QString &lookupPath, Kind kind,
                             const std::vector<MediaSearchEntry> &entries, const std::vector<std::pair<QString, QString>> &names)
{
    nlohmann::json list = nlohmann::json::array();
    for (const auto &entry : entries)
        list.push_back({{"assetID", entry.assetID.toStdString()}, {"start", entry.startSeconds},
                        {"duration", entry.durationSeconds}, {"text", entry.text.toStdString()}});
    // nlohmann turns a braced list of pairs that each start with a string into an object, here and
    // for the entries above.
    const nlohmann::json index = {{"kind", kindName(kind)}, {"entries", list}};
    AtomicFile::write(indexPath, QByteArray::fromStdString(index.dump(1)));
    KeyedArchive::Dictionary lookup;
    // The lookup is a map, so the last name wins for a repeated asset ID.
    for (const auto &[assetID, name] : names)
        lookup[assetID] = name;
    AtomicFile::write(lookupPath, KeyedArchive::propertyListDictionary(lookup));
}

std::optional<MediaSearchIndex> MediaSearchIndex::load(const QString &indexPath, const QString &lookupPath, Kind kind)
{
    const auto indexBytes = readCapped(indexPath);
    const auto lookupBytes = readCapped(lookupPath);
    if (!indexBytes || !lookupBytes)
        return std::nullopt;
    // The false turns parse exceptions off; malformed JSON gives a discarded value that
    // is_object() rejects. That test has to come before value(), which throws on anything but an
    // object.
    const auto index = nlohmann::json::parse(indexBytes->constData(), indexBytes->constData() + indexBytes->size(), nullptr, false);
    const auto lookup = KeyedArchive::readPropertyListDictionary(*lookupBytes);
    if (!index.is_object() || index.value("kind", std::string()) != kindName(kind) || !lookup)
        return std::nullopt;
    MediaSearchIndex result;
    const auto entries = index.find("entries");
    if (entries != index.end() && entries->is_array())
        for (const auto &item : *entries) {
            if (!item.is_object())
                continue;
            // A missing field becomes empty text or 0 seconds.
            result.m_entries.push_back({QString::fromStdString(item.value("assetID", std::string())),
                                        item.value("start", 0.0), item.value("duration", 0.0),
                                        QString::fromStdString(item.value("text", std::string()))});
        }
    for (const auto &[assetID, name] : *lookup)
        if (const auto *text = std::get_if<QString>(&name))
            result.m_names.emplace_back(assetID, *text);
    return result;
}

std::vector<MediaSearchHit> MediaSearchIndex::search(const QString &query) const
{
    const QSet<QString> wanted = words(query);
    std::vector<MediaSearchHit> hits;
    if (wanted.isEmpty())
        return hits;
    for (const auto &entry : m_entries) {
        const QSet<QString> found = words(entry.text);
        const auto matched = std::count_if(wanted.begin(), wanted.end(), [&](const QString &w) { return found.contains(w); });
        if (matched == 0)
            continue;
        // The distance is the share of query words the entry lacks: for "red car", an entry with
        // just "red" gets 1 - 1/2 = 0.5 and one with both gets 0. Entries without a match were
        // skipped above, so it stays below 1.
        MediaSearchHit hit{entry, {}, 1.0f - float(matched) / float(wanted.size())};
        // An asset without a name in the lookup leaves displayName empty.
        for (const auto &[assetID, name] : m_names)
            if (assetID == entry.assetID)
                hit.displayName = name;
        hits.push_back(hit);
    }
    std::stable_sort(hits.begin(), hits.end(), [](const MediaSearchHit &a, const MediaSearchHit &b) {
        // The divisor is the same for the whole query, so equal match counts give identical floats
        // and != is reliable. Ties go by start time, then by index order through the stable sort.
        return a.distance != b.distance ? a.distance < b.distance : a.entry.startSeconds < b.entry.startSeconds;
    });
    return hits;
}

} // namespace quorvel
