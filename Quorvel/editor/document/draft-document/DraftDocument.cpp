/*
 * Turns YAML text into a DraftDocument of settings, asset and pipeline declarations, tracks and
 * steps. decode checks the encoding, runs decodeText, decodeComposedText and decodeYaml in turn,
 * and rethrows their failures as ExportError. A section of the wrong shape fails the whole
 * document, while a step whose payload does not decode stays in its place as an UnknownDraftStep
 * with the failure text. Step kinds are matched by position, so the order of draftStepKeys ties
 * the decoding attempts to the key lookup. A per-thread count of starts read as 0 is logged once
 * decoding succeeds.
 */
#include "Quorvel/editor/document/draft-document/DraftDocument.h"

#include "Quorvel/editor/document/draft-document/DraftDecodingDiagnostics.h"
#include "Quorvel/editor/document/draft-document/ExportValues.h"
#include "Quorvel/editor/document/draft-document/StepDecodingSupport.h"
#include "platform/foundation/LogSink.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/foundation/YamlDecoding.h"

#include <type_traits>
#include <utility>

namespace quorvel {

// A document holds its steps by the thousand, each as large as the largest kind: a large group of
// keys seldom written belongs in a BoxedOptional.
static_assert(sizeof(DraftStepType) <= 608, "a seldom written group of a step belongs in a BoxedOptional");

using coding::DecodingError;
using yaml::YamlKeyedContainer;
using yaml::YamlUnkeyedContainer;
using yaml::YamlValue;

namespace {

// The value is trimmed before it is stored and parsed, so rawValue and the inline operation come
// from the same text.
AssetDeclaration makeDeclaration(const QString &name, const QString &value)
{
    const QString raw = Text::trimmingWhitespaceAndNewlines(value);
    return {name, raw, AssetInlineOperation::parse(raw)};
}

// Mapping name → text: every pair, in document order.
QList<AssetDeclaration> declarationsFromMapping(const YamlValue &section)
{
    const YamlKeyedContainer entries = section.keyed();
    QList<AssetDeclaration> declarations;
    for (const QString &key : entries.allKeys())
        declarations.append(makeDeclaration(key, entries.value(key).decodeString()));
    return declarations;
}

// A list of one-pair mappings (the first pair of each); a list of plain texts gives none.
std::optional<QList<AssetDeclaration>> declarationsFromList(const YamlValue &section)
{
    // Stands outside the try blocks: a section that is no list throws from here to decodeSection,
    // which turns it into its own message.
    const YamlUnkeyedContainer items = section.unkeyed();
    try {
        QList<AssetDeclaration> declarations;
        for (qsizetype i = 0; i < items.count(); ++i) {
            const YamlKeyedContainer item = items.at(i).keyed();
            const QStringList keys = item.allKeys();
            // Decodes each value although only the first pair is kept, so a later pair that is not
            // text still disqualifies the list.
            for (const QString &key : keys)
                item.value(key).decodeString();
            // An empty mapping in the list adds no declaration and is no error.
            if (!keys.isEmpty())
                declarations.append(makeDeclaration(keys.first(), item.value(keys.first()).decodeString()));
        }
        return declarations;
    } catch (const DecodingError &) {
    }
    // Reached when some item was not a mapping of texts. The second pass accepts the list only if
    // every item is plain text; a mix of mappings and texts fails both passes and returns nullopt.
    try {
        for (qsizetype i = 0; i < items.count(); ++i)
            items.at(i).decodeString();
        return QList<AssetDeclaration>{};
    } catch (const DecodingError &) {
    }
    return std::nullopt;
}

// Tries the mapping form, then the list form. The DecodingErrors of both attempts are dropped and
// replaced by one type mismatch at the section's own path, carrying the caller's message; other
// exceptions pass through.
QList<AssetDeclaration> decodeSection(const YamlValue &section, const QString &message)
{
    try {
        return declarationsFromMapping(section);
    } catch (const DecodingError &) {
    }
    try {
        if (auto declarations = declarationsFromList(section))
            return *declarations;
    } catch (const DecodingError &) {
    }
    throw DecodingError::typeMismatch(QStringLiteral("Dictionary<String, String>"), section.codingPath(), message);
}

// Keeps the first add_track of each item and skips items without one. Each value is decoded as a
// track whatever its key, so an unrelated key whose value is no track fails the document.
QList<AddTrackStep> decodeTracks(const YamlValue &section)
{
    const YamlUnkeyedContainer items = section.unkeyed();
    QList<AddTrackStep> tracks;
    for (qsizetype i = 0; i < items.count(); ++i) {
        const YamlKeyedContainer item = items.at(i).keyed();
        std::optional<AddTrackStep> track;
        for (const QString &key : item.allKeys()) {
            AddTrackStep decoded = AddTrackStep::decodeYaml(item.value(key));
            if (key == QLatin1String("add_track") && !track)
                track = std::move(decoded);
        }
        if (track)
            tracks.append(*track);
    }
    return tracks;
}

// The item decoded as a mapping from text to one kind's payload, or the failure text.
template <class Payload>
CapturedDecoding<Payload> attemptKind(const YamlValue &item, const QString &stepKey)
{
    auto captured = decodeCapturingError([&] {
        const YamlKeyedContainer entries = item.keyed();
        std::optional<Payload> payload;
        // Each entry must decode as this Payload, even under another key, so an item with two keys
        // matches a kind only when both values fit it.
        for (const QString &key : entries.allKeys()) {
            Payload decoded = Payload::decodeYaml(entries.value(key));
            if (key == stepKey && !payload)
                payload = std::move(decoded);
        }
        return payload;
    });
    // Flattens the nested optional into three outcomes: a payload, an error text, or neither when
    // everything decoded but no key equalled stepKey.
    return {captured.value ? *captured.value : std::nullopt, captured.error};
}

// Returns true only with `step` filled. A failure is stored under its kind's key, and firstFailure
// keeps the earliest one; an attempt that ends with neither value nor error leaves both untouched.
template <class Payload>
bool tryKind(const YamlValue &item, const QString &stepKey, std::optional<DraftStepType> &step,
             QHash<QString, QString> &failures, std::optional<QString> &firstFailure)
{
    const auto captured = attemptKind<Payload>(item, stepKey);
    if (captured.value) {
        step = DraftStepType(*captured.value);
        return true;
    }
    if (captured.error) {
        failures.insert(stepKey, *captured.error);
        if (!firstFailure)
            firstFailure = *captured.error;
    }
    return false;
}

// The place in draftStepKeys() of the item's command when the item is a mapping of that one key
// alone; -1 otherwise.
qsizetype soleCommandKind(const YamlValue &item)
{
    // Several keys, an empty mapping, a key that is not scalar and an unknown command all give -1,
    // which makes decodeStep try every kind in order.
    const yaml::YamlNode *node = item.node();
    if (!node || node->kind != yaml::YamlNodeKind::mapping || node->pairs.size() != 1)
        return -1;
    const yaml::YamlNode &key = node->pairs.front().first->resolved();
    return key.kind == yaml::YamlNodeKind::scalar ? draftStepKeys().indexOf(key.value) : -1;
}

// Decodes one item of `steps`. For a lone add_image, `sole` is 2: kinds 0 and 1 are passed over,
// kind 2 is decoded, and if that fails the rest are passed over too and the step becomes unknown.
// Only an item without any keys throws and so fails the document.
DraftStepType decodeStep(const YamlValue &item)
{
    const QStringList &keys = draftStepKeys();
    std::optional<DraftStepType> step;
    QHash<QString, QString> failures;
    std::optional<QString> firstFailure;
    // A step of one known command decodes as its own kind or not at all, and the other kinds'
    // failures are read only for an unknown command: its own kind is the only one tried, which
    // spares each step the failed attempts (each a thrown error) of the kinds before it.
    const qsizetype sole = soleCommandKind(item);
    // `kind` must be the position of Payload's key in draftStepKeys(), since it both selects the
    // key text and is compared with `sole`.
    const auto attempt = [&]<class Payload>(std::type_identity<Payload>, qsizetype kind) {
        return (sole < 0 || sole == kind) && tryKind<Payload>(item, keys[kind], step, failures, firstFailure);
    };
    // The || chain stops at the first kind that decodes, so `step` is set whenever the condition
    // holds.
    if (attempt(std::type_identity<AddVideoStep>{}, 0) || attempt(std::type_identity<AddAudioStep>{}, 1)
        || attempt(std::type_identity<AddImageStep>{}, 2) || attempt(std::type_identity<AddTextStep>{}, 3)
        || attempt(std::type_identity<AddStickerStep>{}, 4) || attempt(std::type_identity<AddSubtitleStep>{}, 5)
        || attempt(std::type_identity<AddCaptionStep>{}, 6))
        return *step;

    QStringList itemKeys;
    try {
        itemKeys = item.keyed().allKeys();
    } catch (const DecodingError &) {
    }
    // Covers an item that is no mapping as well as an empty mapping: neither has a command to keep
    // in an UnknownDraftStep.
    if (itemKeys.isEmpty())
        throw DecodingError::dataCorrupted(item.codingPath(), QStringLiteral("Unable to decode YAML step"));
    // A known command failed its own kind (else it would have decoded); another gives the first failure.
    const QString command = itemKeys.first();
    return UnknownDraftStep{command, keys.contains(command) ? std::optional<QString>(failures.value(command)) : firstFailure};
}

} // namespace

// Each field's hash seeds the next, and an absent inline operation contributes a hashed 0.
size_t qHash(const AssetDeclaration &declaration, size_t seed)
{
    seed = ::qHash(declaration.name, seed);
    seed = ::qHash(declaration.rawValue, seed);
    return declaration.inlineOperation ? qHash(*declaration.inlineOperation, seed) : ::qHash(0, seed);
}

// Only `type` is required; the optional keys leave their members as they were when not present.
AddTrackStep AddTrackStep::decodeYaml(const YamlValue &value)
{
    const YamlKeyedContainer c = value.keyed();
    AddTrackStep track;
    track.type = c.decode<QString>(QStringLiteral("type"));
    c.decodeIfPresent(QStringLiteral("name"), track.name);
    c.decodeIfPresent(QStringLiteral("volume"), track.volume);
    c.decodeIfPresent(QStringLiteral("z_index"), track.zIndex);
    return track;
}

// Writes the same key names decodeYaml reads, `type` first, and leaves out unset members so that
// they read back as unset.
yaml::YamlNodePtr AddTrackStep::encodeYaml() const
{
    auto node = yaml::YamlNode::mapping();
    node->pairs.emplace_back(yaml::YamlNode::scalar(QStringLiteral("type")), yaml::YamlNode::scalar(type));
    if (name)
        node->pairs.emplace_back(yaml::YamlNode::scalar(QStringLiteral("name")), yaml::YamlNode::scalar(*name));
    if (volume)
        node->pairs.emplace_back(yaml::YamlNode::scalar(QStringLiteral("volume")), yaml::YamlNode::number(*volume));
    if (zIndex)
        node->pairs.emplace_back(yaml::YamlNode::scalar(QStringLiteral("z_index")), yaml::YamlNode::number(*zIndex));
    return node;
}

// The order is a contract: a key's position is the kind number used in decodeStep and the variant
// index used in draftStepKey. A new kind has to take the same place in all three.
const QStringList &draftStepKeys()
{
    static const QStringList keys = {QStringLiteral("add_video"),    QStringLiteral("add_audio"),
                                     QStringLiteral("add_image"),    QStringLiteral("add_text"),
                                     QStringLiteral("add_sticker"),  QStringLiteral("add_subtitle"),
                                     QStringLiteral("add_caption")};
    return keys;
}

QString draftStepKey(const DraftStepType &step)
{
    // Handled before the lookup because an unknown step has no entry in the key list. For the
    // others the variant index is the position, so index 3 gives "add_text".
    if (const auto *unknown = std::get_if<UnknownDraftStep>(&step))
        return unknown->command;
    return draftStepKeys().at(static_cast<qsizetype>(step.index()));
}

namespace {

// The starts read as 0 in the document this thread decodes; said once per document.
thread_local int startsReadAsZero = 0;

// Scopes the thread's count to one decoding. If an outer decoding has counted 2 when an inner one
// begins, the inner starts from 0 and its destructor puts the 2 back, also when an exception
// unwinds it. Copying is disabled because each copy's destructor would write the saved count
// again.
class StartsReadAsZeroReport {
public:
    StartsReadAsZeroReport() : m_outer(std::exchange(startsReadAsZero, 0)) {}
    ~StartsReadAsZeroReport() { startsReadAsZero = m_outer; }
    StartsReadAsZeroReport(const StartsReadAsZeroReport &) = delete;
    StartsReadAsZeroReport &operator=(const StartsReadAsZeroReport &) = delete;

    void sayIfAny() const
    {
        if (startsReadAsZero > 0)
            LogSink::write(LogSink::Level::warning, QStringLiteral("DraftDocument"),
                           QStringLiteral("Read %1 clip start(s) a rounding error below 0 as 0; the next save stores 0.")
                               .arg(startsReadAsZero));
    }

private:
    int m_outer;
};

} // namespace

// Counts towards the report that is active on the calling thread, so it has to be called on the
// thread that runs decodeYaml.
void stepdecoding::noteStartReadAsZero() { ++startsReadAsZero; }

// Each top-level section is optional, and one not present leaves the document's default. Sections
// decode in a fixed order, so the first faulty one decides which error is thrown.
DraftDocument DraftDocument::decodeYaml(const YamlValue &root)
{
    // Created before anything is decoded, so that the count starts at 0 for this document.
    const StartsReadAsZeroReport report;
    const YamlKeyedContainer top = root.keyed();
    DraftDocument document;
    if (const auto draft = top.valueIfPresent(QStringLiteral("draft"))) {
        const YamlKeyedContainer c = draft->keyed();
        c.decodeIfPresent(QStringLiteral("width"), document.settings.width);
        c.decodeIfPresent(QStringLiteral("height"), document.settings.height);
        c.decodeIfPresent(QStringLiteral("fps"), document.settings.fps);
        // A 29.97 project's own frame grid (issue 207). Any other draft key a document may carry is
        // ignored, so a value here that is not a text leaves the grid unset rather than failing
        // the document.
        if (const auto frameDuration = c.valueIfPresent(QStringLiteral("frame_duration"));
            frameDuration && frameDuration->node()->resolved().kind == yaml::YamlNodeKind::scalar)
            document.settings.frameDuration = frameDuration->decodeString();
        c.decodeIfPresent(QStringLiteral("duration"), document.settings.duration);
    }
    if (const auto assets = top.valueIfPresent(QStringLiteral("assets")))
        document.assetDeclarations = decodeSection(*assets, QStringLiteral("Expected assets mapping or list."));
    if (const auto pipeline = top.valueIfPresent(QStringLiteral("pipeline")))
        document.pipelineDeclarations = decodeSection(*pipeline, QStringLiteral("Expected pipeline mapping or list."));
    if (const auto tracks = top.valueIfPresent(QStringLiteral("tracks")))
        document.tracks = decodeTracks(*tracks);
    if (const auto steps = top.valueIfPresent(QStringLiteral("steps"))) {
        const YamlUnkeyedContainer items = steps->unkeyed();
        document.steps.reserve(items.count());
        for (qsizetype i = 0; i < items.count(); ++i)
            document.steps.append(decodeStep(items.at(i)));
    }
    // Reached only when every section decoded; a document that throws logs no count.
    report.sayIfAny();
    return document;
}

// Lets DecodingError and YamlError through unchanged, unlike decode, and drops the composed node
// tree.
DraftDocument DraftDocument::decodeText(const QByteArray &utf8Text) { return decodeComposedText(utf8Text).document; }

ComposedDraftDocument DraftDocument::decodeComposedText(const QByteArray &utf8Text)
{
    yaml::YamlNodePtr root = yaml::composeYaml(utf8Text);
    // Decoding reads the tree, so it must finish before `root` is moved into the result.
    DraftDocument document = decodeYaml(YamlValue::root(root, {.unquoteNumericMappingValues = true}));
    return {std::move(document), std::move(root)};
}

// Checks the bytes for strict UTF-8 before parsing. The specific handlers come before the
// std::exception one, so that coding path and YAML position reach the message and an ExportError
// passes on without being wrapped again.
DraftDocument DraftDocument::decode(const QByteArray &yamlData)
{
    if (!Text::strictUtf8(yamlData))
        throw ExportError::yamlDecodingFailed(QStringLiteral("YAML input is not UTF-8 encoded"));
    try {
        return decodeText(yamlData);
    } catch (const DecodingError &error) {
        throw ExportError::yamlDecodingFailed(describeDraftDecodingError(error));
    } catch (const yaml::YamlError &error) {
        throw ExportError::yamlDecodingFailed(describeYAMLError(error));
    } catch (const ExportError &) {
        throw;
    } catch (const std::exception &error) {
        throw ExportError::yamlDecodingFailed(QString::fromUtf8(error.what()));
    }
}

// A name declared twice keeps its last value, because insert replaces: clip: a.mp4 followed by
// clip: b.mp4 gives b.mp4. The trimmed raw text is used even for a declaration with an inline
// operation, and document order is lost.
QHash<QString, QString> DraftDocument::assetPathsByName() const
{
    QHash<QString, QString> paths;
    for (const AssetDeclaration &declaration : assetDeclarations)
        paths.insert(declaration.name, declaration.rawValue);
    return paths;
}

} // namespace quorvel
