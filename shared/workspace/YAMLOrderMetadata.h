#pragma once

#include "platform/foundation/StringEnum.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel {

enum class YAMLSectionStyle { mapping, list };

// The order a project YAML was written in, which decoding loses: the top-level keys, the entry
// keys of the sections "draft", "assets" and "pipeline", and whether each of those sections was
// written as a mapping or a list. Found by a plain line scan, so it works on text the YAML parser
// would reject.
struct YAMLOrderMetadata {
    QStringList topLevelKeys;
    QMap<QString, QStringList> sectionEntryOrder;
    QMap<QString, YAMLSectionStyle> sectionStyle;

    // Scans `yamlText`; never fails (text that is no YAML gives what the scan finds).
    static YAMLOrderMetadata fromYAMLText(const QString &yamlText);
    // The mapping key a line (or the part after a list dash) starts, outside quotes and comments.
    static std::optional<QString> mappingKey(const QString &line);
    // Trimmed, with one pair of matching quotes around it removed.
    static QString unquoted(const QString &key);

    bool operator==(const YAMLOrderMetadata &) const = default;

    // All three keys written and required.
    template <class C> void code(C &c)
    {
        c.required("topLevelKeys", topLevelKeys);
        c.required("sectionEntryOrder", sectionEntryOrder);
        c.required("sectionStyle", sectionStyle);
    }
};

size_t qHash(const YAMLOrderMetadata &metadata, size_t seed = 0);

} // namespace quorvel

template <>
struct quorvel::coding::StringEnum<quorvel::YAMLSectionStyle> {
    static constexpr const char *typeName = "YAMLSectionStyle";
    static constexpr std::pair<YAMLSectionStyle, const char *> cases[] = {
        {YAMLSectionStyle::mapping, "mapping"}, {YAMLSectionStyle::list, "list"}};
};
