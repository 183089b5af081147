/*
 * Turns a project YAML whose "pipeline" section holds tool commands into a plain document in which
 * each command's result is an ordinary asset. collapsePipeline drives the work: it parses both
 * sections into labelled entries, rejects clashes, sorts the operations by their references, runs
 * them one after another and writes a new document. The map of resolved values links the steps: it
 * starts with the declared assets, and each finished operation adds its output under its own
 * label, where later commands can find it. Parsing and ordering must therefore finish before the
 * first operation runs.
 */
#include "Quorvel/editor/services/asset-ingest/AssetPipelineService.h"

#include "platform/foundation/LogSink.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/foundation/YamlNode.h"
#include "shared/process/FFmpegService.h"
#include "shared/process/MagickImageService.h"
#include "shared/workspace/YAMLOrderMetadata.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <map>

namespace quorvel {

namespace {

const QString logCategory = QStringLiteral("AssetPipelineService");
const QStringList tools = {QStringLiteral("clean_voice"), QStringLiteral("ffmpeg"), QStringLiteral("magick"),
                           QStringLiteral("add_caption")};

void logLine(const QString &line)
{
    LogSink::info(logCategory, QStringLiteral("[AssetPipelineService] ") + line);
}

using yaml::YamlNode;
using yaml::YamlNodeKind;

bool isText(const YamlNode &node)
{
    return node.kind == YamlNodeKind::scalar && node.hasTag(yaml::YamlTag::string);
}

// The text of a value that is not text: a scalar as written, a collection as YAML.
QString textualForm(const YamlNode &node)
{
    if (node.kind == YamlNodeKind::scalar)
        return node.value;
    // The result only serves as a raw value or as part of an error message, so a node that cannot
    // be emitted gives an empty string instead of a second exception.
    try {
        return QString::fromUtf8(yaml::emitYaml(node)).trimmed();
    } catch (const std::exception &) {
        return {};
    }
}

QString keyText(const YamlNode &key)
{
    return key.resolved().value;
}

// A copy without anchors or aliases, every mapping's keys in ascending order.
yaml::YamlNodePtr sortedCopy(const YamlNode &source)
{
    const YamlNode &node = source.resolved();
    switch (node.kind) {
    case YamlNodeKind::mapping: {
        auto mapping = YamlNode::mapping();
        // Keyed by text, so the map both sorts and merges: of two keys with the same text, the
        // later value wins.
        std::map<QString, yaml::YamlNodePtr> sorted;
        for (const auto &[key, value] : node.pairs)
            sorted.insert_or_assign(keyText(*key), sortedCopy(*value));
        for (auto &[key, value] : sorted)
            mapping->pairs.emplace_back(YamlNode::scalar(key), value);
        return mapping;
    }
    case YamlNodeKind::sequence: {
        auto sequence = YamlNode::sequence();
        for (const auto &item : node.items)
            sequence->items.push_back(sortedCopy(*item));
        return sequence;
    }
    // The tag is copied along with the text, because the text alone cannot tell the string 5 from
    // the number 5.
    default: return YamlNode::scalar(node.value, node.tag());
    }
}

// The first pair of a list item; none for an empty item.
const std::pair<yaml::YamlNodePtr, yaml::YamlNodePtr> *firstPair(const YamlNode &item)
{
    return item.pairs.empty() ? nullptr : &item.pairs.front();
}

// Only the start of an argument is tested, so a reference embedded further in, as in
// "x=$assets.logo", does not count as a dependency.
bool isReference(const QString &argument)
{
    return argument.startsWith(QLatin1String("$assets.")) || argument.startsWith(QLatin1String("$asset_"));
}

// Drops the 8 characters of "$assets." or just the dollar sign: "$assets.logo" gives "logo", while
// "$asset_2" gives "asset_2", so the second form needs a label that itself begins with "asset_".
// Expects an argument that isReference accepted.
QString referencedName(const QString &argument)
{
    return argument.startsWith(QLatin1String("$assets.")) ? argument.mid(8) : argument.mid(1);
}

} // namespace

// ---- Errors ---------------------------------------------------------------------------------

AssetPipelineError::AssetPipelineError(Kind kind, QString description)
    : m_kind(kind)
    , m_description(std::move(description))
    , m_what(m_description.toStdString())
{
}

AssetPipelineError AssetPipelineError::invalidYAML(const QString &message)
{
    return {Kind::invalidYAML, QStringLiteral("Invalid YAML: ") + message};
}
// Both values go to one arg call, which fills the placeholders in a single pass, so a "%1" inside
// a label or command stays as written. Chained calls would replace it.
AssetPipelineError AssetPipelineError::operationParseFailed(const QString &label, const QString &rawValue)
{
    return {Kind::operationParseFailed, QStringLiteral("Failed to parse operation for '%1': %2").arg(label, rawValue)};
}
AssetPipelineError AssetPipelineError::dependencyNotFound(const QString &label, const QString &reference)
{
    return {Kind::dependencyNotFound, QStringLiteral("Asset '%1' references undefined asset '%2'").arg(label, reference)};
}
AssetPipelineError AssetPipelineError::cyclicDependency(const QStringList &labels)
{
    return {Kind::cyclicDependency, QStringLiteral("Cyclic dependency detected: ") + labels.join(QStringLiteral(" -> "))};
}
// The tool comes first in the sentence though the label is the first parameter: ("intro",
// "ffmpeg", "exit 1") reads "Operation 'ffmpeg' failed for 'intro': exit 1".
AssetPipelineError AssetPipelineError::operationFailed(const QString &label, const QString &tool, const QString &message)
{
    return {Kind::operationFailed, QStringLiteral("Operation '%1' failed for '%2': %3").arg(tool, label, message)};
}
AssetPipelineError AssetPipelineError::unsupportedOperation(const QString &label, const QString &tool)
{
    return {Kind::unsupportedOperation, QStringLiteral("Unsupported operation '%1' for asset '%2'").arg(tool, label)};
}
AssetPipelineError AssetPipelineError::missingSourceAsset(const QString &label, const QString &reference)
{
    return {Kind::missingSourceAsset, QStringLiteral("Source asset '%1' for '%2' has no file path").arg(reference, label)};
}
AssetPipelineError AssetPipelineError::missingOutputPath(const QString &label, const QString &tool)
{
    return {Kind::missingOutputPath, QStringLiteral("Missing output path for '%1' (%2)").arg(label, tool)};
}
AssetPipelineError AssetPipelineError::downloadFailed(const QString &url, const QString &message)
{
    return {Kind::downloadFailed, QStringLiteral("Failed to download from '%1': %2").arg(url, message)};
}

// ---- Grammar --------------------------------------------------------------------------------

std::optional<InlineOperation> InlineOperation::parse(const QString &text)
{
    const QString trimmed = text.trimmed();
    for (const QString &tool : tools) {
        if (trimmed != tool && !trimmed.startsWith(tool + u' '))
            continue;
        // For "ffmpeg  -i a.wav" the rest is "  -i a.wav"; with its outer blanks cut it splits
        // into "-i" and "a.wav", while the raw command keeps the whole trimmed text.
        QString rest = trimmed.mid(tool.size());
        qsizetype begin = 0, end = rest.size();
        while (begin < end && (rest.at(begin) == u' ' || rest.at(begin) == u'\t'))
            ++begin;
        while (end > begin && (rest.at(end - 1) == u' ' || rest.at(end - 1) == u'\t'))
            --end;
        return InlineOperation{tool, AssetPipelineService::tokenizeCommand(rest.mid(begin, end - begin)), trimmed};
    }
    return std::nullopt;
}

namespace AssetPipelineService {

// Walks the text once with two pieces of state, the open quote and a pending escape. For example,
// a "b c"d gives the two words a and b cd, because a closing quote does not end a word.
QStringList tokenizeCommand(const QString &text)
{
    QStringList words;
    QString word;
    QChar quote;
    bool escape = false;
    for (const QChar c : text) {
        // Tested before everything else, so an escaped quote, space or backslash is taken
        // literally, inside quotes of either kind too. A backslash at the very end adds nothing.
        if (escape) {
            word += c;
            escape = false;
        } else if (c == u'\\') {
            escape = true;
        } else if (quote.isNull() && (c == u'"' || c == u'\'')) {
            quote = c;
        } else if (!quote.isNull() && c == quote) {
            quote = QChar();
        } else if (quote.isNull() && c.isSpace()) {
            // Runs of whitespace, and an empty pair of quotes standing alone, leave no word
            // behind.
            if (!word.isEmpty())
                words << word;
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.isEmpty())
        words << word;
    return words;
}

QStringList assetReferences(const QStringList &arguments)
{
    QStringList names;
    for (const QString &argument : arguments)
        if (isReference(argument))
            names << referencedName(argument);
    return names;
}

// A null section gives no entries. The two layouts treat non-text values differently: a mapping
// keeps them in textual form without an operation, a list skips the item.
QList<AssetEntry> parseAssetsSection(const YamlNode *section)
{
    if (!section)
        return {};
    const YamlNode &value = section->resolved();
    const auto invalid = [] { return AssetPipelineError::invalidYAML(QStringLiteral("Assets section is neither dict nor list")); };
    QList<AssetEntry> entries;
    const auto add = [&](const QString &label, const YamlNode &item) {
        if (isText(item))
            entries.append({label, item.value, InlineOperation::parse(item.value)});
        else
            entries.append({label, textualForm(item), std::nullopt});
    };
    if (value.kind == YamlNodeKind::mapping) {
        for (const auto &[key, item] : value.pairs)
            add(keyText(*key), item->resolved());
        return entries;
    }
    if (value.kind != YamlNodeKind::sequence)
        throw invalid();
    for (const auto &itemPointer : value.items) {
        const YamlNode &item = itemPointer->resolved();
        if (item.kind != YamlNodeKind::mapping)
            throw invalid();
        const auto *pair = firstPair(item);
        // Only the first pair of a list item counts, and an item that is empty or whose value is
        // not text is passed over rather than reported.
        if (!pair || !isText(pair->second->resolved()))
            continue;
        add(keyText(*pair->first), pair->second->resolved());
    }
    return entries;
}

// Stricter than the assets section: each entry it returns has an operation, which collapsePipeline
// relies on when it dereferences entry.operation without a test.
QList<AssetEntry> parsePipelineSection(const YamlNode *section)
{
    if (!section)
        return {};
    const YamlNode &value = section->resolved();
    QList<AssetEntry> entries;
    const auto add = [&](const QString &label, const QString &text) {
        const auto operation = InlineOperation::parse(text);
        if (!operation)
            throw AssetPipelineError::operationParseFailed(label, text);
        entries.append({label, text, operation});
    };
    if (value.kind == YamlNodeKind::mapping) {
        for (const auto &[key, itemPointer] : value.pairs) {
            const YamlNode &item = itemPointer->resolved();
            if (!isText(item))
                throw AssetPipelineError::operationParseFailed(keyText(*key), textualForm(item));
            add(keyText(*key), item.value);
        }
        return entries;
    }
    if (value.kind != YamlNodeKind::sequence)
        throw AssetPipelineError::invalidYAML(QStringLiteral("Pipeline section is neither dict nor list"));
    for (const auto &itemPointer : value.items) {
        const YamlNode &item = itemPointer->resolved();
        if (item.kind != YamlNodeKind::mapping)
            throw AssetPipelineError::invalidYAML(QStringLiteral("Pipeline section is neither dict nor list"));
        const auto *pair = firstPair(item);
        if (!pair || !isText(pair->second->resolved()))
            continue;
        add(keyText(*pair->first), pair->second->resolved().value);
    }
    return entries;
}

// Topological sort that counts unmet needs. Example: a and c need nothing, b needs a, and the
// declared order is b, c, a. The ready list starts as c, a; c runs, then a, which frees b, so the
// result is c, a, b.
QStringList executionOrder(const QList<AssetEntry> &pipeline, const QSet<QString> &assetLabels, const QStringList &declaredOrder)
{
    QSet<QString> pipelineLabels;
    for (const AssetEntry &entry : pipeline)
        pipelineLabels.insert(entry.label);
    QHash<QString, QSet<QString>> dependencies;
    for (const AssetEntry &entry : pipeline) {
        // Creates the set even when the entry has no references; without it the label would be
        // missing from the counts and would never run.
        QSet<QString> &needs = dependencies[entry.label];
        for (const QString &name : assetReferences(entry.operation ? entry.operation->args : QStringList{})) {
            if (!pipelineLabels.contains(name) && !assetLabels.contains(name))
                throw AssetPipelineError::dependencyNotFound(entry.label, name);
            // A plain asset is available from the start, so only pipeline labels count as needs.
            // An operation that names itself needs itself and ends up in the cycle error.
            if (pipelineLabels.contains(name))
                needs.insert(name);
        }
    }
    QStringList rankList = declaredOrder;
    if (rankList.isEmpty())
        for (const AssetEntry &entry : pipeline)
            rankList << entry.label;
    const auto rank = [&](const QString &label) {
        const qsizetype index = rankList.indexOf(label);
        // Labels absent from the list share the rank after the last one, and declaredBefore then
        // orders them by name, which makes the result independent of the hash's iteration order.
        return index < 0 ? rankList.size() : index;
    };
    const auto declaredBefore = [&](const QString &a, const QString &b) {
        const qsizetype ra = rank(a), rb = rank(b);
        return ra != rb ? ra < rb : a < b;
    };
    QHash<QString, qsizetype> inDegree;
    for (auto it = dependencies.constBegin(); it != dependencies.constEnd(); ++it)
        inDegree.insert(it.key(), it.value().size());
    QStringList ready;
    for (auto it = inDegree.constBegin(); it != inDegree.constEnd(); ++it)
        if (it.value() == 0)
            ready << it.key();
    std::sort(ready.begin(), ready.end(), declaredBefore);
    QStringList order;
    while (!ready.isEmpty()) {
        const QString next = ready.takeFirst();
        order << next;
        for (auto it = dependencies.constBegin(); it != dependencies.constEnd(); ++it) {
            // Needs are held in a set, so one finished label lowers a count at most once, and an
            // entry becomes ready exactly when its last need is done.
            if (it.value().contains(next) && --inDegree[it.key()] == 0)
                ready << it.key();
        }
        // Sorted again because a newly freed operation may be declared earlier than those already
        // waiting.
        std::sort(ready.begin(), ready.end(), declaredBefore);
    }
    // Whatever is left over is in a cycle or depends on one. The labels are listed in pipeline
    // order, each once.
    if (order.size() < dependencies.size()) {
        QStringList waiting;
        for (const AssetEntry &entry : pipeline)
            if (!order.contains(entry.label) && !waiting.contains(entry.label))
                waiting << entry.label;
        throw AssetPipelineError::cyclicDependency(waiting);
    }
    return order;
}

// Listed labels come first, then the rest in their original order: x, y, z with the order z, x
// gives z, x, y. Labels in the order that have no entry are ignored, and with a nonempty order a
// repeated label appears once.
QList<AssetEntry> orderedByDeclaration(const QList<AssetEntry> &entries, const QStringList &order)
{
    if (order.isEmpty())
        return entries;
    QHash<QString, AssetEntry> byLabel;
    for (const AssetEntry &entry : entries)
        byLabel.insert(entry.label, entry);
    QList<AssetEntry> result;
    QSet<QString> emitted;
    for (const QString &label : order) {
        if (emitted.contains(label) || !byLabel.contains(label))
            continue;
        result.append(byLabel.value(label));
        emitted.insert(label);
    }
    for (const AssetEntry &entry : entries) {
        if (emitted.contains(entry.label))
            continue;
        result.append(entry);
        emitted.insert(entry.label);
    }
    return result;
}

namespace {

// Operation entries follow the assets and take their output from resolved, falling back to the raw
// value for a label not found there. The layout follows the source: a mapping stays a mapping, now
// sorted, while a list, or no section at all, becomes a list of single-pair items in combined
// order.
yaml::YamlNodePtr collapsedAssetsSection(const YamlNode *assetsValue, const QList<AssetEntry> &assets,
                                         const QList<AssetEntry> &pipeline, const QHash<QString, QString> &resolved,
                                         const QStringList &assetOrder)
{
    QList<AssetEntry> combined = orderedByDeclaration(assets, assetOrder);
    combined.append(pipeline);
    const auto valueOf = [&](const AssetEntry &entry) { return resolved.value(entry.label, entry.rawValue); };
    if (assetsValue && assetsValue->resolved().kind == YamlNodeKind::mapping) {
        std::map<QString, QString> sorted;
        for (const AssetEntry &entry : combined)
            sorted.insert_or_assign(entry.label, valueOf(entry));
        auto mapping = YamlNode::mapping();
        for (const auto &[label, value] : sorted)
            mapping->pairs.emplace_back(YamlNode::scalar(label), YamlNode::scalar(value));
        return mapping;
    }
    auto list = YamlNode::sequence();
    for (const AssetEntry &entry : combined) {
        auto item = YamlNode::mapping();
        item->pairs.emplace_back(YamlNode::scalar(entry.label), YamlNode::scalar(valueOf(entry)));
        list->items.push_back(item);
    }
    return list;
}

} // namespace

// Takes its arguments by value because a coroutine may be suspended while an operation runs, and
// references to the caller's data could then dangle.
QCoro::Task<QByteArray> collapsePipeline(QByteArray yamlData, std::optional<QString> workingDirectory)
{
    const std::optional<QString> decoded = Text::strictUtf8(yamlData);
    if (!decoded)
        throw AssetPipelineError::invalidYAML(QStringLiteral("YAML data is not valid UTF-8"));
    const QString &text = *decoded;
    const yaml::YamlNodePtr document = yaml::composeYaml(yamlData);
    if (!document || document->resolved().kind != YamlNodeKind::mapping)
        throw AssetPipelineError::invalidYAML(QStringLiteral("YAML root is not a dictionary"));
    const YamlNode &root = document->resolved();
    const YAMLOrderMetadata order = YAMLOrderMetadata::fromYAMLText(text);
    const QStringList pipelineOrder = order.sectionEntryOrder.value(QStringLiteral("pipeline"));
    const QStringList assetOrder = order.sectionEntryOrder.value(QStringLiteral("assets"));

    const YamlNode *assetsValue = root.valueFor(QStringLiteral("assets"));
    const QList<AssetEntry> assets = parseAssetsSection(assetsValue);
    QSet<QString> assetLabels;
    for (const AssetEntry &entry : assets) {
        assetLabels.insert(entry.label);
        // Checked before the pipeline lookup, so a command among the assets is refused even in a
        // document without a pipeline.
        if (entry.operation) {
            throw AssetPipelineError::operationFailed(entry.label, entry.operation->tool,
                                                      QStringLiteral("Inline operations must be declared in the pipeline section"));
        }
    }
    const YamlNode *pipelineValue = root.valueFor(QStringLiteral("pipeline"));
    if (!pipelineValue) {
        logLine(QStringLiteral("No pipeline section found, returning original YAML"));
        // Hands back the input bytes, not a re-emitted copy, so key order and comments survive.
        co_return yamlData;
    }
    const QList<AssetEntry> pipeline = parsePipelineSection(pipelineValue);
    if (pipeline.isEmpty()) {
        logLine(QStringLiteral("No pipeline operations found, returning original YAML"));
        co_return yamlData;
    }
    QSet<QString> pipelineLabels;
    for (const AssetEntry &entry : pipeline) {
        // Labels are the keys of the resolved map, so two operations sharing one would overwrite
        // each other's output, and the lookup in the run loop would find only the first.
        if (pipelineLabels.contains(entry.label))
            throw AssetPipelineError::invalidYAML(QStringLiteral("Duplicate pipeline labels are not allowed"));
        pipelineLabels.insert(entry.label);
    }
    for (const AssetEntry &entry : pipeline) {
        if (assetLabels.contains(entry.label)) {
            throw AssetPipelineError::operationFailed(entry.label, entry.operation->tool,
                                                      QStringLiteral("Pipeline label '%1' conflicts with an existing asset name").arg(entry.label));
        }
    }
    logLine(QStringLiteral("Found %1 pipeline operation(s) to execute").arg(pipeline.size()));
    const QStringList runOrder = executionOrder(pipeline, assetLabels, pipelineOrder);

    QHash<QString, QString> resolved;
    for (const AssetEntry &entry : assets)
        resolved.insert(entry.label, entry.rawValue);
    for (const QString &label : runOrder) {
        const auto entry = std::find_if(pipeline.begin(), pipeline.end(), [&](const AssetEntry &e) { return e.label == label; });
        logLine(QStringLiteral("Executing operation for '%1': %2").arg(label, entry->operation->tool));
        // One operation is awaited at a time, because a later one may use the output of an earlier
        // one through resolved. If it throws, the loop stops and no document is produced.
        const QString output = co_await executeOperation(entry->operation->tool, entry->operation->args, label, resolved, workingDirectory);
        resolved.insert(label, output);
        logLine(QStringLiteral("Operation '%1' produced: %2").arg(label, output));
    }

    auto collapsed = YamlNode::mapping();
    std::map<QString, yaml::YamlNodePtr> keys;
    for (const auto &[key, value] : root.pairs) {
        const QString name = keyText(*key);
        // Both sections are left out here: "pipeline" is gone for good, and "assets" is rebuilt
        // below, even if the source had none.
        if (name != QLatin1String("pipeline") && name != QLatin1String("assets"))
            keys.insert_or_assign(name, sortedCopy(*value));
    }
    keys.insert_or_assign(QStringLiteral("assets"), collapsedAssetsSection(assetsValue, assets, pipeline, resolved, assetOrder));
    for (auto &[name, value] : keys)
        collapsed->pairs.emplace_back(YamlNode::scalar(name), value);
    yaml::YamlEmitOptions options;
    options.allowUnicode = false;
    options.lineWidth = 80;
    const QByteArray bytes = yaml::emitYaml(*collapsed, options);
    logLine(QStringLiteral("Successfully collapsed %1 operation(s)").arg(pipeline.size()));
    co_return bytes;
}

} // namespace AssetPipelineService

} // namespace quorvel
