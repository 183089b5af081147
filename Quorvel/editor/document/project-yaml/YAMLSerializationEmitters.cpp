/*
 * Turns the plain maps and lists of a project into YAML text by building node trees and handing
 * them to one shared emitter. In the canonical form each step becomes text on its own, those texts
 * are collected behind a head that is emitted last, and the pieces are then joined into one
 * buffer. The legacy form emits a single tree and afterwards edits the text: the assets list is
 * rewritten as a mapping first, and the sections are reordered after that. Per-track texts share
 * the legacy number style and the section reordering. Nothing is kept here between calls; any
 * cache of step texts belongs to the caller.
 */
#include "Quorvel/editor/document/project-yaml/YAMLSerialization.h"

#include "Quorvel/editor/document/draft-document/SemanticValidator.h"
#include "platform/foundation/LogSink.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/YamlNode.h"
#include "shared/workspace/Draft.h"

#include <QElapsedTimer>

#include <cmath>

namespace quorvel::YAMLSerialization {

namespace {

using yaml::YamlNode;
using yaml::YamlNodePtr;

// Affects floating-point values alone: canonical sends them through formatDouble(), legacy leaves
// their text to YamlNode::number(). The choice is handed down unchanged through nested maps and
// lists, so one tree never mixes the two.
enum class NumberStyle { canonical, legacy };

// Where a value stands: under a `text` key (directly or in a list there) or anywhere else.
enum class ValuePlace { other, text };

// Declared ahead because mappingNode() and nodeFor() call each other. The default for `place` can
// stand only here; C++ does not allow it to be repeated at the definition.
YamlNodePtr nodeFor(const QVariant &value, NumberStyle numbers, ValuePlace place = ValuePlace::other);

// A `text` value with punctuation is quoted, so the draft validator never warns about what the
// editor wrote itself; quoted or plain, it reads back as the same string.
YamlNodePtr stringNode(const QString &text, ValuePlace place)
{
    if (place == ValuePlace::text && textScalarNeedsQuotes(text))
        return YamlNode::scalar(text, QString::fromLatin1(yaml::YamlTag::string), yaml::YamlScalarStyle::singleQuoted);
    return YamlNode::scalar(text);
}

// `keyOrder` governs this one level. Maps nested in the values come back through nodeFor() with an
// empty order, so their keys stand in the sorted order of QVariantMap.
std::shared_ptr<YamlNode> mappingNode(const QVariantMap &map, const QStringList &keyOrder, NumberStyle numbers)
{
    auto mapping = YamlNode::mapping();
    for (const QString &key : orderedKeys(map, keyOrder)) {
        const QVariant value = map.value(key);
        // An invalid value drops its key altogether, which lets a producer leave a field out by
        // storing an empty QVariant. A nullptr value is valid and is written as a YAML null.
        if (!value.isValid())
            continue;
        // The place is decided anew for each key, so a map nested under `text` does not pass the
        // quoting rule on to its own fields, while a list directly under `text` does pass it to
        // its items.
        const ValuePlace place = key == QLatin1String("text") ? ValuePlace::text : ValuePlace::other;
        mapping->pairs.emplace_back(YamlNode::scalar(key), nodeFor(value, numbers, place));
    }
    return mapping;
}

YamlNodePtr nodeFor(const QVariant &value, NumberStyle numbers, ValuePlace place)
{
    switch (value.typeId()) {
    case QMetaType::QString: return stringNode(value.toString(), place);
    case QMetaType::Bool: return YamlNode::boolean(value.toBool());
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::Long:
    case QMetaType::LongLong: return YamlNode::integer(value.toLongLong());
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        // Unsigned values are written from their own decimal digits: one above 9223372036854775807
        // would not survive the conversion to a signed 64-bit integer used in the case above.
        return YamlNode::scalar(QString::number(value.toULongLong()), QString::fromLatin1(yaml::YamlTag::integer));
    case QMetaType::Double:
    case QMetaType::Float:
        if (numbers == NumberStyle::legacy)
            return YamlNode::number(value.toDouble());
        // A float is widened to double first, so its rounding becomes visible: 0.1f is written as
        // 0.100000001490116, whereas the double 0.1 gives 0.1.
        return YamlNode::scalar(formatDouble(value.toDouble()), QString::fromLatin1(yaml::YamlTag::floating));
    case QMetaType::QVariantMap: return mappingNode(value.toMap(), {}, numbers);
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        auto sequence = YamlNode::sequence();
        // Items are never skipped: an invalid one becomes a null here, unlike in a map, so the
        // positions of the others in the list stay as they were.
        for (const QVariant &item : value.toList())
            sequence->items.push_back(nodeFor(item, numbers, place));
        return sequence;
    }
    case QMetaType::Nullptr:
    case QMetaType::UnknownType: return YamlNode::null();
    // Types without a case of their own are written as whatever QVariant::toString() makes of
    // them, which is an empty string when Qt knows no conversion. A new value type in a step
    // therefore needs its own case if its text form is not enough.
    default: return stringNode(value.toString(), place);
    }
}

// Both forms and the single steps pass through here and differ only in line width, so changing
// another option alters canonical and legacy documents alike.
QString emitText(const YamlNode &root, int lineWidth)
{
    yaml::YamlEmitOptions options;
    options.allowUnicode = false;
    options.lineWidth = lineWidth;
    options.quoteTextThatReadsAsNumber = false;
    return QString::fromUtf8(yaml::emitYaml(root, options));
}

// The layer's default line width, as the legacy dump leaves it.
constexpr int legacyLineWidth = 80;

QStringList linesOf(const QString &text)
{
    return text.split(u'\n');
}

} // namespace

// Keys in `preferred` come first, in that order and only if the map has them; the others follow
// sorted. With draftKeyOrder, a map holding fps, height, name and width gives width, height, fps,
// name. `preferred` must not repeat a key, or the key would be returned twice.
QStringList orderedKeys(const QVariantMap &map, const QStringList &preferred)
{
    QStringList keys;
    for (const QString &key : preferred) {
        if (map.contains(key))
            keys.append(key);
    }
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        if (!preferred.contains(it.key()))
            keys.append(it.key());
    }
    return keys;
}

QString formatDouble(double value)
{
    // NaN and the infinities are handled first because they have no digits to format; YAML spells
    // them as words with a leading dot.
    if (std::isnan(value))
        return QStringLiteral(".nan");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral(".inf") : QStringLiteral("-.inf");
    // Fifteen significant digits, at most twenty decimals, never an exponent, whatever the locale.
    QString text = quorvel::formatPlainSignificant(value, 15, 20);
    // Negative zero equals zero, so it loses its sign and ends as "0.0"; otherwise two equal
    // values could give different documents.
    if (text == QLatin1String("-0"))
        text = QStringLiteral("0");
    // Without a fraction a YAML reader would take the value for an integer, so 30 is written
    // "30.0".
    if (!text.contains(u'.'))
        text += QStringLiteral(".0");
    return text;
}

// The step is wrapped in a list of one item so that the emitter writes it with its leading dash,
// just as it would stand in the full list. That is what allows the texts of several steps to be
// concatenated under "steps:" without further editing.
QByteArray canonicalStepText(const StepEntry &entry)
{
    auto wrapper = YamlNode::mapping();
    wrapper->pairs.emplace_back(YamlNode::scalar(entry.first), mappingNode(entry.second, stepKeyOrder, NumberStyle::canonical));
    auto single = YamlNode::sequence();
    single->items.push_back(wrapper);
    return emitText(*single, -1).toUtf8();
}

QByteArray canonicalYAML(const QVariantMap &draft, const QList<AssetEntry> &assets, const QList<QVariantMap> &tracks,
                         const std::function<void(const StepSink &)> &produceSteps)
{
    // Adapts a producer of step maps to one of step texts: each entry is turned into text as soon
    // as it arrives and counted as one step. The lambdas hold references to locals, so a producer
    // must call its sink before returning and must not keep it.
    return canonicalYAMLFromTexts(draft, assets, tracks, [&produceSteps](const StepTextSink &sink) {
        produceSteps([&sink](const StepEntry &entry) { sink(canonicalStepText(entry), 1); });
    });
}

// The order of work differs from the order of the document: the step texts are collected first,
// and the head is emitted afterwards, once it is known whether there are any steps. An exception
// from the producer leaves before anything is emitted.
QList<QByteArray> canonicalYAMLPieces(const QVariantMap &draft, const QList<AssetEntry> &assets,
                                     const QList<QVariantMap> &tracks,
                                     const std::function<void(const StepTextSink &)> &produceTexts)
{
    QElapsedTimer timer;
    timer.start();
    QElapsedTimer phase;
    phase.start();
    // Returns the nanoseconds since the previous lap and starts the next one, so each phase is
    // measured without the ones before it.
    const auto lap = [&phase] {
        const qint64 elapsed = phase.nsecsElapsed();
        phase.restart();
        return elapsed;
    };
    auto root = YamlNode::mapping();
    auto draftNode = mappingNode(draft, draftKeyOrder, NumberStyle::canonical);
    const qint64 draftTime = lap();

    auto assetsNode = YamlNode::mapping();
    for (const auto &[alias, path] : assets)
        assetsNode->pairs.emplace_back(YamlNode::scalar(alias), YamlNode::scalar(path));
    const qint64 assetsTime = lap();

    auto trackNodes = YamlNode::sequence();
    for (const QVariantMap &entry : tracks) {
        // Only entries holding a map under "add_track" are written; others are passed over. The
        // track count logged below is that of the input, so it includes those passed over.
        const QVariant inner = entry.value(QStringLiteral("add_track"));
        if (inner.typeId() != QMetaType::QVariantMap)
            continue;
        auto wrapper = YamlNode::mapping();
        wrapper->pairs.emplace_back(YamlNode::scalar(QStringLiteral("add_track")),
                                    mappingNode(inner.toMap(), trackKeyOrder, NumberStyle::canonical));
        trackNodes->items.push_back(wrapper);
    }
    const qint64 tracksTime = lap();

    // "steps" is the last section: each step is made and written on its own, straight into the
    // UTF-8 text, so neither a node tree of all steps nor a UTF-16 copy of the text is ever held.
    // The steps' texts stay the pieces they were handed over as, shared, not copied. Their time
    // is the steps'; the emission's is that of the rest of the document.
    QList<QByteArray> pieces{QByteArray()};
    // The list of pieces starts with an empty placeholder for the head, so texts appended now
    // already stand in their final positions.
    qsizetype stepCount = 0;
    // The counts handed over decide how the document ends: if they add up to zero, any texts that
    // came with them are discarded below. A producer must therefore report at least one step with
    // every run that has content.
    produceTexts([&](const QByteArray &text, qsizetype steps) {
        pieces.append(text);
        stepCount += steps;
    });
    const qint64 stepsTime = lap();

    root->pairs.emplace_back(YamlNode::scalar(QStringLiteral("draft")), draftNode);
    root->pairs.emplace_back(YamlNode::scalar(QStringLiteral("assets")), assetsNode);
    // The section is left out entirely when no track was written, while "draft" and "assets" are
    // present even if empty.
    if (!trackNodes->items.empty())
        root->pairs.emplace_back(YamlNode::scalar(QStringLiteral("tracks")), trackNodes);
    // With no steps the emitter itself writes an empty list for the section. With steps the key
    // must stay out of the tree, because its line is added by hand below and would otherwise
    // appear twice.
    if (stepCount == 0)
        root->pairs.emplace_back(YamlNode::scalar(QStringLiteral("steps")), YamlNode::sequence());
    const qint64 topLevelTime = lap();

    // The placeholder is filled in now. Adding the "steps:" line as plain text relies on the
    // emitted head ending in a line break and on "steps" being the last section.
    pieces.first() = emitText(*root, -1).toUtf8();
    if (stepCount == 0)
        pieces = {pieces.first()};
    else
        pieces.first() += "steps:\n";
    const qint64 emitTime = lap();
    // Only documents that took ten milliseconds or more are logged, which keeps frequent small
    // writes out of the log.
    if (timer.elapsed() >= 10) {
        const auto ms = [](qint64 nanoseconds) {
            return formatFixed(static_cast<double>(std::max<qint64>(nanoseconds, 0)) / 1e6, 1)
                + QStringLiteral("ms");
        };
        LogSink::info(QStringLiteral("YAMLSerialization+Canonical"),
                      QStringLiteral("[DIAG.CanonicalYAML] total=%1 draft=%2 assets=%3 tracks=%4 steps=%5 "
                                     "topLevel=%6 emit=%7 assetEntries=%8 trackEntries=%9 stepEntries=%10")
                          .arg(ms(timer.nsecsElapsed()), ms(draftTime), ms(assetsTime), ms(tracksTime), ms(stepsTime),
                               ms(topLevelTime), ms(emitTime))
                          .arg(assets.size())
                          .arg(tracks.size())
                          .arg(stepCount));
    }
    return pieces;
}

// The list is taken by value, and freeing pieces along the way works only if the caller gives up
// its own copy, by passing a temporary or moving. Otherwise the caller's list keeps every buffer
// alive until the end.
QByteArray joinedPieces(QList<QByteArray> pieces)
{
    // A single piece, such as the head of a document without steps, is returned as it is, sharing
    // its buffer instead of copying it.
    if (pieces.size() == 1)
        return pieces.first();
    // The one buffer of the document is made once: a long timeline's steps are megabytes, and a
    // buffer grown step by step would be made and copied again and again. A piece made for this
    // document alone goes once it is in.
    qsizetype size = 0;
    // The const view matters: iterating over a shared QList through a non-const reference would
    // detach it, copying the list just to read sizes.
    for (const QByteArray &piece : std::as_const(pieces))
        size += piece.size();
    QByteArray text;
    text.reserve(size);
    for (QByteArray &piece : pieces) {
        text += piece;
        // Drops this list's hold on the buffer. A text that a cache also holds stays alive there,
        // so only pieces with no other owner are released.
        piece = QByteArray();
    }
    return text;
}

QByteArray canonicalYAMLFromTexts(const QVariantMap &draft, const QList<AssetEntry> &assets,
                                  const QList<QVariantMap> &tracks,
                                  const std::function<void(const StepTextSink &)> &produceTexts)
{
    return joinedPieces(canonicalYAMLPieces(draft, assets, tracks, produceTexts));
}

QByteArray canonicalYAML(const QVariantMap &draft, const QList<AssetEntry> &assets, const QList<QVariantMap> &tracks,
                         const QList<StepEntry> &steps)
{
    return canonicalYAML(draft, assets, tracks, [&steps](const StepSink &sink) {
        for (const StepEntry &entry : steps)
            sink(entry);
    });
}

// ---- Legacy ----------------------------------------------------------------------------------

QList<AssetEntry> orderAssetEntries(const QList<AssetEntry> &entries, const QStringList &order)
{
    // The result takes the aliases named in `order` first and then the remaining entries in their
    // given order. Entries a, b, c with the order c, x, a give c, a, b: the unknown x is ignored,
    // and an alias named twice is placed once.
    QHash<QString, QString> pathByAlias;
    for (const auto &[alias, path] : entries)
        pathByAlias.insert(alias, path);
    QSet<QString> taken;
    QList<AssetEntry> ordered;
    for (const QString &alias : order) {
        if (!pathByAlias.contains(alias) || taken.contains(alias))
            continue;
        ordered.append({alias, pathByAlias.value(alias)});
        taken.insert(alias);
    }
    for (const AssetEntry &entry : entries) {
        if (taken.contains(entry.first))
            continue;
        ordered.append(entry);
        taken.insert(entry.first);
    }
    return ordered;
}

// Works on the emitted text, not on a tree: the block under "assets:" is cut out and replaced by
// one "alias: path" line per entry, in the order of `entries`. Text with no assets section in a
// form it looks for is returned unchanged.
QString rewriteAssetsSection(const QString &text, const QList<AssetEntry> &entries)
{
    if (entries.isEmpty()) {
        QString result = text;
        const qsizetype at = result.indexOf(QLatin1String("assets: []"));
        if (at >= 0)
            result.replace(at, 10, QStringLiteral("assets: {}\n"));
        return result;
    }
    QString replacement = QStringLiteral("assets:\n");
    for (const auto &[alias, path] : entries) {
        QString value = path;
        if (value.contains(u':') || value.contains(u'#') || value.contains(u'"')) {
            // Backslashes are doubled before the quotes are escaped. The other way round, the
            // backslashes just added in front of quotes would be doubled too, and the quotes would
            // end the string early.
            value.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
            value = u'"' + value + u'"';
        }
        replacement += QStringLiteral("  ") + alias + QStringLiteral(": ") + value + u'\n';
    }
    QString result = text;
    const qsizetype start = result.indexOf(QLatin1String("assets:\n"));
    if (start >= 0) {
        // If no later section is found, the block reaches to the end of the text.
        qsizetype end = result.size();
        qsizetype lineStart = result.indexOf(u'\n', start) + 1;
        while (lineStart > 0 && lineStart < result.size()) {
            const qsizetype lineEnd = result.indexOf(u'\n', lineStart);
            const QStringView line = QStringView(result).mid(lineStart, (lineEnd < 0 ? result.size() : lineEnd) - lineStart);
            // The first line that is neither empty, indented nor a list item starts the next
            // section. Dashes count as part of the block because list items may stand in the first
            // column, and blank lines after the block are replaced along with it.
            if (!line.isEmpty() && !line.startsWith(u' ') && !line.startsWith(u'-')) {
                end = lineStart;
                break;
            }
            if (lineEnd < 0)
                break;
            lineStart = lineEnd + 1;
        }
        result.replace(start, end - start, replacement);
        return result;
    }
    const qsizetype empty = result.indexOf(QLatin1String("assets: {}"));
    if (empty >= 0)
        result.replace(empty, 10, replacement);
    return result;
}

// Recognises a line that opens a section: it must start in the first column and have a colon
// outside quotes. Blank lines, comments, document markers, list items and indented lines give
// nothing, so the caller adds them to the section before.
std::optional<QString> topLevelKey(const QString &line)
{
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(u'#') || trimmed.startsWith(QLatin1String("---"))
        || trimmed.startsWith(QLatin1String("...")))
        return std::nullopt;
    if (line.startsWith(u' ') || line.startsWith(u'\t') || line.startsWith(u'-'))
        return std::nullopt;
    QChar quote;
    for (qsizetype index = 0; index < line.size(); ++index) {
        const QChar c = line[index];
        // Inside quotes only the matching quote counts, so a colon there does not end the key: the
        // line "a:b": 1 has the key a:b, returned without its quotes.
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u':') {
            QString key = line.left(index).trimmed();
            while (!key.isEmpty() && (key.front() == u'"' || key.front() == u'\''))
                key.remove(0, 1);
            while (!key.isEmpty() && (key.back() == u'"' || key.back() == u'\''))
                key.chop(1);
            return key;
        }
    }
    return std::nullopt;
}

// Moves whole sections as blocks of lines without parsing their content. Lines before the first
// key stay on top, sections named in `order` follow, and the remaining ones come after in the
// order they had in the text, so an incomplete `order` loses no section.
QString reorderTopLevelSections(const QString &text, const QStringList &order)
{
    const QStringList lines = linesOf(text);
    QStringList preamble;
    QList<std::pair<QString, QStringList>> sections;
    for (const QString &line : lines) {
        if (const auto key = topLevelKey(line))
            sections.append({*key, {line}});
        else if (sections.isEmpty())
            preamble.append(line);
        else
            sections.last().second.append(line);
    }
    if (sections.isEmpty())
        return text;
    QHash<QString, QStringList> byKey;
    QStringList textOrder;
    for (const auto &[key, sectionLines] : sections) {
        if (!byKey.contains(key))
            textOrder.append(key);
        byKey.insert(key, sectionLines);
    }
    QStringList result = preamble;
    QSet<QString> placed;
    const auto place = [&](const QString &key) {
        if (placed.contains(key) || !byKey.contains(key))
            return;
        placed.insert(key);
        // Sections are parted by one blank line, added only if the lines so far do not already end
        // in one. For a text with "steps" then "draft" put into the order draft, steps, the empty
        // string left by the final line break travels with "draft" and already serves as that
        // separator.
        if (!result.isEmpty() && !result.last().isEmpty())
            result.append(QString());
        result += byKey.value(key);
    };
    for (const QString &key : order)
        place(key);
    for (const QString &key : textOrder)
        place(key);
    // The text's final line break is an empty last line of its last section: when that section
    // stays last, the text ends in an empty line.
    QString joined = result.join(u'\n');
    if (text.endsWith(u'\n'))
        joined += u'\n';
    return joined;
}

QString legacyYAML(const Draft &draft, const QVariantMap &draftMap, const QList<AssetEntry> &assets,
                   const QList<QVariantMap> &tracks, const QList<StepEntry> &steps)
{
    QList<AssetEntry> entries = assets;
    // A draft that carries a recorded order gets its assets in that order; without one, or with
    // none recorded for assets, the given order stands.
    if (draft.yamlOrder) {
        const QStringList order = draft.yamlOrder->sectionEntryOrder.value(QStringLiteral("assets"));
        if (!order.isEmpty())
            entries = orderAssetEntries(entries, order);
    }
    // QVariantMap sorts its keys, so the tree is emitted as assets, draft, steps, tracks whatever
    // the order of insertion here. Only the reordering at the end can change that.
    QVariantMap document{{QStringLiteral("draft"), draftMap}};
    if (entries.isEmpty()) {
        document.insert(QStringLiteral("assets"), QVariantMap());
    } else {
        // Each asset goes in as a map of its own inside a list, because one map of all assets
        // would be sorted by alias and lose the order chosen above. rewriteAssetsSection() then
        // turns that list into a mapping.
        QVariantList list;
        for (const auto &[alias, path] : entries)
            list.append(QVariantMap{{alias, path}});
        document.insert(QStringLiteral("assets"), list);
    }
    if (!tracks.isEmpty()) {
        QVariantList list;
        for (const QVariantMap &track : tracks)
            list.append(track);
        document.insert(QStringLiteral("tracks"), list);
    }
    QVariantList stepList;
    for (const auto &[kind, step] : steps)
        stepList.append(QVariantMap{{kind, step}});
    document.insert(QStringLiteral("steps"), stepList);

    QString text = emitText(*nodeFor(document, NumberStyle::legacy), legacyLineWidth);
    // This must come before the reordering: the rewrite replaces blank lines that follow the
    // assets block, so it would swallow the separator that reorderTopLevelSections() puts there.
    text = rewriteAssetsSection(text, entries);
    if (draft.yamlOrder && !draft.yamlOrder->topLevelKeys.isEmpty())
        text = reorderTopLevelSections(text, draft.yamlOrder->topLevelKeys);
    return text;
}

// ---- Per-track texts -----------------------------------------------------------------------

void sortSegmentsByStart(QList<SegmentModel> &segments)
{
    std::stable_sort(segments.begin(), segments.end(), [](const SegmentModel &a, const SegmentModel &b) {
        if (std::abs(a.targetStart - b.targetStart) >= 1e-9)
            return a.targetStart < b.targetStart;
        return a.id.toString(QUuid::WithoutBraces).toUpper() < b.id.toString(QUuid::WithoutBraces).toUpper();
    });
}

std::optional<QList<PerTrackYAMLEntry>> perTrackEntries(const QList<TrackRowModel> &tracks, const QList<AssetModel> &assets,
                                                        bool readyAssetsOnly)
{
    const QString category = QStringLiteral("YAMLSerialization+PerTrack");
    // Aliases are resolved once over the segments of all tracks, untyped ones included, so an
    // asset used on two tracks has the same alias in both texts.
    QList<SegmentModel> all;
    for (const TrackRowModel &track : tracks)
        all += track.segments;
    AliasResolution aliases;
    try {
        aliases = resolveAssetAliases(assetsToSerialize(assets, all, readyAssetsOnly));
    } catch (const SerializationError &error) {
        LogSink::write(LogSink::Level::error, category, QStringLiteral("Asset alias resolution failed: ") + error.description());
        return std::nullopt;
    }
    // The function refers to the alias table in `aliases` and does not own it, so `aliases` must
    // stay alive and unchanged for as long as steps are being built below.
    const auto reference = assetReference(aliases.aliasByAssetKey);
    QList<PerTrackYAMLEntry> result;
    for (const TrackRowModel &track : tracks) {
        if (!track.type)
            continue;
        const AssetModelType type = *track.type;
        const QVariantMap trackMap = trackMapping(track, true);
        // The sort works on a copy, leaving the caller's track in its own order.
        QList<SegmentModel> segments = track.segments;
        YAMLSerialization::sortSegmentsByStart(segments);
        QVariantList steps;
        QSet<QString> usedAliases;
        for (const SegmentModel &segment : segments) {
            steps.append(QVariantMap{{QStringLiteral("add_") + typeWord(segment.type),
                                      segment.yamlStepDictionary(segment.type, false, reference)}});
            // Only aliases met in this track's clips are noted. A clip without an asset, or whose
            // asset received no alias, adds nothing.
            if (segment.assetKey && aliases.aliasByAssetKey.contains(*segment.assetKey))
                usedAliases.insert(aliases.aliasByAssetKey.value(*segment.assetKey));
        }
        QVariantMap document{{QStringLiteral("track"), trackMap}, {QStringLiteral("steps"), steps}};
        QVariantList kept;
        // Going through the resolved entries instead of the set keeps the assets in the common
        // order, since a QSet has no stable one. They stay a list of one-entry maps here, and the
        // section is left out when the track uses none.
        for (const auto &[alias, path] : aliases.entries) {
            if (usedAliases.contains(alias))
                kept.append(QVariantMap{{alias, path}});
        }
        if (!kept.isEmpty())
            document.insert(QStringLiteral("assets"), kept);
        // A track the YAML library refuses is logged and left out while the others are still
        // written, so the result can be shorter than the number of typed tracks. Callers should
        // match entries by name and type, not by index.
        try {
            const QString text = emitText(*nodeFor(document, NumberStyle::legacy), legacyLineWidth);
            result.append({track.trackName, typeWord(type), reorderTopLevelSections(text, perTrackKeyOrder)});
        } catch (const yaml::YamlError &error) {
            LogSink::write(LogSink::Level::error, category,
                           QStringLiteral("Failed to serialize track '%1': %2").arg(track.trackName, error.description()));
        }
    }
    return result;
}

} // namespace quorvel::YAMLSerialization
