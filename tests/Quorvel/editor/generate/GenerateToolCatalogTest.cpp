/*
 * Builds tool catalogues as JSON in memory, passes them through the loader and checks what is
 * accepted, what is refused and with which message. The helpers start from a complete catalogue,
 * so a test changes just the part it is about. Defects in the set of families show up while the
 * loader is being built, but defects in a tool's inputs show up later, when that family's tools
 * are asked for. One test reads the shipped catalogue from the source tree instead, and another
 * checks the stored names of families without a catalogue.
 */
#include "Quorvel/editor/generate/GenerateToolCatalog.h"
#include "platform/foundation/JsonCoding.h"
#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// A catalogue with the given families; each has one tool and one mode unless given.
nlohmann::json family(const std::string &id, nlohmann::json tools = nullptr, nlohmann::json modes = nullptr)
{
    // Null means "fill in one tool", while an empty array is kept as it is, which is how a test
    // gets a family with no tools at all. The id follows the family, so lip_sync gets
    // lip_sync_tool.
    if (tools.is_null())
        tools = nlohmann::json::array({{{"id", id + "_tool"}, {"display_name", "T"}, {"blurb", ""}, {"is_default", false},
                                        {"canonical_inputs", nlohmann::json::array()}}});
    // The explicit array() matters: a bare braced list of string and value pairs would become a
    // JSON object instead of a list holding one mode.
    if (modes.is_null())
        modes = nlohmann::json::array({{{"id", id + "_mode"}, {"display_name", "M"}, {"blurb", ""}, {"speed_rating", 1},
                                        {"usage_rating", 1}, {"is_default", false}, {"backend_model_id", "m"}}});
    return {{"id", id}, {"display_name", id}, {"icon_name", "i"}, {"is_visible", true}, {"output_asset_type", "video"},
            {"fallback_file_extension", "mp4"}, {"tools", tools}, {"modes", modes}};
}

// Takes the ids from the code's own list of families, so a newly added family is covered here
// without an edit. Every tool made this way starts with an empty canonical_inputs list.
nlohmann::json allFamilies()
{
    nlohmann::json families = nlohmann::json::array();
    for (GenerateToolFamily value : allGenerateToolFamilies())
        families.push_back(family(toRaw(value).toStdString()));
    return families;
}

// Returns the loader's message, or an empty string when the catalogue loads, so an empty expected
// message in a test means "accepted". Decoding and construction both sit inside the try, so a
// defect found by either step is reported. An exception of another type passes through to the
// test.
QString catalogError(const nlohmann::json &families)
{
    try {
        const QByteArray bytes = QByteArray::fromStdString(nlohmann::json{{"tool_families", families}}.dump());
        GenerateToolCatalogLoader loader(GenerateToolCatalogLoader::decodeCatalog(bytes));
    } catch (const GenerateCatalogError &error) {
        return error.message();
    }
    return {};
}

// Swaps the replacement in for the entry with the same id, which keeps the set of families
// complete and lets construction get past that check. A replacement whose id matches no entry
// changes nothing, so a misspelt id would test the untouched catalogue. Load errors are left to
// reach the caller.
GenerateToolCatalogLoader loaderWith(const nlohmann::json &replacement)
{
    nlohmann::json families = allFamilies();
    for (auto &entry : families)
        if (entry["id"] == replacement["id"])
            entry = replacement;
    const QByteArray bytes = QByteArray::fromStdString(nlohmann::json{{"tool_families", families}}.dump());
    return GenerateToolCatalogLoader(GenerateToolCatalogLoader::decodeCatalog(bytes));
}

// Keys in extra are merged last and win over the four set here. It must be a JSON object, because
// update throws for other kinds.
nlohmann::json input(const std::string &id, const std::string &type, nlohmann::json extra = nlohmann::json::object())
{
    nlohmann::json value = {{"id", id}, {"label", "L"}, {"type", type}, {"is_required", true}};
    value.update(extra);
    return value;
}

nlohmann::json toolWith(const std::string &id, nlohmann::json inputs, bool isDefault = false)
{
    return {{"id", id}, {"display_name", "T"}, {"blurb", ""}, {"is_default", isDefault}, {"canonical_inputs", inputs}};
}

} // namespace

// The old name text_to_image is understood when a stored value is decoded, yet encoding gives
// image_generation, so the alias is not written back. The plain raw lookup does not know the
// alias.
TEST(GenerateToolFamilyTest, StoredFormReadsTheAliasAndRejectsUnknownNames)
{
    using coding::decodeValue;
    EXPECT_EQ(decodeValue<GenerateToolFamily>(nlohmann::json("text_to_image")), GenerateToolFamily::imageGeneration);
    EXPECT_EQ(coding::encodeValue(GenerateToolFamily::imageGeneration), nlohmann::json("image_generation"));
    EXPECT_EQ(decodeValue<GenerateToolFamily>(nlohmann::json("lip_sync")), GenerateToolFamily::lipSync);
    EXPECT_FALSE(generateToolFamilyFromRaw(QStringLiteral("text_to_image")));
    // An unknown name has to throw rather than fall back to some family. FAIL is reached only if
    // decoding returns.
    try {
        decodeValue<GenerateToolFamily>(nlohmann::json("sound_fx"));
        FAIL() << "decoded an unknown family";
    } catch (const coding::DecodingError &error) {
        EXPECT_EQ(error.kind(), coding::DecodingError::Kind::dataCorrupted);
        EXPECT_EQ(error.debugDescription(), QStringLiteral("Unknown GenerateToolFamily raw value: sound_fx"));
    }
}

TEST(GenerateToolCatalogTest, ShippedCatalogueLoadsAndEveryFamilyHasToolsAndADefaultMode)
{
    const QString path = quorvel::testing::sourceDir() + QStringLiteral("/resources/editor/GenerateTools.json");
    const GenerateToolCatalogLoader loader(GenerateToolCatalogLoader::loadCatalog(path));
    for (GenerateToolFamily value : allGenerateToolFamilies()) {
        SCOPED_TRACE(toRaw(value).toStdString());
        // Asking for tools also runs the input checks, so this loop validates the input
        // definitions of the shipped tools and not just their presence.
        EXPECT_FALSE(loader.tools(value).isEmpty());
        EXPECT_FALSE(loader.defaultModeId(value).isEmpty());
        EXPECT_TRUE(loader.tool(value, std::nullopt));
    }
}

// When a catalogue has several defects only one is reported, so the order of the checks is part of
// what is tested: missing families come before unknown ones, and so do duplicates.
TEST(GenerateToolCatalogTest, LoadChecksReportTheFirstDefect)
{
    nlohmann::json missingTwo = nlohmann::json::array();
    // This list has both defects at once: sound_fx is unknown, and the loop below leaves out
    // video_gen and lip_sync. The expected message names only the missing pair.
    nlohmann::json missingAndUnknown = nlohmann::json::array({family("sound_fx")});
    for (const auto &entry : allFamilies()) {
        if (entry["id"] != "video_gen" && entry["id"] != "lip_sync") {
            missingTwo.push_back(entry);
            missingAndUnknown.push_back(entry);
        }
    }
    // All families are present here, video_gen appears twice and the alias is added as well. The
    // expected message mentions video_gen alone, which pins the duplicate check ahead of the
    // unknown one.
    nlohmann::json duplicate = allFamilies();
    duplicate.push_back(family("video_gen"));
    duplicate.push_back(family("text_to_image"));
    // The alias accepted for stored values is not accepted as a catalogue id, although
    // image_generation is already present beside it.
    nlohmann::json unknown = allFamilies();
    unknown.push_back(family("text_to_image"));
    nlohmann::json stringDefault = allFamilies();
    // The text "5" is neither a boolean nor a number, so decoding itself fails, before any
    // question of which families exist.
    stringDefault[0]["tools"][0]["canonical_inputs"].push_back(input("x", "slider", {{"default_value", "5"}}));

    struct Case {
        const char *name;
        nlohmann::json families;
        QString message;
    };
    const Case cases[] = {
        {"all present", allFamilies(), QString()},
        {"two missing", missingTwo, QStringLiteral("GenerateTools.json missing tool families: [\"lip_sync\", \"video_gen\"]")},
        {"missing wins over unknown", missingAndUnknown,
         QStringLiteral("GenerateTools.json missing tool families: [\"lip_sync\", \"video_gen\"]")},
        {"duplicate first", duplicate, QStringLiteral("GenerateTools.json contains duplicate tool family id: video_gen")},
        {"unknown alias", unknown, QStringLiteral("GenerateTools.json contains unknown tool families: [\"text_to_image\"]")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(catalogError(c.families), c.message);
    }
    // Only the start of the message is compared, because the decoder may add further detail after
    // it.
    EXPECT_TRUE(catalogError(stringDefault).startsWith(QStringLiteral("Failed to decode GenerateTools.json: typeMismatch: default_value must decode as either Bool or Double.")))
        << catalogError(stringDefault).toStdString();
}

// A catalogue with a bad input definition still loads. The error is raised by tools(), so one
// broken family does not stop the others from being used.
TEST(GenerateToolCatalogTest, InputDefinitionsAreCheckedWhenToolsAreAskedFor)
{
    struct Case {
        const char *name;
        nlohmann::json input;
        QString message;
    };
    // Invalid asset types are listed as written, without merging repeats: image passes and photo,
    // given twice, is named twice. Defaults must also suit the input's type: true decodes but is
    // refused for a slider, and 1 decodes but is refused for a boolean.
    const Case cases[] = {
        {"asset types invalid", input("a", "asset", {{"asset_types", {"image", "photo", "photo"}}}),
         QStringLiteral("GenerateTools.json input a has invalid asset_types: [\"photo\", \"photo\"]")},
        {"asset types empty", input("a", "asset", {{"asset_types", nlohmann::json::array()}}),
         QStringLiteral("GenerateTools.json input a is missing asset_types.")},
        {"dropdown without options", input("d", "dropdown"), QStringLiteral("GenerateTools.json input d is missing dropdown options.")},
        {"slider without right label",
         input("s", "slider", {{"min", 0}, {"max", 1}, {"default_value", 0.5}, {"left_label", "a"}}),
         QStringLiteral("GenerateTools.json input s is missing slider fields.")},
        {"slider with boolean default",
         input("s", "slider", {{"min", 0}, {"max", 1}, {"default_value", true}, {"left_label", "a"}, {"right_label", "b"}}),
         QStringLiteral("GenerateTools.json input s is missing slider fields.")},
        {"boolean with number default", input("b", "boolean", {{"default_value", 1}}),
         QStringLiteral("GenerateTools.json input b is missing a boolean default_value.")},
        {"capitalised type", input("t", "Text"), QStringLiteral("GenerateTools.json input t has unsupported type 'Text'.")},
        {"agent-only input is never checked", input("t", "Text", {{"agent_only", true}}), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Built outside the try on purpose of the check: if loading threw here, the test would
        // fail instead of taking the message as the expected one.
        const auto loader = loaderWith(family("lip_sync", nlohmann::json::array({toolWith("t", {c.input})})));
        QString message;
        try {
            const QList<GenerateTool> tools = loader.tools(GenerateToolFamily::lipSync);
            // Reached only when tools() does not throw, which is the agent-only row. Its input is
            // dropped from the result while the tool itself stays.
            EXPECT_TRUE(tools.first().canonicalInputs.isEmpty());
        } catch (const GenerateCatalogError &error) {
            message = error.message();
        }
        EXPECT_EQ(message, c.message);
    }
    // A family with no tools loads, throws when its tools are asked for, and still answers for its
    // modes, so the two lists are checked independently.
    const auto empty = loaderWith(family("lip_sync", nlohmann::json::array()));
    EXPECT_THROW(empty.tools(GenerateToolFamily::lipSync), GenerateCatalogError);
    EXPECT_EQ(empty.modes(GenerateToolFamily::lipSync).size(), 1);
}

TEST(GenerateToolCatalogTest, DefaultToolsAndModes)
{
    // With a single tool there is no default id to report, yet asking without an id still gives
    // that tool. For an id that does not exist, tool() returns nothing while requireTool() throws.
    const auto one = loaderWith(family("video_gen", nlohmann::json::array({toolWith("only", nlohmann::json::array())})));
    EXPECT_EQ(one.defaultToolId(GenerateToolFamily::videoGen), std::nullopt);
    EXPECT_EQ(one.tool(GenerateToolFamily::videoGen, std::nullopt)->id, QStringLiteral("only"));
    EXPECT_EQ(one.tool(GenerateToolFamily::videoGen, QStringLiteral("other")), std::nullopt);
    try {
        one.requireTool(GenerateToolFamily::videoGen, QStringLiteral("other"));
        FAIL();
    } catch (const GenerateCatalogError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("GenerateTools.json tool id 'other' not found for tool family video_gen"));
    }

    // With several tools and none marked, the first is the default. With b and c both marked, the
    // first marked one, b, wins over the unmarked a before it.
    const auto noDefault = loaderWith(family("video_gen", nlohmann::json::array({toolWith("a", nlohmann::json::array()), toolWith("b", nlohmann::json::array())})));
    EXPECT_EQ(noDefault.defaultToolId(GenerateToolFamily::videoGen), QStringLiteral("a"));
    const auto twoDefaults =
        loaderWith(family("video_gen", nlohmann::json::array({toolWith("a", nlohmann::json::array()), toolWith("b", nlohmann::json::array(), true), toolWith("c", nlohmann::json::array(), true)})));
    EXPECT_EQ(twoDefaults.defaultToolId(GenerateToolFamily::videoGen), QStringLiteral("b"));

    // Uses displayName where family() uses display_name, so these modes also show that the decoder
    // takes both spellings.
    auto mode = [](const std::string &id, bool isDefault, nlohmann::json extra = nlohmann::json::object()) {
        nlohmann::json value = {{"id", id}, {"displayName", "M"}, {"blurb", ""}, {"speed_rating", 1},
                                {"usage_rating", 1}, {"is_default", isDefault}, {"backend_model_id", "m"}};
        value.update(extra);
        return value;
    };
    // Mode h is marked default but hidden, v is visible but unmarked, and d is both visible and
    // marked. Two modes remain, and the default is d, neither the hidden h nor the first visible
    // v.
    auto hidden = family("image_edit", nullptr,
                         nlohmann::json::array({mode("h", true, {{"is_visible", false}}),
                                                mode("v", false, {{"input_constraints", {{"aspect_ratio", {{"is_supported", false}}}}}}),
                                                mode("d", true)}));
    const auto modes = loaderWith(hidden);
    ASSERT_EQ(modes.modes(GenerateToolFamily::imageEdit).size(), 2);
    EXPECT_EQ(modes.defaultModeId(GenerateToolFamily::imageEdit), QStringLiteral("d"));
    EXPECT_TRUE(modes.modes(GenerateToolFamily::imageEdit).first().inputConstraints.contains(QStringLiteral("aspect_ratio")));

    // With no visible mode left, the default is an empty string rather than an error or the hidden
    // mode's id.
    auto allHidden = family("image_edit", nullptr, nlohmann::json::array({mode("h", true, {{"is_visible", false}})}));
    EXPECT_EQ(loaderWith(allHidden).defaultModeId(GenerateToolFamily::imageEdit), QString());
    // A locked mode id is returned as given, without being looked up: no mode here is called gone.
    allHidden["locked_mode_id"] = "gone";
    EXPECT_EQ(loaderWith(allHidden).defaultModeId(GenerateToolFamily::imageEdit), QStringLiteral("gone"));
}
