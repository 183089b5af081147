#include "Quorvel/editor/services/fcpxml-import/FCPXMLElementReaders.h"

#include "platform/foundation/XmlDocument.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace quorvel::FCPXMLElementReaders {

using Model = FCPXMLImportModel;
using Kind = Model::StoryItem::Kind;

namespace {

std::optional<Kind> storyKind(const QString &name)
{
    static const QHash<QString, Kind> kinds{
        {QStringLiteral("asset-clip"), Kind::assetClip}, {QStringLiteral("video"), Kind::video},
        {QStringLiteral("audio"), Kind::audio},          {QStringLiteral("title"), Kind::title},
        {QStringLiteral("gap"), Kind::gap},              {QStringLiteral("transition"), Kind::transition},
        {QStringLiteral("ref-clip"), Kind::refClip},     {QStringLiteral("mc-clip"), Kind::mcClip},
        {QStringLiteral("sync-clip"), Kind::syncClip},   {QStringLiteral("audition"), Kind::audition},
        {QStringLiteral("clip"), Kind::clip},            {QStringLiteral("spine"), Kind::unknown},
    };
    const auto it = kinds.constFind(name);
    return it == kinds.cend() ? std::nullopt : std::optional(*it);
}

// Children that carry nothing the conversion uses and are passed over without a finding.
bool isSteppedOver(const QString &name)
{
    static const QSet<QString> names{
        QStringLiteral("audio-channel-source"), QStringLiteral("audio-role-source"), QStringLiteral("metadata"),
        QStringLiteral("note"), QStringLiteral("param"), QStringLiteral("text"), QStringLiteral("text-style-def"),
        QStringLiteral("filter-audio"), QStringLiteral("conform-rate"), QStringLiteral("adjust-loudness"),
        QStringLiteral("adjust-noiseReduction"), QStringLiteral("adjust-humReduction"), QStringLiteral("adjust-EQ"),
        QStringLiteral("adjust-matchEQ"), QStringLiteral("adjust-stabilization"), QStringLiteral("adjust-rollingShutter"),
        QStringLiteral("adjust-360-transform"), QStringLiteral("adjust-corners"), QStringLiteral("adjust-cinematic"),
        QStringLiteral("reserved"), QStringLiteral("marker"), QStringLiteral("chapter-marker"), QStringLiteral("keyword"),
        QStringLiteral("rating"), QStringLiteral("analysis-marker"),
    };
    return names.contains(name);
}

const QString quorvelKeyPrefix = QStringLiteral("com.quorvel.");

void readQuorvelMetadata(Model::StoryItem &item, xmlNodePtr metadata)
{
    for (xmlNodePtr md : Xml::childElements(metadata, "md")) {
        const auto key = Xml::attribute(md, "key");
        if (key && key->startsWith(quorvelKeyPrefix))
            item.quorvelMetadata.insert(*key, Xml::attribute(md, "value").value_or(QString()));
    }
}

// The note's "  key=value" lines below "quorvel.metadata:"; a value runs to the line's end.
void readNoteMetadata(Model::StoryItem &item, xmlNodePtr note)
{
    const QStringList lines = Xml::text(note).split(u'\n');
    const qsizetype header = lines.indexOf(QStringLiteral("quorvel.metadata:"));
    if (header < 0)
        return;
    for (qsizetype index = header + 1; index < lines.size(); ++index) {
        const QString line = lines.at(index);
        const qsizetype equals = line.indexOf(u'=');
        if (!line.startsWith(QStringLiteral("  ")) || equals < 0)
            break;
        const QString key = line.mid(2, equals - 2);
        if (key.startsWith(quorvelKeyPrefix) && !item.quorvelMetadata.contains(key))
            item.quorvelMetadata.insert(key, line.mid(equals + 1));
    }
}

// A sync clip's <sync-source>: the roles of its audio-role-source children that are not on
// (active or enabled "0"), for the source it names.
void readSyncSource(Model::StoryItem &item, xmlNodePtr source)
{
    QStringList inactive;
    for (xmlNodePtr role : Xml::childElements(source, "audio-role-source")) {
        const auto name = Xml::attribute(role, "role");
        if (name && (Xml::attribute(role, "active") == QStringLiteral("0") || Xml::attribute(role, "enabled") == QStringLiteral("0")))
            inactive.append(*name);
    }
    if (inactive.isEmpty())
        return;
    if (!item.syncSources)
        item.syncSources = Model::SyncSources{};
    (Xml::attribute(source, "sourceID") == QStringLiteral("connected") ? item.syncSources->inactiveConnectedRoles
                                                                       : item.syncSources->inactiveStorylineRoles) += inactive;
}

// One component of a clip's audio configuration, an <audio-channel-source>: switched off (active
// or enabled "0") with its source channels ("1, 2"), or left on.
void readChannelSource(Model::StoryItem &item, xmlNodePtr source)
{
    if (!item.channelSources)
        item.channelSources = Model::ChannelSources{};
    if (Xml::attribute(source, "active") != QStringLiteral("0") && Xml::attribute(source, "enabled") != QStringLiteral("0")) {
        ++item.channelSources->componentsOn;
        return;
    }
    ++item.channelSources->componentsOff;
    for (const QString &text : Xml::attribute(source, "srcCh").value_or(QString()).split(u',')) {
        if (const auto channel = decimalInteger(text.trimmed()); channel && *channel > 0)
            item.channelSources->channelsOff.append(*channel);
    }
}

// Applies one recognised child to the item; false for a child that is a nested element.
bool readAdjustment(Model::StoryItem &item, xmlNodePtr child, const QString &name, QList<FCPXMLConversionFinding> &findings)
{
    if (name == u"adjust-conform") {
        item.conformType = Xml::attribute(child, "type").value_or(QStringLiteral("fit"));
    } else if (name == u"adjust-transform") {
        item.transform = readAdjustTransform(child);
    } else if (name == u"adjust-crop") {
        item.crop = readAdjustCrop(child);
    } else if (name == u"adjust-volume") {
        item.volumeDB = parseVolumeAmount(Xml::attribute(child, "amount"));
        item.audioFade = readFadeEnvelope(child);
    } else if (name == u"adjust-blend") {
        item.blendOpacity = decimalNumber(Xml::attribute(child, "amount"));
        item.opacityFade = readFadeEnvelope(child);
        // Final Cut writes a fade from or to black as keyframes of the opacity; the clip
        // conversion turns them into the clip's fades.
        if (QList<Model::TransformKeyframe> keyframes = readAmountKeyframes(child); !keyframes.isEmpty()) {
            if (!item.opacityFade)
                item.opacityFade = Model::FadeEnvelope{};
            item.opacityFade->keyframes = std::move(keyframes);
        }
    } else if (name == u"timeMap") {
        item.timeMap = readTimeMap(child, item.fcpxmlPath, findings, item.absoluteStart, item.duration);
    } else if (name == u"filter-video") {
        item.videoFilters.append(readVideoFilter(child));
    } else if (name == u"metadata") {
        readQuorvelMetadata(item, child);
    } else if (name == u"note") {
        readNoteMetadata(item, child);
    } else if (name == u"sync-source" && item.kind == Kind::syncClip) {
        readSyncSource(item, child);
    } else if (name == u"audio-channel-source" && (item.kind == Kind::assetClip || item.kind == Kind::clip)) {
        readChannelSource(item, child);
    } else if (name == u"caption") {
        if (auto block = readCaptionBlock(child, item.fcpxmlPath + QStringLiteral("/caption"), item.absoluteStart, item.sourceStart))
            item.captionBlocks.append(std::move(*block));
    } else {
        return isSteppedOver(name);
    }
    return true;
}

// A container's content outside its window is not seen: each item is cut to the window, its
// source start moved by what was cut from its head, and an item wholly outside leaves. A
// storyline has no length of its own: only its items are cut.
void trimToWindow(QList<Model::StoryItem> &items, double windowStart, double windowEnd)
{
    for (qsizetype index = items.size() - 1; index >= 0; --index) {
        Model::StoryItem &item = items[index];
        if (item.kind == Kind::unknown) {
            trimToWindow(item.children, windowStart, windowEnd);
            continue;
        }
        const double start = std::max(item.absoluteStart, windowStart);
        const double end = std::min(item.absoluteStart + item.duration, windowEnd);
        if (!(end > start)) {
            items.removeAt(index);
            continue;
        }
        item.sourceStart += start - item.absoluteStart;
        item.absoluteStart = start;
        item.duration = end - start;
        trimToWindow(item.children, windowStart, windowEnd);
    }
}

bool isContainer(Kind kind) { return kind == Kind::clip || kind == Kind::syncClip; }

// Where a nested element without an offset sits on its parent's clock. A container's own
// storyline shares the container's clock: its clips are written at the container's local times
// (a sync clip on the camera's timecode puts them near 3600 s, beside its connected sound), and
// the container's start only opens its window on them. Any other nested element starts where
// its parent's window starts.
double nestedDefaultOffset(Kind parent, const QString &childName, double parentSourceStart)
{
    return isContainer(parent) && childName == u"spine" ? 0 : parentSourceStart;
}

} // namespace

std::optional<Model::StoryItem> parseStoryItem(xmlNodePtr element, const QString &path, QList<FCPXMLConversionFinding> &findings,
                                               double parentTimelineStart, double parentSourceStart, double defaultOffset)
{
    const QString elementName = Xml::name(element);
    const auto kind = storyKind(elementName);
    if (elementName.isEmpty() || !kind)
        return std::nullopt;

    Model::StoryItem item;
    item.kind = *kind;
    if (*kind == Kind::unknown)
        item.unknownElementName = QStringLiteral("spine (secondary storyline)");
    item.fcpxmlPath = path;
    const TimeAttribute offset = timeAttribute(element, "offset");
    const TimeAttribute duration = timeAttribute(element, "duration");
    const TimeAttribute start = timeAttribute(element, "start");
    item.absoluteStart = offset.seconds().value_or(defaultOffset) - parentSourceStart + parentTimelineStart;
    item.duration = duration.seconds().value_or(0);
    item.sourceStart = start.seconds().value_or(0);
    item.hasExplicitSourceStart = start.time.has_value();
    item.lane = decimalInteger(Xml::attribute(element, "lane")).value_or(0);
    item.name = Xml::attribute(element, "name");
    item.ref = Xml::attribute(element, "ref");
    item.srcEnable = Xml::attribute(element, "srcEnable");
    item.videoRole = Xml::attribute(element, "videoRole");
    item.audioRole = Xml::attribute(element, "audioRole");
    item.role = Xml::attribute(element, "role");
    item.enabled = Xml::attribute(element, "enabled") != QStringLiteral("0");

    QHash<QString, qsizetype> nestedCounts;
    for (xmlNodePtr child : Xml::childElements(element)) {
        QString childName = Xml::name(child);
        if (!childName.isEmpty() && readAdjustment(item, child, childName, findings))
            continue;
        const QString shownName = childName.isEmpty() ? QStringLiteral("?") : childName;
        const QString childPath = path + u'/' + shownName + u'[' + QString::number(nestedCounts[shownName]++) + u']';
        if (auto nested = parseStoryItem(child, childPath, findings, item.absoluteStart, item.sourceStart,
                                         nestedDefaultOffset(*kind, childName, item.sourceStart))) {
            item.children.append(std::move(*nested));
            continue;
        }
        findings.append({FCPXMLConversionFinding::Severity::info, childPath, item.absoluteStart, std::nullopt,
                         childName.isEmpty() ? QStringLiteral("unknown") : childName,
                         QStringLiteral("Unrecognized element; ignored.")});
    }
    if (*kind == Kind::title)
        item.textStyle = readTitleTextStyle(element);
    if (isContainer(*kind))
        trimToWindow(item.children, item.absoluteStart, item.absoluteStart + item.duration);
    return item;
}

} // namespace quorvel::FCPXMLElementReaders
