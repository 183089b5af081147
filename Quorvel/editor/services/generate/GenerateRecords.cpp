/*
 * Hashes the generation records so that equal values hash equal, maps raw progress integers back
 * to their kinds, and re-reads the backend's voices by stricter rules. The qHash overloads share
 * one pattern: seed a HashFeed, push the fields through in a fixed order and return its state.
 * Nested JSON values and provenance are hashed on their own with seed 0 and enter the outer feed
 * as one integer, while a job's result is fed in place. A field that equality ignores must stay
 * out of these hashes, or equal values would hash apart.
 */
#include "Quorvel/editor/services/generate/GenerateRecords.h"

#include "platform/foundation/JsonCoding.h"

#include <bit>
#include <cstring>

namespace quorvel {

bool isActive(GenerateJobStatus status)
{
    return status == GenerateJobStatus::queued || status == GenerateJobStatus::inProgress;
}

int toRaw(ProgressMessageKind kind)
{
    return static_cast<int>(kind);
}

// The raw values have gaps, so a plain cast would accept integers that name no kind: 35 gives
// reconciling, while 25 matches nothing and gives nullopt. A new kind must also join this list, or
// its own raw value will not be read back.
std::optional<ProgressMessageKind> progressMessageKindFromRaw(int raw)
{
    for (ProgressMessageKind kind : {ProgressMessageKind::waiting, ProgressMessageKind::running,
                                     ProgressMessageKind::downloading, ProgressMessageKind::terminalNearSuccess,
                                     ProgressMessageKind::reconciling, ProgressMessageKind::terminal}) {
        if (toRaw(kind) == raw)
            return kind;
    }
    return std::nullopt;
}

namespace {

// FNV-1a over the fields fed in order. Lengths and presence bytes go in before contents so that
// different field splits cannot feed the same bytes.
class HashFeed {
public:
    explicit HashFeed(size_t seed) : m_state(kOffset ^ quint64(seed)) {}

    void bytes(const void *data, size_t size)
    {
        const auto *p = static_cast<const unsigned char *>(data);
        for (size_t i = 0; i < size; ++i) {
            // Xor before multiply is the 1a order. The product wraps modulo 2^64, which is well
            // defined for the unsigned state.
            m_state ^= p[i];
            m_state *= kPrime;
        }
    }
    void byte(quint8 value) { bytes(&value, 1); }
    void flag(bool value) { byte(value ? 1 : 0); }
    void integer(qint64 value) { bytes(&value, sizeof value); }
    void number(double value)
    {
        // Negative and positive zero are equal, so they must hash alike.
        const quint64 bits = std::bit_cast<quint64>(value == 0.0 ? 0.0 : value);
        bytes(&bits, sizeof bits);
    }
    void text(const QString &value)
    {
        // The length counts UTF-16 units. The texts "ab", "c" feed 2, a, b, 1, c, and "a", "bc"
        // feed 1, a, 2, b, c, although their letters run together the same.
        integer(value.size());
        bytes(value.utf16(), size_t(value.size()) * sizeof(char16_t));
    }
    void raw(const QString &value) { text(value); }
    template <class T, class Feed>
    void optional(const std::optional<T> &value, Feed feed)
    {
        // An absent value feeds a lone 0, while a present but empty text feeds 1 and then length
        // 0, so the two stay distinct.
        byte(value ? 1 : 0);
        if (value)
            feed(*value);
    }
    void optionalText(const std::optional<QString> &value)
    {
        optional(value, [this](const QString &text) { this->text(text); });
    }
    size_t result() const { return size_t(m_state); }

private:
    static constexpr quint64 kOffset = 14695981039346656037ull;
    static constexpr quint64 kPrime = 1099511628211ull;
    quint64 m_state;
};

// The case index of a JSON value as the records number it: string, int, double, bool, array,
// dictionary, null.
quint8 caseIndex(const DynamicJSONValue &value)
{
    if (value.is<QString>())
        return 0;
    if (value.is<qint64>())
        return 1;
    if (value.is<double>())
        return 2;
    if (value.is<bool>())
        return 3;
    if (value.is<DynamicJSONValue::List>())
        return 4;
    if (value.is<DynamicJSONObject>())
        return 5;
    return 6;
}

void feedProvenance(HashFeed &feed, const GenerateProvenance &value)
{
    feed.text(value.toolId);
    feed.text(value.modeId);
    // Fed as an instant, so the same moment written in two time zones gives the same integer.
    feed.integer(value.timestamp.toMSecsSinceEpoch());
    feed.optional(value.seed, [&](qint64 seed) { feed.integer(seed); });
    feed.optionalText(value.prompt);
    feed.optionalText(value.backendModelId);
    // Both maps iterate in ascending key order, whatever order the entries were added in.
    for (auto it = value.inputAssetPaths.cbegin(); it != value.inputAssetPaths.cend(); ++it) {
        feed.text(it.key());
        feed.byte(1);
        feed.text(it.value());
    }
    for (const auto &[key, parameter] : value.parameters) {
        feed.text(key);
        feed.byte(1);
        feed.integer(qint64(qHash(parameter)));
    }
}

void feedResult(HashFeed &feed, const GenerateResult &value)
{
    feed.text(value.workspacePath);
    feed.text(value.humanReadableFilename);
    feed.raw(toRaw(value.assetType));
    feed.optional(value.provenance, [&](const GenerateProvenance &provenance) {
        feed.integer(qint64(qHash(provenance)));
    });
}

} // namespace

size_t qHash(const DynamicJSONValue &value, size_t seed)
{
    HashFeed feed(seed);
    // The kind byte separates an empty list (4, then count 0) from an empty object (5, then sum
    // 0). Null feeds this byte and nothing more.
    feed.byte(caseIndex(value));
    if (value.is<QString>()) {
        feed.text(value.as<QString>());
    } else if (value.is<qint64>()) {
        feed.integer(value.as<qint64>());
    } else if (value.is<double>()) {
        feed.number(value.as<double>());
    } else if (value.is<bool>()) {
        feed.flag(value.as<bool>());
    } else if (value.is<DynamicJSONValue::List>()) {
        const auto &list = value.as<DynamicJSONValue::List>();
        feed.integer(qint64(list.size()));
        // Elements go in by position, so [1, 2] and [2, 1] feed different bytes.
        for (const DynamicJSONValue &element : list)
            feed.integer(qint64(qHash(element)));
    } else if (value.is<DynamicJSONObject>()) {
        // A sum of the entries' hashes does not depend on the order they are visited in.
        quint64 combined = 0;
        for (const auto &[key, entry] : value.as<DynamicJSONObject>()) {
            // A fresh feed binds each key to its value before the adding: {"a": 1, "b": 2} and
            // {"a": 2, "b": 1} therefore sum different entry hashes. The sum may wrap, which does
            // no harm to its order independence.
            HashFeed entryFeed(0);
            entryFeed.text(key);
            entryFeed.integer(qint64(qHash(entry)));
            combined += entryFeed.result();
        }
        feed.integer(qint64(combined));
    }
    return feed.result();
}

size_t qHash(const GenerateProvenance &value, size_t seed)
{
    HashFeed feed(seed);
    feedProvenance(feed, value);
    return feed.result();
}

size_t qHash(const GenerateResult &value, size_t seed)
{
    HashFeed feed(seed);
    feedResult(feed, value);
    return feed.result();
}

// Covers the changing fields too, such as status and progress, so the hash moves while a job runs.
// A hashed container keyed by whole jobs will not find an earlier copy by a later one; the id is
// the stable key.
size_t qHash(const GenerateJob &value, size_t seed)
{
    HashFeed feed(seed);
    feed.text(value.id.toString(QUuid::WithoutBraces));
    feed.raw(toRaw(value.tool));
    feed.text(value.modeId);
    feed.integer(value.seedIndex);
    feed.raw(toRaw(value.status));
    feed.flag(value.isBackground);
    feed.number(value.progress);
    feed.optionalText(value.progressMessage);
    feed.integer(toRaw(value.progressMessageKind));
    feed.optional(value.result, [&](const GenerateResult &result) { feedResult(feed, result); });
    feed.optionalText(value.error);
    feed.flag(value.addedToAssets);
    feed.flag(value.addToAssetsInProgress);
    feed.optionalText(value.addToAssetsError);
    feed.optionalText(value.reservedWorkspacePath);
    feed.optionalText(value.downloadedWorkspacePath);
    feed.optionalText(value.requestId);
    return feed.result();
}

size_t qHash(const GenerateStyleOption &value, size_t seed)
{
    HashFeed feed(seed);
    feed.text(value.id);
    feed.text(value.displayName);
    feed.text(value.promptDescriptor);
    feed.raw(toRaw(value.assetType));
    // The count goes first, then the tags in list order; list equality is order-sensitive as well,
    // so reordered tags are free to hash differently.
    feed.integer(value.tags.size());
    for (const QString &tag : value.tags)
        feed.text(tag);
    return feed.result();
}

namespace generate {

// strictVoiceOptions feeds the encoded backend record into this reader, so these keys must match
// the ones that record is written with, including the snake case of "created_at".
template <class C>
void VoiceOption::code(C &c)
{
    c.required("id", id);
    c.required("name", name);
    c.optional("description", description);
    c.required("source", source);
    c.optional("created_at", createdAt);
    c.optional("origin", origin);
}

size_t qHash(const VoiceOption &value, size_t seed)
{
    HashFeed feed(seed);
    feed.text(value.id);
    feed.text(value.name);
    feed.optionalText(value.description);
    feed.raw(toRaw(value.source));
    feed.optionalText(value.createdAt);
    feed.optional(value.origin, [&](SavedVoiceOrigin origin) { feed.raw(toRaw(origin)); });
    return feed.result();
}

// Converts by a round trip through the codec instead of copying fields, which applies the required
// keys and raw-value checks of code above to each voice. Unqualified VoiceOption is the strict
// record here, quorvel::VoiceOption the backend's. An exception discards the voices already
// converted; an empty input gives an empty list.
QList<VoiceOption> strictVoiceOptions(const QList<quorvel::VoiceOption> &voices)
{
    QList<VoiceOption> strict;
    strict.reserve(voices.size());
    for (const quorvel::VoiceOption &voice : voices)
        strict.append(coding::decodeValue<VoiceOption>(coding::encodeValue(voice)));
    return strict;
}

} // namespace generate

} // namespace quorvel

QUORVEL_DEFINE_RECORD_CODEC(quorvel::generate::VoiceOption)
