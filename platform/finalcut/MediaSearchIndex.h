#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace quorvel {

// A media-analysis search index of the stand-in: the index file (".idx", JSON: its kind and one
// entry per analysed range with the words found there, labels for a visual index, spoken text
// for a transcript index) and its lookup file (".plist", a binary property list from asset ID to
// display name). Search is lexical: an entry matches when it holds any word of the query, and
// its distance is the share of query words it lacks (0 is a perfect match).
struct MediaSearchEntry {
    QString assetID;
    double startSeconds = 0;
    double durationSeconds = 0;
    QString text;
};

struct MediaSearchHit {
    MediaSearchEntry entry;
    QString displayName;
    float distance = 1;
};

class MediaSearchIndex {
public:
    enum class Kind { visual, transcript };

    // Writes both files. Throws FileSystemError.
    static void write(const QString &indexPath, const QString &lookupPath, Kind kind,
                      const std::vector<MediaSearchEntry> &entries, const std::vector<std::pair<QString, QString>> &names);
    // Absent when either file cannot be read or the index is of another kind.
    static std::optional<MediaSearchIndex> load(const QString &indexPath, const QString &lookupPath, Kind kind);

    std::vector<MediaSearchHit> search(const QString &query) const;

private:
    std::vector<MediaSearchEntry> m_entries;
    std::vector<std::pair<QString, QString>> m_names;
};

} // namespace quorvel
