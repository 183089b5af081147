/*
 * Drives the generate page's store through family, tool and mode changes, asset picks, voice loads
 * and the saving of page state, against a small catalog built here and a fake project context.
 * Setters take effect at once, but the follow-up work of defaults, input filtering and mode
 * fallback runs on a later turn of the event loop, so the tests call settle() between a change and
 * the checks that depend on it. Voice requests stay open until a test answers them, which lets it
 * choose the order in which overlapping loads finish. Page state goes through the store's writer,
 * and a test flushes that writer before it reads the file.
 */
#include "Quorvel/editor/services/generate/GenerateProjectContext.h"
#include "Quorvel/editor/services/generate/GenerateStore.h"
#include "platform/foundation/DecodingError.h"
#include "platform/foundation/OneShot.h"
#include "tests/Quorvel/editor/services/backend/BackendTestSupport.h"
#include "tests/Quorvel/editor/services/generate/GenerateCatalogFixture.h"
#include "tests/testkit/LoggedText.h"
#include "tests/testkit/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace quorvel;
using nlohmann::json;
using quorvel::testing::catalogFamily;
using quorvel::testing::catalogInput;
using quorvel::testing::catalogMode;
using quorvel::testing::catalogTool;

namespace {

// The flag is set after the extra fields are merged in, so it wins even if they carry an
// is_required of their own.
json optionalInput(const std::string &id, const std::string &type, json extra = json::object())
{
    json value = catalogInput(id, type, std::move(extra));
    value["is_required"] = false;
    return value;
}

// Image generation: two tools with inputs of every kind and modes that limit tools and inputs.
// Video editing: one tool with a source video and models with size limits.
const GenerateToolCatalogLoader &catalog()
{
    // Built on the first call and kept until the program ends. The stores receive its address, so
    // it has to outlive each of them.
    static const GenerateToolCatalogLoader loader = [] {
        // The inputs are chosen to clash with those of restyle: the styles share just "b", the
        // strength ranges end at 1 and 0.3, and the reference takes an image here but a video
        // there. The tool change test relies on these differences. Style has no default value, so
        // its first option stands in.
        const json compose = catalogTool(
            "compose",
            json::array({catalogInput("prompt", "text"),
                         optionalInput("style", "dropdown", {{"options", {"a", "b"}}}),
                         optionalInput("strength", "slider", {{"min", 0}, {"max", 1}, {"default_value", 0.5}, {"left_label", "Low"}, {"right_label", "High"}}),
                         optionalInput("hd", "boolean", {{"default_value", false}}),
                         optionalInput("tint", "color"),
                         optionalInput("reference", "asset", {{"asset_types", {"image"}}, {"label", "Reference"}})}),
            true);
        const json restyle = catalogTool(
            "restyle", json::array({catalogInput("prompt", "text"),
                                    optionalInput("style", "dropdown", {{"options", {"b", "c"}}}),
                                    optionalInput("strength", "slider", {{"min", 0}, {"max", 0.3}, {"default_value", 0.1}, {"left_label", "Low"}, {"right_label", "High"}}),
                                    optionalInput("reference", "asset", {{"asset_types", {"video"}}})}));
        // Refuses an input but no tool, so it stays on offer for both tools and becomes unusable
        // once a reference is chosen.
        json noReference = catalogMode("plain", "flux_dev");
        noReference["unsupported_inputs"] = {"reference"};
        // Limited to one tool, so it is not on offer while compose is selected.
        json restyleOnly = catalogMode("restyle_only");
        restyleOnly["supported_tool_ids"] = {"restyle"};
        // The mode passed with true is last in the list, yet the tests expect it as the family's
        // default, which shows that the default does not come from position.
        const json image = catalogFamily("image_generation", json::array({compose, restyle}),
                                         json::array({catalogMode("auto"), noReference, restyleOnly,
                                                      catalogMode("seedream", "seedream_v4", true)}));
        // The tool is not marked with true, and the tests expect no selected tool for this family.
        // The kling mode is marked and limits the video size; lucy is what the store moves to when
        // a video does not fit.
        const json edit = catalogFamily(
            "video_edit", json::array({catalogTool("edit", json::array({catalogInput("source_video", "asset", {{"asset_types", {"video"}}})}))}),
            json::array({catalogMode("kling", "kling_video_o3_standard_edit", true), catalogMode("lucy", "lucy_fast_v2v")}));
        const json voice = catalogFamily(
            "voice_clone_tts", json::array({catalogTool("speak", json::array({catalogInput("voice_id", "voice_selector")}))}));
        // The catalog passes through the loader's own decoding as bytes, so an entry the decoder
        // refuses would show up here.
        return GenerateToolCatalogLoader(GenerateToolCatalogLoader::decodeCatalog(quorvel::testing::catalogBytes(
            quorvel::testing::catalogFamilies({{"image_generation", image}, {"video_edit", edit}, {"voice_clone_tts", voice}}))));
    }();
    return loader;
}

// The project side: a workspace folder and backend replies that the test settles by hand.
class FakeProjectContext : public GenerateProjectContext {
public:
    // No value means that no project folder is open. A test may change it while a store is alive,
    // to move the workspace.
    std::optional<QString> workspace;
    // One entry is added per request, so index i belongs to the i-th call. This lets a test answer
    // the second load before the first.
    QList<OneShot<VoiceOptionsResponse>> voiceReplies;
    QList<OneShot<std::optional<QString>>> preferenceReplies;
    QList<CancellationToken> preferenceCancellations;

    std::optional<QString> currentProjectWorkspaceURL() override { return workspace; }
    QCoro::Task<VoiceOptionsResponse> fetchVoiceOptions() override
    {
        voiceReplies.append(OneShot<VoiceOptionsResponse>());
        return voiceReplies.last().wait();
    }
    QCoro::Task<std::optional<QString>> fetchUserConfig(QString key, CancellationToken cancellation) override
    {
        // The key is checked in the fake, so a request for any other setting fails whichever test
        // caused it.
        EXPECT_EQ(key, QStringLiteral("preferred_voice_id"));
        preferenceReplies.append(OneShot<std::optional<QString>>());
        // Added together with the reply, so the same index finds a request's answer and its token.
        preferenceCancellations.append(cancellation);
        return preferenceReplies.last().wait(cancellation);
    }
};

void settle()
{
    // Work handled in one pass can post more work for the next, so a single pass might stop before
    // the follow-ups have run.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// Leaving out the sizes gives an asset of unknown dimensions, which the proportion checks treat
// differently from one that does not fit.
AssetModel asset(AssetModelType type, std::optional<qint64> width = std::nullopt, std::optional<qint64> height = std::nullopt)
{
    AssetModel model;
    model.type = type;
    model.intrinsicWidth = width;
    model.intrinsicHeight = height;
    return model;
}

// The id doubles as the name. The source is free text, so a test can pass in a word that the
// strict record refuses.
quorvel::VoiceOption voice(const char *id, const char *source)
{
    return {QString::fromUtf8(id), QString::fromUtf8(id), std::nullopt, QString::fromUtf8(source)};
}

// Keeps the store's order, since the tests check how the voices are sorted as well as which ones
// are there.
QStringList voiceIds(const GenerateStore &store)
{
    QStringList ids;
    for (const auto &option : store.voiceOptions())
        ids.append(option.id);
    return ids;
}

// A voice load that reports when it has ended.
QCoro::Task<> loadVoices(GenerateStore &store, bool &done)
{
    // The coroutine holds references to the store and the flag across this wait, so both must stay
    // alive until it ends. The flag is set after the wait and so also covers loads that end with
    // an error message in the store.
    co_await store.loadVoiceOptions();
    done = true;
}

class GenerateStoreTest : public ::testing::Test {
protected:
    // The tests use this pointer both to steer the fake and, by resetting it, to take the project
    // side away from a living store.
    std::shared_ptr<FakeProjectContext> context = std::make_shared<FakeProjectContext>();

    std::unique_ptr<GenerateStore> makeStore(GenerateToolFamily family)
    {
        // Settling before the store is returned means that a test starts with the family's
        // defaults applied, and with a voice family's first load already under way.
        auto store = std::make_unique<GenerateStore>(context, family, &catalog());
        settle();
        return store;
    }
};

} // namespace

TEST_F(GenerateStoreTest, FamilyChangeAppliesDefaultsAfterTheFlush)
{
    auto store = makeStore(GenerateToolFamily::videoEdit);
    // This family marks no tool as its default, so none is selected, although a mode is.
    EXPECT_EQ(store->selectedToolId(), std::nullopt);
    EXPECT_EQ(store->selectedModeId(), QStringLiteral("kling"));

    // The same family again changes nothing and schedules nothing.
    int announced = 0;
    QObject::connect(store.get(), &GenerateStore::changed, [&] { ++announced; });
    store->setSelectedToolFamily(GenerateToolFamily::videoEdit);
    settle();
    // Setting the same value still announces itself once; a second signal would mean that defaults
    // had been scheduled again.
    EXPECT_EQ(announced, 1);

    // Image mode and the multiplier are planted so that the checks after the family change can
    // show both being cleared.
    store->removeBackgroundStore().setIsImageMode(true);
    store->setModelMultipliers({{QStringLiteral("kling"), 2}});
    store->setSelectedToolFamily(GenerateToolFamily::imageGeneration);
    // The tool follows at once, everything else at the flush; a tool picked in the same turn
    // gives way to the family's default.
    EXPECT_EQ(store->selectedToolId(), QStringLiteral("compose"));
    store->setSelectedToolId(QStringLiteral("restyle"));
    // Still empty because the video family has no slider and the new family's defaults wait for
    // the flush.
    EXPECT_TRUE(store->sliderValues().isEmpty());
    settle();
    EXPECT_EQ(store->selectedToolId(), QStringLiteral("compose"));
    EXPECT_EQ(store->selectedModeId(), QStringLiteral("seedream"));
    // No default is given for style, so the first of its options, "a", is chosen. A colour without
    // a default becomes white, and strength takes its stated 0.5.
    EXPECT_EQ(store->dropdownSelections(), (QMap<QString, QString>{{QStringLiteral("style"), QStringLiteral("a")}}));
    EXPECT_EQ(store->sliderValues().value(QStringLiteral("strength")), 0.5);
    EXPECT_EQ(store->colorSelections().value(QStringLiteral("tint")), QColor(Qt::white));
    EXPECT_TRUE(store->modelMultipliers().isEmpty());
    EXPECT_FALSE(store->removeBackgroundStore().isImageMode());

    // Switching to the remove-background family leaves its store alone.
    store->removeBackgroundStore().setIsImageMode(true);
    store->setSelectedToolFamily(GenerateToolFamily::removeBackground);
    settle();
    EXPECT_TRUE(store->removeBackgroundStore().isImageMode());
}

TEST_F(GenerateStoreTest, ToolChangeKeepsFittingInputsAndActiveJobs)
{
    auto store = makeStore(GenerateToolFamily::imageGeneration);
    // The second key belongs to no input of either tool and has to disappear with the change,
    // while the prompt exists in both tools and is kept.
    store->setTextInputs({{QStringLiteral("prompt"), QStringLiteral("a fox")}, {QStringLiteral("gone"), QStringLiteral("x")}});
    // 0.9 fits compose's range of 0 to 1 but not restyle's, which ends at 0.3. The value is pulled
    // to that limit and not replaced by restyle's default of 0.1.
    store->setSliderValues({{QStringLiteral("strength"), 0.9}});
    store->setDropdownSelections({{QStringLiteral("style"), QStringLiteral("b")}});
    store->setSelectedAssets({{QStringLiteral("reference"), asset(AssetModelType::image)}});
    GenerateJob running{QUuid::createUuid(), GenerateToolFamily::imageGeneration, QStringLiteral("seedream")};
    // An active status keeps the job in the list across the tool change. The same job, once
    // completed, is dropped by the second change below.
    running.status = GenerateJobStatus::inProgress;
    store->setJobs({running});
    store->setSelectedToolId(QStringLiteral("restyle"));
    settle();

    EXPECT_EQ(store->textInputs(), (QMap<QString, QString>{{QStringLiteral("prompt"), QStringLiteral("a fox")}}));
    EXPECT_EQ(store->sliderValues().value(QStringLiteral("strength")), 0.3); // limited to the new range
    EXPECT_EQ(store->dropdownSelections().value(QStringLiteral("style")), QStringLiteral("b"));
    EXPECT_TRUE(store->selectedAssets().isEmpty()); // the new input takes videos only
    EXPECT_EQ(store->jobs().size(), 1);

    // "c" exists for restyle alone, so going back to compose cannot keep it and takes the first
    // option, "a". Earlier, "b" survived because both tools offer it.
    store->setDropdownSelections({{QStringLiteral("style"), QStringLiteral("c")}});
    running.status = GenerateJobStatus::completed;
    store->setJobs({running});
    store->setSelectedToolId(QStringLiteral("compose"));
    settle();
    EXPECT_EQ(store->dropdownSelections().value(QStringLiteral("style")), QStringLiteral("a"));
    EXPECT_TRUE(store->jobs().isEmpty());
}

TEST_F(GenerateStoreTest, ModeMovesToAUsableOne)
{
    struct Case {
        const char *name;
        const char *tool;
        const char *mode;
        bool giveReference;
        const char *expected;
    };
    // Each row gives the tool, the requested mode, whether a reference is chosen first, and the
    // mode expected after the flush. A known mode that cannot be used gives way to auto, while an
    // id the catalog does not have stays as it was set.
    const Case cases[] = {
        {"usable mode stays", "compose", "plain", false, "plain"},
        {"mode for another tool falls back to auto", "compose", "restyle_only", false, "auto"},
        {"an input the mode refuses", "compose", "plain", true, "auto"},
        {"tool-limited mode for its tool", "restyle", "restyle_only", true, "restyle_only"},
        {"unknown mode is left alone", "compose", "missing", false, "missing"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new store for each row keeps one row's tool, mode and inputs out of the next.
        auto store = makeStore(GenerateToolFamily::imageGeneration);
        store->setSelectedToolId(QString::fromUtf8(c.tool));
        // The tool change has to finish first, because its follow-up work filters the chosen
        // assets and would otherwise run after the reference is set.
        settle();
        if (c.giveReference) {
            // The two tools take different kinds of asset for the same key, so the reference has
            // to match the tool or it would not count as a fitting input.
            const AssetModelType type = QString::fromUtf8(c.tool) == QStringLiteral("compose") ? AssetModelType::image
                                                                                              : AssetModelType::video;
            store->setSelectedAssets({{QStringLiteral("reference"), asset(type)}});
        }
        store->setSelectedModeId(QString::fromUtf8(c.mode));
        settle();
        EXPECT_EQ(store->selectedModeId(), QString::fromUtf8(c.expected));
    }

    // Available modes follow the tool only; "auto" only when asked for.
    auto store = makeStore(GenerateToolFamily::imageGeneration);
    QStringList ids;
    for (const GenerateMode &mode : store->availableModes(false))
        ids.append(mode.id);
    // With compose selected, restyle_only is left out for its tool limit. Asking for auto as well
    // brings the count from two to three.
    EXPECT_EQ(ids, (QStringList{QStringLiteral("plain"), QStringLiteral("seedream")}));
    EXPECT_EQ(store->availableModes(true).size(), 3);
}

TEST_F(GenerateStoreTest, ProvidedInputsAndProportions)
{
    auto store = makeStore(GenerateToolFamily::imageGeneration);
    // The default is 0.5. A distance of 0.005 still counts as untouched, while 0.52, at 0.02 away,
    // counts as provided, so the tolerance lies between the two.
    store->setSliderValues({{QStringLiteral("strength"), 0.505}});
    store->setBooleanSelections({{QStringLiteral("hd"), false}});
    store->setTextInputs({{QStringLiteral("prompt"), QStringLiteral("required text")}});
    QMap<QString, bool> provided = store->providedOptionalInputs();
    // Required inputs are left out of the map even when they have a value. For optional ones the
    // key is looked up and the value tells whether the user has moved away from the default.
    EXPECT_FALSE(provided.contains(QStringLiteral("prompt")));
    EXPECT_FALSE(provided.value(QStringLiteral("strength")));
    EXPECT_FALSE(provided.value(QStringLiteral("hd")));
    store->setSliderValues({{QStringLiteral("strength"), 0.52}});
    store->setBooleanSelections({{QStringLiteral("hd"), true}});
    provided = store->providedOptionalInputs();
    EXPECT_TRUE(provided.value(QStringLiteral("strength")));
    EXPECT_TRUE(provided.value(QStringLiteral("hd")));

    // The image limits admit any positive size.
    const GenerateMode seedream = catalog().modes(GenerateToolFamily::imageGeneration).last();
    store->setSelectedAssets({{QStringLiteral("reference"), asset(AssetModelType::image, 9000, 10)}});
    EXPECT_EQ(store->validateImageProportions(seedream), std::nullopt);

    ProportionalVideoScaleConstraint kling{720, 720, 2160};
    // 1920x1080 is about 1.78 to 1 and fits, 4000x500 is 8 to 1 and does not. A zero side is
    // refused as well.
    EXPECT_TRUE(kling.admits(1920, 1080));
    EXPECT_FALSE(kling.admits(4000, 500));
    EXPECT_FALSE(kling.admits(0, 500));

    auto edit = makeStore(GenerateToolFamily::videoEdit);
    const GenerateMode klingMode = catalog().modes(GenerateToolFamily::videoEdit).first();
    // An asset without dimensions gives no message, so a video whose size is not known yet is not
    // held against the mode.
    edit->setSelectedAssets({{QStringLiteral("source_video"), asset(AssetModelType::video)}});
    EXPECT_EQ(edit->validateVideoProportions(klingMode), std::nullopt); // size unknown
    edit->setSelectedAssets({{QStringLiteral("source_video"), asset(AssetModelType::video, 4000, 500)}});
    EXPECT_EQ(edit->validateVideoProportions(klingMode),
              QStringLiteral("Video proportions (4000x500) not supported by kling model."));
    // The image store has no say over a video mode: the check gives no message when the mode
    // belongs to a family other than the selected one.
    EXPECT_EQ(store->validateVideoProportions(klingMode), std::nullopt); // another family
    settle();
    // Choosing the ill-fitting video also counts as an input change, so the flush moves the
    // selection from kling to a mode that accepts it.
    EXPECT_EQ(edit->selectedModeId(), QStringLiteral("lucy"));
}

TEST_F(GenerateStoreTest, PickedAssets)
{
    auto store = makeStore(GenerateToolFamily::imageGeneration);
    store->setShowAssetPicker(true);
    // No input key has been set, so there is nowhere to put the asset: the picker closes and the
    // pick is dropped.
    store->assignPickedAsset(asset(AssetModelType::image));
    EXPECT_FALSE(store->showAssetPicker());
    EXPECT_TRUE(store->selectedAssets().isEmpty());

    store->setShowAssetPicker(true);
    store->setAssetPickerInputKey(QStringLiteral("reference"));
    store->setAssetPickerAssetTypes(QList<AssetModelType>{AssetModelType::image});
    // The type is checked against the picker's list, and the message uses the input's label from
    // the catalog, not its key.
    store->assignPickedAsset(asset(AssetModelType::audio));
    EXPECT_EQ(store->validationMessage(), QStringLiteral("Selected asset type does not match Reference."));
    EXPECT_TRUE(store->selectedAssets().isEmpty());
    // A refused pick clears the key and the type list too, which is why both are set again before
    // the next attempt.
    EXPECT_FALSE(store->showAssetPicker() || store->assetPickerInputKey() || store->assetPickerAssetTypes());

    store->setAssetPickerInputKey(QStringLiteral("reference"));
    store->setAssetPickerAssetTypes(QList<AssetModelType>{AssetModelType::image});
    store->assignPickedAsset(asset(AssetModelType::image));
    EXPECT_TRUE(store->selectedAssets().contains(QStringLiteral("reference")));
    // A key that no input of the tool has still gives a usable word for messages.
    EXPECT_EQ(store->inputLabel(QStringLiteral("nothing")), QStringLiteral("input"));
}

TEST_F(GenerateStoreTest, VoiceLoads)
{
    // The log is shared between tests, so it is emptied before this one looks for its own message.
    quorvel::testing::resetBackendLog();
    auto store = makeStore(GenerateToolFamily::voiceCloneTTS);
    // The family's defaults start a load; a second, newer load overlaps it.
    ASSERT_EQ(context->voiceReplies.size(), 1);
    bool secondDone = false;
    auto second = loadVoices(*store, secondDone);
    // The second load sends its request even though the first is still open; it does not wait for
    // it or join it.
    ASSERT_EQ(context->voiceReplies.size(), 2);
    // The newer load is answered first. It has voices and an error text at once, and the store is
    // expected to show both.
    context->voiceReplies[1].resume(VoiceOptionsResponse{{voice("p1", "preset")}, {voice("c1", "clone"), voice("c2", "clone")},
                                                         QStringLiteral("p1"), QStringLiteral("presets partly down")});
    // The user's preference wins over the backend's default: c2 is selected although p1 is
    // suggested. The list puts the preferred voice first, then the other clone, then the preset.
    context->preferenceReplies[1].resume(QStringLiteral("c2"));
    ASSERT_TRUE(quorvel::testing::processEventsUntil([&] { return secondDone; }));
    EXPECT_EQ(voiceIds(*store), (QStringList{QStringLiteral("c2"), QStringLiteral("c1"), QStringLiteral("p1")}));
    EXPECT_EQ(store->dropdownSelections().value(GenerateStore::voiceIdKey), QStringLiteral("c2"));
    EXPECT_EQ(store->voiceOptionsError(), QStringLiteral("presets partly down"));
    EXPECT_FALSE(store->isLoadingVoiceOptions());

    // The older reply ends last and applies nothing.
    context->voiceReplies[0].resume(VoiceOptionsResponse{{voice("old", "preset")}, {}, std::nullopt, std::nullopt});
    // Both halves of the older load are now answered, so it can run to its end. The three voices
    // of the newer load have to remain.
    context->preferenceReplies[0].resume(std::nullopt);
    settle();
    EXPECT_EQ(voiceIds(*store).size(), 3);

    // A failed preference is only logged; the backend's default is chosen.
    store->setDropdownSelections({{GenerateStore::voiceIdKey, QStringLiteral("  ")}});
    bool thirdDone = false;
    auto third = loadVoices(*store, thirdDone);
    context->voiceReplies[2].resume(VoiceOptionsResponse{{voice("p1", "preset")}, {voice("c1", "clone")}, QStringLiteral("p1"), std::nullopt});
    context->preferenceReplies[2].fail(std::make_exception_ptr(std::runtime_error("config down")));
    ASSERT_TRUE(quorvel::testing::processEventsUntil([&] { return thirdDone; }));
    EXPECT_EQ(store->dropdownSelections().value(GenerateStore::voiceIdKey), QStringLiteral("p1"));
    // The c2 remembered from the earlier load is gone: a failed request leaves no preference, not
    // the old one.
    EXPECT_EQ(store->preferredVoiceId(), std::nullopt);
    EXPECT_TRUE(quorvel::testing::backendLogMessages(QStringLiteral("GenerateStore"))
                    .contains(QStringLiteral("Failed to fetch preferred voice: config down")));

    // A voice that breaks the page's rules fails the list; the load ends there, with the
    // preference still unanswered and its request cancelled.
    bool fourthDone = false;
    auto fourth = loadVoices(*store, fourthDone);
    // "library" is an origin but not a valid source, so turning the reply into strict records
    // throws.
    context->voiceReplies[3].resume(VoiceOptionsResponse{{voice("p1", "library")}, {}, std::nullopt, std::nullopt});
    ASSERT_TRUE(quorvel::testing::processEventsUntil([&] { return fourthDone; }));
    EXPECT_TRUE(context->preferenceCancellations[3].isCancelled());
    // The voices of the previous load are not kept beside the error, so the page cannot offer a
    // list that no longer matches its message.
    EXPECT_TRUE(store->voiceOptions().isEmpty());
    EXPECT_FALSE(store->isLoadingVoiceOptions());
    EXPECT_TRUE(store->voiceOptionsError().value_or(QString()).startsWith(QStringLiteral("Failed to load voices: ")));
    // Its late answer changes nothing.
    context->preferenceReplies[3].resume(QStringLiteral("p1"));
    settle();
    EXPECT_TRUE(store->voiceOptions().isEmpty());
    EXPECT_EQ(store->preferredVoiceId(), std::nullopt);

    // Without the project side there is no backend to ask.
    context.reset();
    quorvel::testing::runTask(store->loadVoiceOptions());
    EXPECT_EQ(store->voiceOptionsError(), QStringLiteral("Missing backend service."));
}

TEST_F(GenerateStoreTest, PageStateFile)
{
    quorvel::testing::ScratchDir workspace;
    // Set before the store is made, so a write caused by its first defaults would already have a
    // folder to go to.
    context->workspace = workspace.path();
    const QString file = workspace.filePath(GeneratePageState::fileName);
    // A missing or unreadable file gives empty bytes, which json::parse refuses, so a write that
    // did not happen ends the test at the next parse.
    auto read = [&] {
        QFile in(file);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    };

    auto store = makeStore(GenerateToolFamily::imageGeneration);
    store->setModelMultipliers({{QStringLiteral("auto"), 3}, {QStringLiteral("plain"), 2}, {QStringLiteral("restyle_only"), 4}});
    // Forces the pending write out now, so the file can be read on the next line.
    store->generatePageStateWriter().flush();
    const json written = json::parse(read().toStdString());
    // Of the three multipliers just plain reaches the file: auto is left out, and restyle_only is
    // not on offer for compose. The store itself keeps all three, as the check below shows.
    EXPECT_EQ(written, json({{"generatePageState",
                              {{"selectedToolFamily", "image_generation"}, {"selectedToolId", "compose"}, {"modelMultipliers", {{"plain", 2}}}}}}));
    EXPECT_EQ(store->modelMultipliers().size(), 3);

    store->setSelectedToolFamily(GenerateToolFamily::videoEdit);
    settle();
    store->generatePageStateWriter().flush();
    const GeneratePageState state = GeneratePageState::decode(read());
    // The family change has emptied the multipliers, and this family has no default tool. In the
    // file a missing tool means an absent key, not null.
    EXPECT_EQ(state, (GeneratePageState{GenerateToolFamily::videoEdit, std::nullopt, {}}));
    EXPECT_FALSE(json::parse(read().toStdString())["generatePageState"].contains("selectedToolId"));

    // A restore writes nothing and starts no defaults.
    QFile::remove(file);
    store->restorePersistedState({GenerateToolFamily::imageGeneration, QStringLiteral("restyle"), {{QStringLiteral("plain"), 5}}});
    settle();
    store->generatePageStateWriter().flush();
    EXPECT_FALSE(QFile::exists(file));
    // compose is the family's default, so finding restyle after settling shows that no defaults
    // ran over the restored choice.
    EXPECT_EQ(store->selectedToolId(), QStringLiteral("restyle"));

    // The workspace moved away while the project was open: the write fails in the writer's log
    // and no folder is made again where it was.
    const QString moved = workspace.filePath(QStringLiteral("gone/workspace"));
    context->workspace = moved;
    // A new value is needed to make the writer try again, this time at the moved path.
    store->setModelMultipliers({{QStringLiteral("plain"), 6}});
    store->generatePageStateWriter().flush();
    EXPECT_FALSE(QFileInfo::exists(workspace.filePath(QStringLiteral("gone"))));
    EXPECT_TRUE(quorvel::testing::loggedText().contains(QStringLiteral("File operation failed for ")
                                                        + QDir(moved).filePath(GeneratePageState::fileName)));
}

TEST(GeneratePageStateTest, ReadingRules)
{
    struct Case {
        const char *json;
        bool reads;
    };
    // The tool id may be null and unknown keys are ignored. The outer object, a known family and
    // the multipliers are required, and a multiplier has to be a whole number, so 1.5 is refused.
    const Case cases[] = {
        {R"({"generatePageState":{"selectedToolFamily":"text_to_image","modelMultipliers":{}}})", true},
        {R"({"generatePageState":{"selectedToolFamily":"video_gen","selectedToolId":null,"modelMultipliers":{"a":2},"x":1}})", true},
        {R"({"generatePageState":{"selectedToolFamily":"sound_fx","modelMultipliers":{}}})", false},
        {R"({"generatePageState":{"selectedToolFamily":"video_gen"}})", false},
        {R"({"generatePageState":{"selectedToolFamily":"video_gen","modelMultipliers":{"a":1.5}}})", false},
        {R"({"selectedToolFamily":"video_gen","modelMultipliers":{}})", false},
    };
    for (const Case &c : cases) {
        bool reads = true;
        try {
            GeneratePageState::decode(QByteArray(c.json));
        } catch (const coding::DecodingError &) {
            reads = false;
        }
        EXPECT_EQ(reads, c.reads) << c.json;
    }
    // "text_to_image" is accepted as another name for image generation, although the store writes
    // "image_generation".
    EXPECT_EQ(GeneratePageState::decode(R"({"generatePageState":{"selectedToolFamily":"text_to_image","modelMultipliers":{}}})")
                  .selectedToolFamily,
              GenerateToolFamily::imageGeneration);
}
