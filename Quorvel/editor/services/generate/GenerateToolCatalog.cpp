/*
 * Turns the shipped JSON catalogue of generate tools into checked records and answers lookups on
 * them. Bytes pass through decodeCatalog, which rewrites the keys to camelCase and decodes the
 * config structs, and the loader's constructor then indexes the families by id and checks the set.
 * The lookups build modes and tools afresh from those configs on each call, so a bad input
 * definition comes to light when its family's tools are asked for, not at load. Loader methods
 * report defects by throwing GenerateCatalogError, while shared() and the free functions at the
 * end turn that error into the end of the process.
 */
#include "Quorvel/editor/services/generate/GenerateToolCatalog.h"

#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/JsonCoding.h"
#include "platform/foundation/PlatformPaths.h"
#include "platform/foundation/TextUtilities.h"

#include <QFileInfo>
#include <QStringList>
#include <QtGlobal>

#include <algorithm>
#include <limits>
#include <mutex>

namespace quorvel {

namespace {

// The error messages spell this name out in their own text, so a change here does not reach them.
const QString kFileName = QStringLiteral("GenerateTools.json");

// snake_case to camelCase: outer underscores stay, inner runs of underscores split words.
QString camelCaseKey(const QString &key)
{
    // The outer underscores are measured first and put back at the end: "__asset_types_" has start
    // 2 and the core "asset_types", and comes out as "__assetTypes_". In a key made of underscores
    // alone, start reaches the end, the core is empty and the key is returned as it is.
    qsizetype start = 0;
    while (start < key.size() && key[start] == QLatin1Char('_'))
        ++start;
    qsizetype end = key.size();
    while (end > start && key[end - 1] == QLatin1Char('_'))
        --end;
    const QString core = key.mid(start, end - start);
    // A core without underscores is kept untouched, so a key already in camelCase such as
    // "assetTypes" is not lowercased by the loop below.
    if (!core.contains(QLatin1Char('_')))
        return key;
    const QStringList words = core.split(QLatin1Char('_'), Qt::SkipEmptyParts);
    QString joined;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString &word = words[i];
        joined += i == 0 ? word.toLower() : Text::capitalizedWords(word);
    }
    return key.left(start) + joined + key.mid(end);
}

// Declared ahead because convertMap and convertKeys call each other.
nlohmann::json convertKeys(const nlohmann::json &value, int mapLevels = 0);

// A map keyed by ids (input or tool ids): keys stay as written, values are converted.
nlohmann::json convertMap(const nlohmann::json &value, int mapLevels)
{
    // A value of the wrong shape passes through unchanged and is left for the decoder to judge.
    if (!value.is_object())
        return value;
    nlohmann::json out = nlohmann::json::object();
    // mapLevels counts the nested levels whose keys are ids. With 2, {"my_tool": {"my_input":
    // {"is_supported": true}}} keeps "my_tool" and "my_input" and changes just the innermost key
    // to "isSupported". Converting the ids as well would break their match with the id values,
    // which are never rewritten.
    for (auto it = value.begin(); it != value.end(); ++it)
        out[it.key()] = mapLevels > 1 ? convertMap(it.value(), mapLevels - 1) : convertKeys(it.value());
    return out;
}

// Walks arrays and objects recursively and returns a converted copy. Strings, numbers and other
// plain values come back as they are, so ids and type names held as values keep their snake_case.
nlohmann::json convertKeys(const nlohmann::json &value, int)
{
    if (value.is_array()) {
        nlohmann::json out = nlohmann::json::array();
        for (const auto &element : value)
            out.push_back(convertKeys(element));
        return out;
    }
    if (!value.is_object())
        return value;
    nlohmann::json out = nlohmann::json::object();
    for (auto it = value.begin(); it != value.end(); ++it) {
        const std::string key = camelCaseKey(QString::fromStdString(it.key())).toStdString();
        // Two spellings can meet in one converted key, and the first one visited wins. Objects
        // iterate in sorted key order, where "isDefault" comes before "is_default" because 'D'
        // sorts before '_'.
        if (out.contains(key))
            continue;
        // The test is on the converted key, so "input_constraints" and "inputConstraints" are both
        // treated as maps keyed by ids.
        if (key == "inputConstraints")
            out[key] = convertMap(it.value(), 1);
        else if (key == "toolConstraints")
            out[key] = convertMap(it.value(), 2);
        else
            out[key] = convertKeys(it.value());
    }
    return out;
}

// Formats ids for an error message, for example ["a", "b"]. Sorting gives a fixed order; without
// it the ids stay in the order in which the caller gathered them.
QString quotedList(QStringList ids, bool sorted)
{
    if (sorted)
        std::sort(ids.begin(), ids.end());
    for (QString &id : ids)
        id = QLatin1Char('"') + id + QLatin1Char('"');
    return QLatin1Char('[') + ids.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// An absent list and an empty one both give an empty set, which generateModeSupportsTool reads as
// naming nothing. Duplicates collapse.
QSet<QString> toSet(const std::optional<std::vector<QString>> &values)
{
    QSet<QString> set;
    if (values)
        for (const QString &value : *values)
            set.insert(value);
    return set;
}

// Runs a lookup and ends the process with the message on a GenerateCatalogError; other exception
// types pass through. The plain auto return type drops references, so an operation that returns a
// reference would hand back a copy (see generateFamilyConfig).
template <class F>
auto catalogOrEnd(F &&operation)
{
    try {
        return operation();
    } catch (const GenerateCatalogError &error) {
        qFatal("%s", error.what());
    }
}

} // namespace

// toStdString gives UTF-8, the encoding message() reads back.
GenerateCatalogError::GenerateCatalogError(const QString &message) : QuorvelError(message.toStdString()) {}

// One routine serves both directions: C is the JSON decoder or the encoder, and C::decoding tells
// them apart where they differ. The keys are the camelCase names that convertKeys produces, not
// the spelling of the file.
template <class C>
void GenerateInputSpecConfig::code(C &c)
{
    c.required("id", id);
    c.required("label", label);
    c.required("type", type);
    c.required("isRequired", isRequired);
    c.optional("assetTypes", assetTypes);
    c.optional("options", options);
    c.optional("min", min);
    c.optional("max", max);
    c.optional("leftLabel", leftLabel);
    c.optional("rightLabel", rightLabel);
    c.optional("agentOnly", agentOnly);
    // The branch not taken is never instantiated, so the encoder needs none of the decoder's
    // object() and context() calls.
    if constexpr (C::decoding) {
        // One key, two meanings: a number for sliders, a boolean for switches.
        const auto it = c.object().find("defaultValue");
        if (it == c.object().end() || it->is_null())
            return;
        coding::CodingPathScope scope(c.context(), coding::CodingKey::key(QStringLiteral("defaultValue")));
        // The JSON type decides the field, whatever the input's own type says. A boolean input
        // with a default of 1 fills sliderDefaultValue, and makeInputSpec then rejects it because
        // booleanDefaultValue is still empty.
        if (it->is_boolean())
            booleanDefaultValue = it->template get<bool>();
        else if (it->is_number())
            sliderDefaultValue = it->template get<double>();
        else
            throw coding::DecodingError::typeMismatch(QStringLiteral("GenerateInputDefaultValue"), c.codingPath(),
                                                      QStringLiteral("default_value must decode as either Bool or Double."));
    } else {
        // Decoding fills at most one of the two fields. If code has set both, the slider value is
        // the one written.
        if (sliderDefaultValue)
            c.optional("defaultValue", sliderDefaultValue);
        else
            c.optional("defaultValue", booleanDefaultValue);
    }
}

// The template bodies live in this source file, so both versions are instantiated here; without
// these lines, code elsewhere that decodes or encodes the struct would not link. The same holds
// for the pairs below.
template void GenerateInputSpecConfig::code(coding::JsonDecoder &);
template void GenerateInputSpecConfig::code(coding::JsonEncoder &);

template <class C>
void GenerateInputConstraint::code(C &c)
{
    c.required("isSupported", isSupported);
    c.optional("dropdownOptions", dropdownOptions);
    c.optional("sliderMin", sliderMin);
    c.optional("sliderMax", sliderMax);
    c.optional("sliderDefaultValue", sliderDefaultValue);
}

template void GenerateInputConstraint::code(coding::JsonDecoder &);
template void GenerateInputConstraint::code(coding::JsonEncoder &);

template <class C>
void GenerateToolConfig::code(C &c)
{
    c.required("id", id);
    c.required("displayName", displayName);
    c.required("blurb", blurb);
    c.required("isDefault", isDefault);
    c.required("canonicalInputs", canonicalInputs);
    c.optional("supportedModeIds", supportedModeIds);
}

template void GenerateToolConfig::code(coding::JsonDecoder &);
template void GenerateToolConfig::code(coding::JsonEncoder &);

// A new field needs its camelCase name here, as in "backendModelId" for "backend_model_id". A new
// field that is itself a map keyed by ids also needs a case in convertKeys, or its ids would be
// rewritten.
template <class C>
void GenerateModeConfig::code(C &c)
{
    c.required("id", id);
    c.required("displayName", displayName);
    c.required("blurb", blurb);
    c.required("speedRating", speedRating);
    c.required("usageRating", usageRating);
    c.required("isDefault", isDefault);
    c.required("backendModelId", backendModelId);
    c.optional("unsupportedInputs", unsupportedInputs);
    c.optional("supportedToolIds", supportedToolIds);
    c.optional("inputConstraints", inputConstraints);
    c.optional("toolConstraints", toolConstraints);
    c.optional("isVisible", isVisible);
}

template void GenerateModeConfig::code(coding::JsonDecoder &);
template void GenerateModeConfig::code(coding::JsonEncoder &);

// An empty tools list is not caught by the loader's constructor; tools() throws on it when the
// family is looked up.
template <class C>
void GenerateToolFamilyConfig::code(C &c)
{
    c.required("id", id);
    c.required("displayName", displayName);
    c.required("iconName", iconName);
    c.required("isVisible", isVisible);
    c.required("outputAssetType", outputAssetType);
    c.required("fallbackFileExtension", fallbackFileExtension);
    c.optional("lockedVariationCount", lockedVariationCount);
    c.optional("lockedModeId", lockedModeId);
    c.required("tools", tools);
    c.required("modes", modes);
}

template void GenerateToolFamilyConfig::code(coding::JsonDecoder &);
template void GenerateToolFamilyConfig::code(coding::JsonEncoder &);

template <class C>
void GenerateToolCatalog::code(C &c)
{
    c.required("toolFamilies", toolFamilies);
}

template void GenerateToolCatalog::code(coding::JsonDecoder &);
template void GenerateToolCatalog::code(coding::JsonEncoder &);

// The type string picks the variant alternative, and the optional fields that alternative needs
// must be present. Fields belonging to other types are ignored.
GenerateInputSpec GenerateInputSpecConfig::makeInputSpec() const
{
    // Builds the error and leaves the throw to the caller, so each message names the input's id
    // first.
    const auto fail = [this](const QString &text) {
        return GenerateCatalogError(QStringLiteral("GenerateTools.json input ") + id + text);
    };
    GenerateInputSpec spec{id, label, {}, isRequired};
    using Type = GenerateInputType;
    if (type == QLatin1String("asset")) {
        if (!assetTypes || assetTypes->empty())
            throw fail(QStringLiteral(" is missing asset_types."));
        Type::Asset asset;
        QStringList invalid;
        // Unknown names are gathered before throwing, so one message lists them all in file order.
        for (const QString &raw : *assetTypes) {
            if (const auto kind = assetModelTypeFromRaw(raw))
                asset.types.append(*kind);
            else
                invalid.append(raw);
        }
        if (!invalid.isEmpty())
            throw fail(QStringLiteral(" has invalid asset_types: ") + quotedList(invalid, false));
        spec.inputType.value = asset;
    } else if (type == QLatin1String("text")) {
        spec.inputType.value = Type::Plain::text;
    } else if (type == QLatin1String("dropdown")) {
        if (!options || options->empty())
            throw fail(QStringLiteral(" is missing dropdown options."));
        spec.inputType.value = Type::Dropdown{QList<QString>(options->begin(), options->end())};
    } else if (type == QLatin1String("slider")) {
        // All five fields must be there. A slider with min 0, max 1 and both labels but no default
        // still throws.
        if (!min || !max || !sliderDefaultValue || !leftLabel || !rightLabel)
            throw fail(QStringLiteral(" is missing slider fields."));
        spec.inputType.value = Type::Slider{*min, *max, *sliderDefaultValue, *leftLabel, *rightLabel};
    } else if (type == QLatin1String("boolean")) {
        if (!booleanDefaultValue)
            throw fail(QStringLiteral(" is missing a boolean default_value."));
        spec.inputType.value = Type::Boolean{*booleanDefaultValue};
    } else if (type == QLatin1String("color")) {
        spec.inputType.value = Type::Plain::color;
    } else if (type == QLatin1String("voice_selector")) {
        spec.inputType.value = Type::Plain::voiceSelector;
    } else if (type == QLatin1String("text_or_segment_selector")) {
        spec.inputType.value = Type::Plain::textOrSegmentSelector;
    } else if (type == QLatin1String("caption_selector")) {
        spec.inputType.value = Type::Plain::captionSelector;
    } else {
        throw fail(QStringLiteral(" has unsupported type '") + type + QStringLiteral("'."));
    }
    return spec;
}

// The tool's list has the last word. If a tool lists just "fast", a mode "pro" is refused even
// when "pro" names that tool; the mode's own list counts when the tool's is empty.
bool generateModeSupportsTool(const GenerateMode &mode, const GenerateTool &tool)
{
    if (!tool.supportedModeIds.isEmpty())
        return tool.supportedModeIds.contains(mode.id);
    return mode.supportedToolIds.isEmpty() || mode.supportedToolIds.contains(tool.id);
}

// The checks run in the order duplicate, missing, unknown, and the first that fails throws, so
// later defects show up after the earlier ones are mended. A family added to the enum therefore
// needs an entry in the JSON file as well, and the other way round.
GenerateToolCatalogLoader::GenerateToolCatalogLoader(const GenerateToolCatalog &catalog)
{
    for (const GenerateToolFamilyConfig &family : catalog.toolFamilies) {
        // Must come before the insert, which would silently replace the earlier family of the same
        // id.
        if (m_toolFamiliesById.contains(family.id))
            throw GenerateCatalogError(QStringLiteral("GenerateTools.json contains duplicate tool family id: ") + family.id);
        m_toolFamiliesById.insert(family.id, family);
    }
    QStringList missing;
    QSet<QString> expected;
    for (GenerateToolFamily family : allGenerateToolFamilies()) {
        expected.insert(toRaw(family));
        if (!m_toolFamiliesById.contains(toRaw(family)))
            missing.append(toRaw(family));
    }
    if (!missing.isEmpty())
        throw GenerateCatalogError(QStringLiteral("GenerateTools.json missing tool families: ") + quotedList(missing, true));
    QStringList unknown;
    for (const QString &id : m_toolFamiliesById.keys())
        if (!expected.contains(id))
            unknown.append(id);
    if (!unknown.isEmpty())
        throw GenerateCatalogError(QStringLiteral("GenerateTools.json contains unknown tool families: ") + quotedList(unknown, true));
}

const GenerateToolCatalogLoader &GenerateToolCatalogLoader::shared()
{
    // A function-local static is built once, on first use, even when several threads arrive
    // together. Finding, reading, decoding and indexing all happen inside the lambda, so a
    // catalogue error in any of them ends the process.
    static const GenerateToolCatalogLoader loader = catalogOrEnd([] {
        const QString path = catalogPath();
        if (path.isEmpty())
            throw GenerateCatalogError(QStringLiteral("GenerateTools.json not found in bundle resources."));
        return GenerateToolCatalogLoader(loadCatalog(path));
    });
    return loader;
}

QString GenerateToolCatalogLoader::catalogPath()
{
    const QString resources = PlatformPaths::bundleResourcesDirectory();
    if (resources.isEmpty())
        return {};
    // The copy in the "Resources" subfolder wins when both files exist. An empty result means
    // neither was found, which shared() turns into an error.
    for (const QString &candidate : {resources + QStringLiteral("/Resources/") + kFileName, resources + QLatin1Char('/') + kFileName})
        if (QFileInfo(candidate).isFile())
            return candidate;
    return {};
}

GenerateToolCatalog GenerateToolCatalogLoader::loadCatalog(const QString &path)
{
    QByteArray bytes;
    // Read failures are rethrown as GenerateCatalogError because that is the one type catalogOrEnd
    // handles.
    try {
        // The catalogue ships with the application, so it is read whole, however large it grows.
        bytes = BoundedFile::read(path, std::numeric_limits<qsizetype>::max() - 1);
    } catch (const std::exception &error) {
        throw GenerateCatalogError(QStringLiteral("Failed to decode GenerateTools.json: ") + QString::fromUtf8(error.what()));
    }
    return decodeCatalog(bytes);
}

GenerateToolCatalog GenerateToolCatalogLoader::decodeCatalog(const QByteArray &bytes)
{
    // Keys are converted before decoding, since the code() methods look up camelCase names. A
    // DecodingError is caught separately to use its description(); other failures give their
    // what() text.
    try {
        const nlohmann::json converted = convertKeys(coding::readJson(bytes));
        return coding::decodeValue<GenerateToolCatalog>(converted);
    } catch (const coding::DecodingError &error) {
        throw GenerateCatalogError(QStringLiteral("Failed to decode GenerateTools.json: ") + error.description());
    } catch (const std::exception &error) {
        throw GenerateCatalogError(QStringLiteral("Failed to decode GenerateTools.json: ") + QString::fromUtf8(error.what()));
    }
}

// The reference points into the loader's own map, so it stays valid as long as the loader does.
const GenerateToolFamilyConfig &GenerateToolCatalogLoader::familyConfig(const QString &familyId) const
{
    const auto it = m_toolFamiliesById.constFind(familyId);
    if (it == m_toolFamiliesById.constEnd())
        throw GenerateCatalogError(QStringLiteral("GenerateTools.json missing config for tool family id: ") + familyId);
    return *it;
}

// Keeps the order of the file and leaves hidden modes out; a mode that does not state isVisible
// counts as visible.
QList<GenerateMode> GenerateToolCatalogLoader::modes(GenerateToolFamily family) const
{
    QList<GenerateMode> modes;
    for (const GenerateModeConfig &config : familyConfig(toRaw(family)).modes) {
        if (!config.isVisible.value_or(true))
            continue;
        modes.append(GenerateMode{config.id, config.displayName, config.blurb, config.speedRating,
                                  config.usageRating, config.isDefault, config.backendModelId,
                                  toSet(config.unsupportedInputs), toSet(config.supportedToolIds),
                                  config.inputConstraints.value_or(GenerateInputConstraints{}),
                                  config.toolConstraints.value_or(QMap<QString, GenerateInputConstraints>{}), true});
    }
    return modes;
}

// A locked mode id wins before the modes are looked at. Otherwise the first visible default is
// taken, then the first visible mode: with a hidden default "a" followed by plain "b" and "c", the
// result is "b". With no visible mode the id is an empty string.
QString GenerateToolCatalogLoader::defaultModeId(GenerateToolFamily family) const
{
    if (const auto &locked = familyConfig(toRaw(family)).lockedModeId)
        return *locked;
    const QList<GenerateMode> visible = modes(family);
    for (const GenerateMode &mode : visible)
        if (mode.isDefault)
            return mode.id;
    return visible.isEmpty() ? QString() : visible.first().id;
}

// Converts the inputs of all the family's tools, so one invalid definition makes lookups of its
// sibling tools throw too. The returned list is never empty.
QList<GenerateTool> GenerateToolCatalogLoader::tools(GenerateToolFamily family) const
{
    const GenerateToolFamilyConfig &config = familyConfig(toRaw(family));
    if (config.tools.empty())
        throw GenerateCatalogError(QStringLiteral("GenerateTools.json missing tools for tool family: ") + toRaw(family));
    QList<GenerateTool> tools;
    for (const GenerateToolConfig &toolConfig : config.tools) {
        GenerateTool tool{toolConfig.id, toolConfig.displayName, toolConfig.blurb, toolConfig.isDefault, {},
                          toSet(toolConfig.supportedModeIds)};
        for (const GenerateInputSpecConfig &input : toolConfig.canonicalInputs)
            if (!input.agentOnly.value_or(false))
                tool.canonicalInputs.append(input.makeInputSpec());
        tools.append(std::move(tool));
    }
    return tools;
}

// A family with a single tool has no tool id to choose and gives nullopt; passing that on to
// tool() still finds the one tool.
std::optional<QString> GenerateToolCatalogLoader::defaultToolId(GenerateToolFamily family) const
{
    const QList<GenerateTool> all = tools(family);
    if (all.size() < 2)
        return std::nullopt;
    for (const GenerateTool &tool : all)
        if (tool.isDefault)
            return tool.id;
    return all.first().id;
}

std::optional<GenerateTool> GenerateToolCatalogLoader::tool(GenerateToolFamily family,
                                                            const std::optional<QString> &toolId) const
{
    const QList<GenerateTool> all = tools(family);
    // With an id the match is exact, and an unknown id gives nullopt. Without one, the first tool
    // marked default is taken, or else the first in the list, which exists because tools() throws
    // on an empty family.
    for (const GenerateTool &tool : all)
        if (toolId ? tool.id == *toolId : tool.isDefault)
            return tool;
    if (!toolId)
        return all.first();
    return std::nullopt;
}

GenerateTool GenerateToolCatalogLoader::requireTool(GenerateToolFamily family, const std::optional<QString> &toolId) const
{
    if (auto found = tool(family, toolId))
        return *found;
    throw GenerateCatalogError(QStringLiteral("GenerateTools.json tool id '") + toolId.value_or(QStringLiteral("nil"))
                               + QStringLiteral("' not found for tool family ") + toRaw(family));
}

// shared() already ends the process on a load defect. The outer catchOrEnd covers what is found
// during the lookup itself, such as an invalid input definition, and the functions below follow
// the same pattern.
QList<GenerateMode> generateModes(GenerateToolFamily family)
{
    return catalogOrEnd([&] { return GenerateToolCatalogLoader::shared().modes(family); });
}

QString generateDefaultModeId(GenerateToolFamily family)
{
    return catalogOrEnd([&] { return GenerateToolCatalogLoader::shared().defaultModeId(family); });
}

QList<GenerateTool> generateTools(GenerateToolFamily family)
{
    return catalogOrEnd([&] { return GenerateToolCatalogLoader::shared().tools(family); });
}

std::optional<QString> generateDefaultToolId(GenerateToolFamily family)
{
    return catalogOrEnd([&] { return GenerateToolCatalogLoader::shared().defaultToolId(family); });
}

std::optional<GenerateTool> generateTool(GenerateToolFamily family, const std::optional<QString> &toolId)
{
    return catalogOrEnd([&] { return GenerateToolCatalogLoader::shared().tool(family, toolId); });
}

GenerateTool generateRequireTool(GenerateToolFamily family, const std::optional<QString> &toolId)
{
    return catalogOrEnd([&] { return GenerateToolCatalogLoader::shared().requireTool(family, toolId); });
}

const GenerateToolFamilyConfig &generateFamilyConfig(const QString &familyId)
{
    // The address is returned because catalogOrEnd would otherwise copy the config and leave this
    // function with a reference to a temporary. The pointer leads into the static loader, which
    // lives until the program exits.
    return *catalogOrEnd([&] { return &GenerateToolCatalogLoader::shared().familyConfig(familyId); });
}

} // namespace quorvel
