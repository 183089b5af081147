/*
 * These tests feed catalogues, built as JSON and changed in one place, through the two stages of
 * GenerateToolCatalogLoader: decoding with construction, then the questions asked of the finished
 * loader. Defects in the set of families surface in the first stage, defects in a tool's inputs
 * only when tools() is called for that family. Most cases start from the complete fixture
 * catalogue, because a missing family stops the load before anything else could be seen. The
 * expected messages are compared as text, so rewording an error means changing it here too.
 */
#include "Quorvel/editor/services/generate/GenerateToolCatalog.h"
#include "platform/foundation/JsonCoding.h"
#include "tests/Quorvel/editor/services/generate/GenerateCatalogFixture.h"
#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace quorvel;

namespace {

// Decoding and construction share one try block, so the message comes back whichever of the two
// refuses the catalogue. An empty string means that it was accepted.
QString catalogError(const nlohmann::json &families)
{
    try {
        const QByteArray bytes = quorvel::testing::catalogBytes(families);
        GenerateToolCatalogLoader loader(GenerateToolCatalogLoader::decodeCatalog(bytes));
    } catch (const GenerateCatalogError &error) {
        return error.message();
    }
    return {};
}

// Swaps in the replacement for the entry with the same id and keeps the other families, so the
// catalogue stays complete. A replacement whose id matches no entry changes nothing and the loader
// then holds the plain fixture.
GenerateToolCatalogLoader loaderWith(const nlohmann::json &replacement)
{
    nlohmann::json families = quorvel::testing::catalogFamilies();
    for (auto &entry : families)
        if (entry["id"] == replacement["id"])
            entry = replacement;
    const QByteArray bytes = quorvel::testing::catalogBytes(families);
    return GenerateToolCatalogLoader(GenerateToolCatalogLoader::decodeCatalog(bytes));
}

} // namespace

TEST(GenerateToolFamilyTest, StoredFormReadsTheAliasAndRejectsUnknownNames)
{
    using coding::decodeValue;
    // The alias is read but not written back: a stored "text_to_image" decodes to imageGeneration,
    // which encodes as "image_generation".
    EXPECT_EQ(decodeValue<GenerateToolFamily>(nlohmann::json("text_to_image")), GenerateToolFamily::imageGeneration);
    EXPECT_EQ(coding::encodeValue(GenerateToolFamily::imageGeneration), nlohmann::json("image_generation"));
    EXPECT_EQ(decodeValue<GenerateToolFamily>(nlohmann::json("lip_sync")), GenerateToolFamily::lipSync);
    // The raw lookup does not know the alias, unlike the decoder above. The catalogue is just as
    // strict and reports a family named "text_to_image" as unknown.
    EXPECT_FALSE(generateToolFamilyFromRaw(QStringLiteral("text_to_image")));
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
        EXPECT_FALSE(loader.tools(value).isEmpty());
        EXPECT_FALSE(loader.defaultModeId(value).isEmpty());
        // Without a tool id the loader picks one itself, so this holds only if the family has a
        // tool to fall back on.
        EXPECT_TRUE(loader.tool(value, std::nullopt));
    }
}

TEST(GenerateToolCatalogTest, LargeCatalogueFileLoadsWhole)
{
    nlohmann::json families = quorvel::testing::catalogFamilies();
    // Six MiB in a single string: a read that stopped at some smaller buffer size would either
    // break the JSON or shorten this text.
    families[0]["tools"][0]["blurb"] = std::string(6 * 1024 * 1024, 'b');
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile file(folder.filePath(QStringLiteral("GenerateTools.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The comparison also catches a failed write, for which QFile returns -1. The total exceeds
    // the blurb's size because the rest of the catalogue surrounds it.
    ASSERT_TRUE(file.write(quorvel::testing::catalogBytes(families)) > 6 * 1024 * 1024);
    // QFile buffers what is written, so the file has to be closed before the loader opens it by
    // path, or the tail could be missing.
    file.close();

    const GenerateToolCatalogLoader loader(GenerateToolCatalogLoader::loadCatalog(file.fileName()));
    // The long blurb was put on families[0], so the fixture's first family has to be the first one
    // of allGenerateToolFamilies() for this to look at the right tool.
    EXPECT_EQ(loader.tools(allGenerateToolFamilies().front()).front().blurb.size(), 6 * 1024 * 1024);
}

TEST(GenerateToolCatalogTest, LoadChecksReportTheFirstDefect)
{
    nlohmann::json missingTwo = nlohmann::json::array();
    // The unknown family stands first in the array, yet the missing ones are expected in the
    // message: the order of the checks decides, not the order of the entries.
    nlohmann::json missingAndUnknown = nlohmann::json::array({quorvel::testing::catalogFamily("sound_fx")});
    for (const auto &entry : quorvel::testing::catalogFamilies()) {
        if (entry["id"] != "video_gen" && entry["id"] != "lip_sync") {
            missingTwo.push_back(entry);
            missingAndUnknown.push_back(entry);
        }
    }
    // Carries two defects, a second "video_gen" and the unknown "text_to_image". The expected
    // message names the duplicate, which pins that check ahead of the one for unknown families.
    nlohmann::json duplicate = quorvel::testing::catalogFamilies();
    duplicate.push_back(quorvel::testing::catalogFamily("video_gen"));
    duplicate.push_back(quorvel::testing::catalogFamily("text_to_image"));
    nlohmann::json unknown = quorvel::testing::catalogFamilies();
    unknown.push_back(quorvel::testing::catalogFamily("text_to_image"));
    nlohmann::json stringDefault = quorvel::testing::catalogFamilies();
    // The number 5 written as a string: a default_value may be a boolean or a number, and the
    // decoder does not convert text.
    stringDefault[0]["tools"][0]["canonical_inputs"].push_back(quorvel::testing::catalogInput("x", "slider", {{"default_value", "5"}}));

    struct Case {
        const char *name;
        nlohmann::json families;
        QString message;
    };
    const Case cases[] = {
        {"all present", quorvel::testing::catalogFamilies(), QString()},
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
    // Only the start of the message is fixed here; what follows the decoder's reason is left open.
    // The failure text prints the whole message.
    EXPECT_TRUE(catalogError(stringDefault).startsWith(QStringLiteral("Failed to decode GenerateTools.json: typeMismatch: default_value must decode as either Bool or Double.")))
        << catalogError(stringDefault).toStdString();
}

// A bad input does not keep the catalogue from loading. It is reported by tools() for the family
// that holds it, so the other families remain usable.
TEST(GenerateToolCatalogTest, InputDefinitionsAreCheckedWhenToolsAreAskedFor)
{
    struct Case {
        const char *name;
        nlohmann::json input;
        QString message;
    };
    // The first case shows that the message lists just the refused values, in order and with
    // repeats: "image" is left out and "photo" appears twice. The slider cases each spoil one
    // field of an otherwise full set, so one bad field is enough for the message.
    const Case cases[] = {
        {"asset types invalid", quorvel::testing::catalogInput("a", "asset", {{"asset_types", {"image", "photo", "photo"}}}),
         QStringLiteral("GenerateTools.json input a has invalid asset_types: [\"photo\", \"photo\"]")},
        {"asset types empty", quorvel::testing::catalogInput("a", "asset", {{"asset_types", nlohmann::json::array()}}),
         QStringLiteral("GenerateTools.json input a is missing asset_types.")},
        {"dropdown without options", quorvel::testing::catalogInput("d", "dropdown"), QStringLiteral("GenerateTools.json input d is missing dropdown options.")},
        {"slider without right label",
         quorvel::testing::catalogInput("s", "slider", {{"min", 0}, {"max", 1}, {"default_value", 0.5}, {"left_label", "a"}}),
         QStringLiteral("GenerateTools.json input s is missing slider fields.")},
        {"slider with boolean default",
         quorvel::testing::catalogInput("s", "slider", {{"min", 0}, {"max", 1}, {"default_value", true}, {"left_label", "a"}, {"right_label", "b"}}),
         QStringLiteral("GenerateTools.json input s is missing slider fields.")},
        {"boolean with number default", quorvel::testing::catalogInput("b", "boolean", {{"default_value", 1}}),
         QStringLiteral("GenerateTools.json input b is missing a boolean default_value.")},
        {"capitalised type", quorvel::testing::catalogInput("t", "Text"), QStringLiteral("GenerateTools.json input t has unsupported type 'Text'.")},
        {"agent-only input is never checked", quorvel::testing::catalogInput("t", "Text", {{"agent_only", true}}), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // This stands outside the try block on purpose of the check: an exception while loading
        // would fail the test instead of passing for the expected message.
        const auto loader = loaderWith(quorvel::testing::catalogFamily("lip_sync", nlohmann::json::array({quorvel::testing::catalogTool("t", {c.input})})));
        QString message;
        try {
            const QList<GenerateTool> tools = loader.tools(GenerateToolFamily::lipSync);
            // Reached only when tools() accepts the input, which is expected for the agent-only
            // case alone. That input is left out of the tool's list, which is why its unsupported
            // type does no harm.
            EXPECT_TRUE(tools.first().canonicalInputs.isEmpty());
        } catch (const GenerateCatalogError &error) {
            message = error.message();
        }
        EXPECT_EQ(message, c.message);
    }
    // A family without tools still loads. Asking for its tools throws, while its modes can be read
    // all the same.
    const auto empty = loaderWith(quorvel::testing::catalogFamily("lip_sync", nlohmann::json::array()));
    EXPECT_THROW(empty.tools(GenerateToolFamily::lipSync), GenerateCatalogError);
    EXPECT_EQ(empty.modes(GenerateToolFamily::lipSync).size(), 1);
}

TEST(GenerateToolCatalogTest, DefaultToolsAndModes)
{
    // A family with a single tool reports no default id, but tool() without an id still returns
    // that tool. Callers must not take a missing default id to mean that there is no tool.
    const auto one = loaderWith(quorvel::testing::catalogFamily("video_gen", nlohmann::json::array({quorvel::testing::catalogTool("only", nlohmann::json::array())})));
    EXPECT_EQ(one.defaultToolId(GenerateToolFamily::videoGen), std::nullopt);
    EXPECT_EQ(one.tool(GenerateToolFamily::videoGen, std::nullopt)->id, QStringLiteral("only"));
    EXPECT_EQ(one.tool(GenerateToolFamily::videoGen, QStringLiteral("other")), std::nullopt);
    // The same unknown id gives nullopt from tool() and an exception from requireTool(), whose
    // message names both the id and the family.
    try {
        one.requireTool(GenerateToolFamily::videoGen, QStringLiteral("other"));
        FAIL();
    } catch (const GenerateCatalogError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("GenerateTools.json tool id 'other' not found for tool family video_gen"));
    }

    // With several tools and none marked as default, the first in catalogue order becomes the
    // default.
    const auto noDefault = loaderWith(quorvel::testing::catalogFamily("video_gen", nlohmann::json::array({quorvel::testing::catalogTool("a", nlohmann::json::array()), quorvel::testing::catalogTool("b", nlohmann::json::array())})));
    EXPECT_EQ(noDefault.defaultToolId(GenerateToolFamily::videoGen), QStringLiteral("a"));
    // Both b and c are marked, and b wins because it comes first; a is passed over although it
    // leads the list.
    const auto twoDefaults =
        loaderWith(quorvel::testing::catalogFamily("video_gen", nlohmann::json::array({quorvel::testing::catalogTool("a", nlohmann::json::array()), quorvel::testing::catalogTool("b", nlohmann::json::array(), true), quorvel::testing::catalogTool("c", nlohmann::json::array(), true)})));
    EXPECT_EQ(twoDefaults.defaultToolId(GenerateToolFamily::videoGen), QStringLiteral("b"));

    // The extra keys are merged last, so they can add a field or override one of the basic ones.
    auto mode = [](const std::string &id, bool isDefault, nlohmann::json extra = nlohmann::json::object()) {
        nlohmann::json value = {{"id", id}, {"displayName", "M"}, {"blurb", ""}, {"speed_rating", 1},
                                {"usage_rating", 1}, {"is_default", isDefault}, {"backend_model_id", "m"}};
        value.update(extra);
        return value;
    };
    // Three modes, of which h is hidden. Two remain, v and d, and the default is d: the mark on h
    // no longer counts, and v comes first but is not marked.
    auto hidden = quorvel::testing::catalogFamily("image_edit", nullptr,
                         nlohmann::json::array({mode("h", true, {{"is_visible", false}}),
                                                mode("v", false, {{"input_constraints", {{"aspect_ratio", {{"is_supported", false}}}}}}),
                                                mode("d", true)}));
    const auto modes = loaderWith(hidden);
    ASSERT_EQ(modes.modes(GenerateToolFamily::imageEdit).size(), 2);
    EXPECT_EQ(modes.defaultModeId(GenerateToolFamily::imageEdit), QStringLiteral("d"));
    // The first visible mode is v, so the visible modes keep their catalogue order and their input
    // constraints come along.
    EXPECT_TRUE(modes.modes(GenerateToolFamily::imageEdit).first().inputConstraints.contains(QStringLiteral("aspect_ratio")));

    // With no visible mode left the default id is empty, even though the hidden mode is marked as
    // default.
    auto allHidden = quorvel::testing::catalogFamily("image_edit", nullptr, nlohmann::json::array({mode("h", true, {{"is_visible", false}})}));
    EXPECT_EQ(loaderWith(allHidden).defaultModeId(GenerateToolFamily::imageEdit), QString());
    // A locked mode id is returned as it stands, although no mode of the family has the id "gone".
    // Callers cannot rely on finding the default id among modes().
    allHidden["locked_mode_id"] = "gone";
    EXPECT_EQ(loaderWith(allHidden).defaultModeId(GenerateToolFamily::imageEdit), QStringLiteral("gone"));
}
