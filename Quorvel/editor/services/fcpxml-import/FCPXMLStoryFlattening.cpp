#include "Quorvel/editor/services/fcpxml-import/FCPXMLToQrvymlMapper.h"

namespace quorvel::FCPXMLToQrvymlMapper {

using Kind = Item::Kind;
using Severity = FCPXMLConversionFinding::Severity;

namespace {

FCPXMLConversionFinding itemFinding(Severity severity, const Item &item, const QString &construct, const QString &disposition)
{
    return {severity, item.fcpxmlPath, item.absoluteStart, item.duration, construct, disposition};
}

QString containerConstruct(Kind kind)
{
    switch (kind) {
    case Kind::refClip: return QStringLiteral("compound clip (ref-clip)");
    case Kind::mcClip: return QStringLiteral("multicam clip (mc-clip)");
    case Kind::syncClip: return QStringLiteral("synchronized clip (sync-clip)");
    default: return QStringLiteral("container clip");
    }
}

// Where an item sits when the element around it decides: the content of a container or of a
// secondary storyline takes that element's lane and storyline.
struct Place {
    std::optional<qint64> lane;
    std::optional<qint64> storyline;
    // The sound the sync clips around the content switched off, by role.
    QStringList silencedAudioRoles;
    // The container clip around the content switched its whole sound off.
    bool soundSwitchedOff = false;
};

class Flattener {
public:
    explicit Flattener(Findings &findings) : m_findings(findings) {}

    void flatten(const Item &item, int depth, const Place &place)
    {
        switch (item.kind) {
        case Kind::assetClip:
        case Kind::video:
        case Kind::audio:
        case Kind::title:
        case Kind::gap:
            m_workItems.append({item, laneOf(item, depth, place), place.storyline, place.silencedAudioRoles, place.soundSwitchedOff});
            connectedChildren(item, depth, place.soundSwitchedOff);
            return;
        case Kind::transition: m_workItems.append({item, place.lane.value_or(0), place.storyline, {}, false}); return;
        case Kind::clip:
        case Kind::syncClip: container(item, depth, place); return;
        case Kind::refClip:
        case Kind::mcClip:
            m_findings.append(itemFinding(Severity::dropped, item, containerConstruct(item.kind),
                                          QStringLiteral("Not convertible in v1; the clip's timeline span is left empty. Connected "
                                                         "clips anchored to it (if any) were converted.")));
            connectedChildren(item, depth);
            return;
        case Kind::audition: audition(item, depth, place); return;
        case Kind::unknown: storyline(item, depth, place.silencedAudioRoles); return;
        }
    }

    QList<WorkItem> take() { return std::move(m_workItems); }

private:
    static qint64 laneOf(const Item &item, int depth, const Place &place)
    {
        if (place.lane)
            return *place.lane;
        if (item.lane == 0 && depth > 0)
            return item.kind == Kind::audio ? -1 : 1;
        return item.lane;
    }

    // What is connected to a clip inside a container clip that switched its sound off (the
    // clip's own sound on a lane below its picture) is silent with it.
    void connectedChildren(const Item &parent, int depth, bool soundSwitchedOff = false)
    {
        for (const Item &child : parent.children)
            flatten(child, depth + 1, {std::nullopt, std::nullopt, {}, soundSwitchedOff});
    }

    // The reader has cut the content to the container's window already: its own storyline
    // takes the container's place, what is connected inside it the lanes beside.
    void container(const Item &item, int depth, const Place &place)
    {
        m_findings.append(itemFinding(Severity::info, item, containerConstruct(item.kind),
                                      QStringLiteral("Converted its content, trimmed to the container's offset, start and duration.")));
        // A sync clip's audio configuration switches roles off for its storyline or for what is
        // connected inside it, beside what the sync clips around it switched off.
        QStringList storylineRoles = place.silencedAudioRoles;
        QStringList connectedRoles = place.silencedAudioRoles;
        if (item.syncSources) {
            storylineRoles += item.syncSources->inactiveStorylineRoles;
            connectedRoles += item.syncSources->inactiveConnectedRoles;
        }
        // A container clip's audio configuration switches its content's sound off.
        const SwitchedOffSound switched = item.kind == Kind::clip ? switchedOffSound(item, std::nullopt) : SwitchedOffSound::none;
        if (switched == SwitchedOffSound::part)
            m_findings.append(itemFinding(Severity::approximated, item, QStringLiteral("audio-channel-source"), partlySwitchedOff()));
        containerContent(item, depth,
                         {laneOf(item, depth, place), place.storyline, storylineRoles,
                          place.soundSwitchedOff || switched == SwitchedOffSound::whole},
                         connectedRoles);
    }

    // A container's own storyline may be written as a <spine> without a lane. `content` is where
    // that storyline's clips sit (always on a lane); what is connected inside the container takes
    // the lanes beside, with `connectedRoles` switched off.
    void containerContent(const Item &holder, int depth, const Place &content, const QStringList &connectedRoles)
    {
        for (const Item &child : holder.children) {
            if (child.lane == 0 && child.kind == Kind::unknown)
                containerContent(child, depth, content, connectedRoles);
            else if (child.lane == 0)
                flatten(child, depth, content);
            else
                flatten(child, depth + 1, {*content.lane + child.lane, std::nullopt, connectedRoles});
        }
    }

    // A secondary storyline's clips sit beside the clip they are connected to, as connected
    // clips do (above it, sound below), whatever lane the storyline itself is written on; they
    // keep their storyline so that its transitions join them.
    void storyline(const Item &item, int depth, const QStringList &silencedAudioRoles)
    {
        const qint64 number = m_nextStoryline++;
        m_findings.append(itemFinding(Severity::info, item, item.unknownElementName,
                                      QStringLiteral("Converted its clips and transitions at their timeline times.")));
        for (const Item &child : item.children)
            flatten(child, depth + 1,
                    {std::nullopt, child.lane == 0 ? std::optional(number) : std::nullopt, silencedAudioRoles});
    }

    void audition(const Item &item, int depth, const Place &place)
    {
        const Item *pick = item.children.isEmpty() ? nullptr : &item.children.first();
        if (pick && (pick->kind == Kind::assetClip || pick->kind == Kind::video)) {
            m_findings.append(itemFinding(Severity::approximated, item, QStringLiteral("audition"),
                                          QStringLiteral("Converted the active pick '") + pick->name.value_or(QStringLiteral("?"))
                                              + QStringLiteral("'; ") + QString::number(item.children.size() - 1)
                                              + QStringLiteral(" alternate take(s) were not carried over.")));
            flatten(*pick, depth, place);
            return;
        }
        m_findings.append(itemFinding(Severity::dropped, item, QStringLiteral("audition"),
                                      QStringLiteral("Audition's active pick is not a plain clip; the audition was dropped.")));
    }

    Findings &m_findings;
    QList<WorkItem> m_workItems;
    qint64 m_nextStoryline = 1;
};

} // namespace

QList<WorkItem> flatten(const QList<Item> &spine, Findings &findings)
{
    Flattener flattener(findings);
    for (const Item &item : spine)
        flattener.flatten(item, 0, {std::nullopt, 0, {}, false});
    return flattener.take();
}

} // namespace quorvel::FCPXMLToQrvymlMapper
