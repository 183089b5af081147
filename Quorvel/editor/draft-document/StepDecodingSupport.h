#pragma once

// Helpers shared by the step decoders; included by their source files only.

#include "Quorvel/editor/timeline-model/SegmentEffects.h"
#include "Quorvel/editor/timeline-model/SegmentGeometryValues.h"
#include "platform/foundation/YamlDecoding.h"

#include <QList>

#include <functional>
#include <optional>

namespace quorvel::stepdecoding {

VideoFilterModel decodeFilter(const yaml::YamlValue &value);
ClipEffectModel decodeClipEffect(const yaml::YamlValue &value);
BeautyFilterModel decodeRetouch(const yaml::YamlValue &value);
ChromaKeyConfig decodeChromaKey(const yaml::YamlValue &value);

// Reads `key` into `out` when present and not null, one element at a time with `element`.
template <class T>
void decodeListIfPresent(const yaml::YamlKeyedContainer &container, const char *key, std::optional<QList<T>> &out,
                         T (*element)(const yaml::YamlValue &))
{
    const auto value = container.valueIfPresent(QString::fromLatin1(key));
    if (!value) {
        out.reset();
        return;
    }
    const yaml::YamlUnkeyedContainer items = value->unkeyed();
    QList<T> list;
    for (qsizetype i = 0; i < items.count(); ++i)
        list.append(element(items.at(i)));
    out = std::move(list);
}

template <class T>
void decodeIfPresent(const yaml::YamlKeyedContainer &container, const char *key, std::optional<T> &out)
{
    container.decodeIfPresent(QString::fromLatin1(key), out);
}

} // namespace quorvel::stepdecoding
