#pragma once

#include <QList>
#include <QStringList>
#include <QString>

#include <optional>

namespace quorvel::FCPXMLNativeMappingRegistry {

// One Final Cut effect parameter exactly as the document writes it.
struct Parameter {
    QString name;
    QString key;
    QString value;

    bool operator==(const Parameter &) const = default;
};

// One Final Cut effect: the resource id the document declares it under, its name and its uid
// ("FxPlug:" and an upper-case UUID, or an effect path ending in ".moef").
struct EffectReference {
    QString id;
    QString name;
    QString uid;

    bool operator==(const EffectReference &) const = default;
};

// The Final Cut counterpart of one editor transition; `quorvelName` is the caller's text as given.
struct TransitionMapping {
    QString quorvelName;
    QString fcpName;
    std::optional<EffectReference> effect;
    QList<Parameter> parameters;
    std::optional<QString> warning;

    bool operator==(const TransitionMapping &) const = default;
};

// One Final Cut filter effect made from a segment's video filters: `data` entries are written as
// data elements (key and text), `parameters` as param elements.
struct VideoFilterMapping {
    QStringList quorvelNames;
    QString fcpName;
    EffectReference effect;
    QList<Parameter> data;
    QList<Parameter> parameters;

    bool operator==(const VideoFilterMapping &) const = default;
};

} // namespace quorvel::FCPXMLNativeMappingRegistry
