/*
 * Reads an "add_caption" step from YAML and writes it back, and does the same for preset parameter
 * values and free-form values. After the step's text, decoder and encoder walk one key list,
 * forEachCaptionKey, with a reader or a writer object as its visitor, so a key added there takes
 * part in both directions. The encoders of records gather their fields in a MappingWriter, which
 * leaves unset ones out. The two value types try one type after another and keep the first that
 * reads, so the order of those attempts decides the type a value ends up with.
 */
#include "Quorvel/editor/document/draft-document/CaptionStep.h"

#include "Quorvel/editor/document/draft-document/MediaSteps.h"
#include "Quorvel/editor/document/draft-document/StepDecodingSupport.h"
#include "platform/foundation/Iso8601.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/NumberParsing.h"

namespace quorvel {

using stepdecoding::decodeIfPresent;
using stepdecoding::decodeTargetStartIfPresent;
using yaml::YamlKeyedContainer;
using yaml::YamlNode;
using yaml::YamlNodePtr;
using yaml::YamlValue;

namespace {

// Writes the set fields of a record into one mapping, in the order they are given.
class MappingWriter {
public:
    // The node is created here and held as a mutable pointer. node() hands out that same node and
    // not a copy, so a later put would still show in a tree that already contains it.
    MappingWriter() : m_node(YamlNode::mapping()) {}

    void put(const char *key, YamlNodePtr value) { m_node->pairs.emplace_back(YamlNode::scalar(QString::fromLatin1(key)), std::move(value)); }
    void put(const char *key, const QString &value) { put(key, YamlNode::scalar(value)); }
    void put(const char *key, double value) { put(key, YamlNode::number(value)); }
    void put(const char *key, qint64 value) { put(key, YamlNode::integer(value)); }
    template <class T>
    void put(const char *key, const std::optional<T> &value)
    {
        // An unset field leaves no key at all, not a null. A set one goes on to the overload for
        // its own type, which picks text, number or integer.
        if (value)
            put(key, *value);
    }
    // `values`: an optional list, plain or boxed.
    template <class Values, class Encode>
    void putList(const char *key, const Values &values, Encode encode)
    {
        // Only an unset list is left out. A list that is set but empty is written as an empty
        // sequence, so the two stay distinct in the file.
        if (!values)
            return;
        auto list = YamlNode::sequence();
        for (const auto &value : *values)
            list->items.push_back(encode(value));
        put(key, std::move(list));
    }

    YamlNodePtr node() { return m_node; }

private:
    std::shared_ptr<YamlNode> m_node;
};

// Text and both times go through the plain decode, which demands them. Speaker and confidence may
// be missing and then stay unset, and encodeWord leaves them out again.
CaptionWordModel decodeWord(const YamlValue &value)
{
    const YamlKeyedContainer c = value.keyed();
    CaptionWordModel word;
    word.text = c.decode<QString>(QStringLiteral("text"));
    word.start = c.decode<double>(QStringLiteral("start"));
    word.end = c.decode<double>(QStringLiteral("end"));
    decodeIfPresent(c, "speaker", word.speaker);
    decodeIfPresent(c, "confidence", word.confidence);
    return word;
}

YamlNodePtr encodeWord(const CaptionWordModel &word)
{
    MappingWriter w;
    w.put("text", word.text);
    w.put("start", word.start);
    w.put("end", word.end);
    w.put("speaker", word.speaker);
    w.put("confidence", word.confidence);
    return w.node();
}

CaptionEffectPreset decodeEffect(const YamlValue &value)
{
    const YamlKeyedContainer c = value.keyed();
    CaptionEffectPreset effect;
    effect.preset = c.decode<QString>(QStringLiteral("preset"));
    decodeIfPresent(c, "on_change_color", effect.on_change_color);
    return effect;
}

// Gives the member function the plain function form that keys.list expects as its encoder, beside
// decodeYaml as the decoder.
YamlNodePtr encodeRenderGroup(const CaptionRenderGroupModelDecodable &group)
{
    return group.encodeYaml();
}

YamlNodePtr encodeEffect(const CaptionEffectPreset &effect)
{
    MappingWriter w;
    w.put("preset", effect.preset);
    w.put("on_change_color", effect.on_change_color);
    return w.node();
}

} // namespace

// ---- Render groups, styles and effect groups ------------------------------------------------

CaptionRenderGroupModelDecodable CaptionRenderGroupModelDecodable::decodeYaml(const YamlValue &value)
{
    const YamlKeyedContainer c = value.keyed();
    CaptionRenderGroupModelDecodable group;
    decodeIfPresent(c, "id", group.id);
    // Both word indices are required and taken as they stand, even when negative or in reverse
    // order. They are brought into range where the groups are prepared for drawing, not here.
    group.startWordIndex = c.decode<qint64>(QStringLiteral("start_word_index"));
    group.endWordIndex = c.decode<qint64>(QStringLiteral("end_word_index"));
    decodeIfPresent(c, "alignment", group.alignment);
    return group;
}

YamlNodePtr CaptionRenderGroupModelDecodable::encodeYaml() const
{
    MappingWriter w;
    w.put("id", id);
    w.put("start_word_index", startWordIndex);
    w.put("end_word_index", endWordIndex);
    w.put("alignment", alignment);
    return w.node();
}

CaptionEffectStyleDecodable CaptionEffectStyleDecodable::decodeYaml(const YamlValue &value)
{
    const YamlKeyedContainer c = value.keyed();
    CaptionEffectStyleDecodable style;
    decodeIfPresent(c, "font_name", style.fontName);
    decodeIfPresent(c, "font_size", style.fontSize);
    decodeIfPresent(c, "text_color", style.textColor);
    decodeIfPresent(c, "background_color", style.backgroundColor);
    decodeIfPresent(c, "outline_color", style.outlineColor);
    decodeIfPresent(c, "outline_width", style.outlineWidth);
    decodeIfPresent(c, "scale", style.scale);
    decodeIfPresent(c, "opacity", style.opacity);
    return style;
}

YamlNodePtr CaptionEffectStyleDecodable::encodeYaml() const
{
    MappingWriter w;
    w.put("font_name", fontName);
    w.put("font_size", fontSize);
    w.put("text_color", textColor);
    w.put("background_color", backgroundColor);
    w.put("outline_color", outlineColor);
    w.put("outline_width", outlineWidth);
    w.put("scale", scale);
    w.put("opacity", opacity);
    return w.node();
}

// Every key is optional, so an empty mapping gives a group with nothing set. The nested style goes
// through decodeIfPresent like the plain fields.
CaptionEffectGroupModelDecodable CaptionEffectGroupModelDecodable::decodeYaml(const YamlValue &value)
{
    const YamlKeyedContainer c = value.keyed();
    CaptionEffectGroupModelDecodable group;
    decodeIfPresent(c, "id", group.id);
    decodeIfPresent(c, "name", group.name);
    decodeIfPresent(c, "word_indices", group.wordIndices);
    decodeIfPresent(c, "style", group.style);
    decodeIfPresent(c, "relative_start", group.relativeStart);
    decodeIfPresent(c, "relative_end", group.relativeEnd);
    decodeIfPresent(c, "easing", group.easing);
    decodeIfPresent(c, "z_index", group.zIndex);
    decodeIfPresent(c, "preset", group.preset);
    decodeIfPresent(c, "on_change_color", group.onChangeColor);
    return group;
}

YamlNodePtr CaptionEffectGroupModelDecodable::encodeYaml() const
{
    MappingWriter w;
    w.put("id", id);
    w.put("name", name);
    w.putList("word_indices", wordIndices, [](qint64 index) { return YamlNode::integer(index); });
    // The style is a record of its own and becomes a nested mapping. One that is set but has no
    // set fields is written as an empty mapping, which differs from having no "style" key.
    if (style)
        w.put("style", style->encodeYaml());
    w.put("relative_start", relativeStart);
    w.put("relative_end", relativeEnd);
    w.put("easing", easing);
    w.put("z_index", zIndex);
    w.put("preset", preset);
    w.put("on_change_color", onChangeColor);
    return w.node();
}

// ---- The caption step ------------------------------------------------------------------------

namespace {

// The caption step's keys after "text", in the order of its key table: the one list the decoder
// and the encoder both walk. "position_x" and "position_y" are read with the legacy pair before
// any other key and never written: a step written back carries its place as "transform_x" and
// "transform_y".
template <class Step, class Keys>
void forEachCaptionKey(Step &s, Keys &keys)
{
    // The order of these calls is a rule in both directions: it is the order of the keys in the
    // written mapping, and when several keys are bad it decides which one the decoder reports.
    // Step is deduced as const when encoding, so the same body serves both.
    keys.value("segment_id", s.segmentId);
    keys.value("start", s.start);
    keys.value("end", s.end);
    keys.targetStart(s.targetStart);
    keys.value("duration", s.duration);
    keys.value("track_name", s.trackName);
    keys.value("relative_index", s.relativeIndex);
    keys.transform(s.transformX, s.transformY);
    stepdecoding::forEachTextStyleKey(s, keys);
    keys.value("anchored_to_segment_id", s.anchoredToSegmentID);
    // A list names both its decoder and its encoder here. The reader uses the first and ignores
    // the second, the writer does the opposite, and T ties the two to one element type.
    keys.list("words", s.words, &decodeWord, &encodeWord);
    keys.value("language_code", s.languageCode);
    keys.value("language_probability", s.languageProbability);
    keys.value("transcription_provider", s.transcriptionProvider);
    keys.value("transcription_id", s.transcriptionID);
    keys.list("render_groups", s.renderGroups, &CaptionRenderGroupModelDecodable::decodeYaml, &encodeRenderGroup);
    keys.list("effects", s.effects, &decodeEffect, &encodeEffect);
}

// The visitor for decoding. The plain keys come from the shared KeyReader base; what is added here
// is the target start, the coordinates and the lists.
struct CaptionKeyReader : stepdecoding::KeyReader {
    void targetStart(std::optional<double> &out) { decodeTargetStartIfPresent(container, out); }
    // Read first, with the family check, by decodeTransformCoordinates.
    void transform(std::optional<double> &, std::optional<double> &) {}
    template <class Field, class T>
    void list(const char *key, Field &out, T (*decode)(const YamlValue &), YamlNodePtr (*)(const T &))
    {
        stepdecoding::decodeListIfPresent(container, key, out, decode);
    }
};

// The visitor for encoding, with the same calls as CaptionKeyReader. It borrows the MappingWriter,
// which must outlive it; encodeYaml keeps both on its stack.
struct CaptionKeyWriter {
    MappingWriter &writer;

    template <class T>
    void value(const char *key, const std::optional<T> &field)
    {
        writer.put(key, field);
    }
    // MappingWriter::put unwraps std::optional only, so a boxed field is unwrapped here before its
    // value is passed on.
    template <class T>
    void value(const char *key, const BoxedOptional<T> &field)
    {
        if (field)
            writer.put(key, *field);
    }
    // As a non-template overload this one is preferred to the std::optional template for a fade
    // curve, which has to pass through toRaw before it is written.
    void value(const char *key, const std::optional<SegmentFadeCurve> &field)
    {
        if (field)
            writer.put(key, toRaw(*field));
    }
    void targetStart(const std::optional<double> &field) { writer.put("target_start", field); }
    void transform(const std::optional<double> &x, const std::optional<double> &y)
    {
        writer.put("transform_x", x);
        writer.put("transform_y", y);
    }
    template <class Field, class T>
    void list(const char *key, const Field &field, T (*)(const YamlValue &), YamlNodePtr (*encode)(const T &))
    {
        writer.putList(key, field, encode);
    }
};

} // namespace

AddCaptionStep AddCaptionStep::decodeYaml(const YamlValue &value)
{
    const YamlKeyedContainer c = value.keyed();
    AddCaptionStep s;
    // This comes before the text, so a fault in the coordinates is reported ahead of a missing
    // text. The reader's transform() is empty because both values are already in place by then.
    std::tie(s.transformX, s.transformY) = decodeTransformCoordinates(c, QStringLiteral("add_caption"));
    s.text = c.decode<QString>(QStringLiteral("text"));
    CaptionKeyReader reader{{c}};
    forEachCaptionKey(s, reader);
    return s;
}

YamlNodePtr AddCaptionStep::encodeYaml() const
{
    MappingWriter w;
    // The text is the one field that is not optional: it is written first and even when empty,
    // because decodeYaml demands the key.
    w.put("text", text);
    CaptionKeyWriter writer{w};
    forEachCaptionKey(*this, writer);
    return w.node();
}

// ---- Preset parameter values -----------------------------------------------------------------

CaptionEffectPresetParameterValue CaptionEffectPresetParameterValue::decodeYaml(const YamlValue &value)
{
    // Turns a failed read into "no value" so that the next type can be tried. Only DecodingError
    // is caught; any other exception leaves decodeYaml.
    const auto attempt = [&](auto read) -> std::optional<CaptionEffectPresetParameterValue> {
        try {
            return CaptionEffectPresetParameterValue{read()};
        } catch (const coding::DecodingError &) {
            return std::nullopt;
        }
    };
    if (auto text = attempt([&] { return value.decodeString(); }))
        return *text;
    if (auto number = attempt([&] { return value.decodeDouble(); }))
        return *number;
    if (auto integer = attempt([&] { return value.decodeInt(); }))
        return *integer;
    if (auto boolean = attempt([&] { return value.decodeBool(); }))
        return *boolean;
    // Reached when none of the four reads succeeded, for instance for a list or a mapping. The
    // call ends the function by throwing, so no return follows.
    value.failCorrupted(QStringLiteral("Unsupported preset parameter type"));
}

YamlNodePtr CaptionEffectPresetParameterValue::encodeYaml() const
{
    return std::visit(
        [](const auto &payload) -> YamlNodePtr {
            using T = std::decay_t<decltype(payload)>;
            // The type is chosen at compile time for each alternative. The last branch takes what
            // is left, which is qint64; a type added to the variant would land there too, here and
            // in stringValue.
            if constexpr (std::is_same_v<T, QString>)
                return YamlNode::scalar(payload);
            else if constexpr (std::is_same_v<T, double>)
                return YamlNode::number(payload);
            else if constexpr (std::is_same_v<T, bool>)
                return YamlNode::boolean(payload);
            else
                return YamlNode::integer(payload);
        },
        value);
}

QString CaptionEffectPresetParameterValue::stringValue() const
{
    return std::visit(
        [](const auto &payload) -> QString {
            using T = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<T, QString>)
                return payload;
            else if constexpr (std::is_same_v<T, double>)
                return formatDouble(payload);
            else if constexpr (std::is_same_v<T, bool>)
                return payload ? QStringLiteral("true") : QStringLiteral("false");
            else
                return formatInteger(payload);
        },
        value);
}

std::optional<double> CaptionEffectPresetParameterValue::doubleValue() const
{
    if (const auto *number = std::get_if<double>(&value))
        return *number;
    // A double holds whole numbers exactly up to 2^53, so a larger integer may be rounded:
    // 9007199254740993 becomes 9007199254740992.
    if (const auto *integer = std::get_if<qint64>(&value))
        return static_cast<double>(*integer);
    if (const auto *text = std::get_if<QString>(&value))
        return parseCLocaleDouble(*text);
    return std::nullopt;
}

bool CaptionEffectPresetParameterValue::operator==(const CaptionEffectPresetParameterValue &other) const
{
    // Compares the alternative as well as the content, so the number 1.0, the integer 1 and the
    // text "1" are three different values.
    return value == other.value;
}

size_t qHash(const CaptionEffectPresetParameterValue &value, size_t seed)
{
    // Mixing in the alternative's index follows operator==, which tells the types apart: the
    // integer 1 and the boolean true start from different seeds.
    seed = ::qHash(static_cast<int>(value.value.index()), seed);
    return std::visit(
        [seed](const auto &payload) -> size_t {
            using T = std::decay_t<decltype(payload)>;
            // 0.0 and -0.0 compare equal and so must hash alike, or a hash table could hold both
            // as separate keys. Both are hashed as 0.0.
            if constexpr (std::is_same_v<T, double>)
                return ::qHash(payload == 0 ? 0.0 : payload, seed);
            else
                return ::qHash(payload, seed);
        },
        value.value);
}

// ---- Any value -------------------------------------------------------------------------------

ExportAnyDecodable ExportAnyDecodable::decodeYaml(const YamlValue &value)
{
    const auto attempt = [](auto read) -> std::optional<QVariant> {
        try {
            return QVariant::fromValue(read());
        } catch (const coding::DecodingError &) {
            return std::nullopt;
        }
    };
    if (value.isNull())
        return {};
    // Integer comes before number so that a whole number keeps its type: 3 is held as the qint64 3
    // and not as 3.0. Text comes last among the scalars because the narrower types must have their
    // chance first.
    if (auto integer = attempt([&] { return value.decodeInt(); }))
        return {*integer};
    if (auto number = attempt([&] { return value.decodeDouble(); }))
        return {*number};
    if (auto boolean = attempt([&] { return value.decodeBool(); }))
        return {*boolean};
    if (auto text = attempt([&] { return value.decodeString(); }))
        return {*text};
    if (value.node()->kind == yaml::YamlNodeKind::sequence) {
        const auto items = value.unkeyed();
        QVariantList list;
        // Elements are decoded by the same rules, one by one. An element that gives null is still
        // appended, so the positions of the others do not shift.
        for (qsizetype i = 0; i < items.count(); ++i)
            list.append(decodeYaml(items.at(i)).value);
        return {list};
    }
    if (value.node()->kind == yaml::YamlNodeKind::mapping) {
        try {
            const auto entries = value.keyed();
            // QVariantMap keeps its keys sorted, so the order of the source is not kept: entries
            // b, a are written back as a, b.
            QVariantMap map;
            for (const QString &key : entries.allKeys())
                map.insert(key, decodeYaml(entries.value(key)).value);
            // A DecodingError while the entries are read drops the whole mapping and falls through
            // to the null below, which is how this function keeps from failing.
            return {map};
        } catch (const coding::DecodingError &) {
        }
    }
    return {};
}

namespace {

// Walks the value recursively, with `path` as the trail from the root to the current value. Each
// step into a container appends one key and takes it off afterwards, so a type that cannot be
// written is reported with its exact place, such as key "a", then index 1.
YamlNodePtr encodeAny(const QVariant &value, coding::CodingPath &path)
{
    switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Long: return YamlNode::integer(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float: return YamlNode::number(value.toDouble());
    case QMetaType::Bool: return YamlNode::boolean(value.toBool());
    case QMetaType::QString: return YamlNode::scalar(value.toString());
    case QMetaType::QVariantMap: {
        auto node = YamlNode::mapping();
        const QVariantMap map = value.toMap();
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            path.append(coding::CodingKey::key(it.key()));
            node->pairs.emplace_back(YamlNode::scalar(it.key()), encodeAny(it.value(), path));
            path.removeLast();
        }
        return node;
    }
    case QMetaType::QVariantList: {
        auto node = YamlNode::sequence();
        const QVariantList list = value.toList();
        for (qsizetype i = 0; i < list.size(); ++i) {
            path.append(coding::CodingKey::index(static_cast<int>(i)));
            node->items.push_back(encodeAny(list.at(i), path));
            path.removeLast();
        }
        return node;
    }
    // Dates go out as ISO 8601 text. decodeYaml has no date case, so a date does not come back as
    // a QDateTime.
    case QMetaType::QDateTime: return YamlNode::scalar(iso8601Text(value.toDateTime()));
    // An invalid QVariant is what decodeYaml returns for null, so null survives a round trip.
    case QMetaType::UnknownType:
    case QMetaType::Nullptr: return YamlNode::null();
    default: break;
    }
    // Types are matched exactly, not converted: an unsigned integer or a QStringList ends here
    // although QVariant could turn it into a listed type.
    throw coding::EncodingError(path, QStringLiteral("ExportAnyDecodable cannot encode value of type %1")
                                          .arg(QString::fromLatin1(value.metaType().name())));
}

} // namespace

YamlNodePtr ExportAnyDecodable::encodeYaml() const
{
    coding::CodingPath path;
    return encodeAny(value, path);
}

} // namespace quorvel
