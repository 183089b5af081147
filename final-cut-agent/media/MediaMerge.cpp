/*
 * Joins timeline and scoped media into one ordered list, and names the external volumes that media
 * lie on. Merging passes both lists through one map, then sorts by event and label. The volume
 * functions narrow step by step from media to resolved paths, then to paths with the current
 * volume table, and the last one takes the table as an argument, so its result does not depend on
 * reading the mounted volumes itself.
 */
#include "final-cut-agent/media/DiscoveredMediaMap.h"
#include "final-cut-agent/media/MediaDiscovery.h"
#include "final-cut-agent/media/VolumeFacts.h"

#include "platform/foundation/Collation.h"
#include "platform/foundation/TextUtilities.h"

#include <QHash>

#include <algorithm>
#include <map>

namespace quorvel::QuorvelFCPMediaDiscoveryService {

QList<QuorvelFCPDiscoveredMedia> mergeDiscoveredMedia(const QList<QuorvelFCPDiscoveredMedia> &timeline,
                                                      const QList<QuorvelFCPDiscoveredMedia> &scoped)
{
    DiscoveredMediaMap map;
    // Each item is a copy, so setting the flag leaves the caller's list as it was.
    for (QuorvelFCPDiscoveredMedia media : timeline) {
        media.inTimeline = true;
        map.unite(media);
    }
    for (QuorvelFCPDiscoveredMedia media : scoped) {
        media.inScope = true;
        map.unite(media);
    }
    QList<QuorvelFCPDiscoveredMedia> merged = map.take();

    // Labels and event names are worked out once per item instead of in each comparison; the index
    // leads back to the item in the merged list.
    struct Keyed {
        QString eventName;
        QString label;
        qsizetype index;
    };
    std::vector<Keyed> keys;
    keys.reserve(merged.size());
    for (qsizetype i = 0; i < merged.size(); ++i)
        keys.push_back({merged[i].eventName.value_or(QString()), merged[i].preferredLabel(), i});
    const QCollator collator = Collation::caseInsensitiveCollator();
    // Events in collation order; events that collate alike but are spelled differently ("Day 1",
    // "day 1") are kept apart by their spelling rather than mixed by label, so that the order
    // stays a strict weak ordering, which sorting needs.
    std::stable_sort(keys.begin(), keys.end(), [&](const Keyed &a, const Keyed &b) {
        if (const int byEvent = collator.compare(a.eventName, b.eventName))
            return byEvent < 0;
        if (a.eventName != b.eventName)
            return a.eventName < b.eventName;
        return collator.compare(a.label, b.label) < 0;
    });
    QList<QuorvelFCPDiscoveredMedia> ordered;
    ordered.reserve(merged.size());
    // Each index occurs once among the keys, so no item is moved from twice.
    for (const Keyed &key : keys)
        ordered << std::move(merged[key.index]);
    return ordered;
}

QStringList attachExternalVolumeNames(const QList<QuorvelFCPDiscoveredMedia> &media)
{
    QStringList paths;
    paths.reserve(media.size());
    for (const QuorvelFCPDiscoveredMedia &item : media)
        paths << item.resolvedPath;
    return externalVolumeNames(paths);
}

QStringList externalVolumeNames(const QStringList &paths)
{
    // No paths means no need to look up the volumes.
    if (paths.isEmpty())
        return {};
    return externalVolumeNames(paths, VolumeFacts::VolumeTable::current());
}

QStringList externalVolumeNames(const QStringList &paths, const VolumeFacts::VolumeTable &volumes)
{
    std::map<QString, QString> namesByVolume;
    for (const QString &path : paths) {
        const auto volume = volumes.volumeFor(path);
        // A path whose volume is unknown is passed over just like one on an internal volume.
        if (!volume || volume->isInternal)
            continue;
        // Keyed by root path, so a hundred files on one drive make one entry; a volume without a
        // root path falls back to the file's own path.
        const QString key = volume->rootPath.isEmpty() ? path : volume->rootPath;
        const QString name = volume->name ? Text::trimmingWhitespaceAndNewlines(*volume->name) : QString();
        namesByVolume[key] = name.isEmpty() ? QStringLiteral("an external volume") : name;
    }
    // Two drives both called "Media" have separate entries but are named once. The comparison is
    // exact, so "Media" and "media" both stay.
    QStringList names;
    for (const auto &[key, name] : namesByVolume)
        if (!names.contains(name))
            names << name;
    const QCollator collator = Collation::caseInsensitiveCollator();
    std::stable_sort(names.begin(), names.end(), [&](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
    return names;
}

} // namespace quorvel::QuorvelFCPMediaDiscoveryService
