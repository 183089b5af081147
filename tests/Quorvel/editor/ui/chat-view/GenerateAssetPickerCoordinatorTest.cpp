// The asset picker's reports reaching a real generate store one turn later, and nothing once the
// store is gone.

#include "Quorvel/editor/services/generate/GenerateProjectContext.h"
#include "Quorvel/editor/services/generate/GenerateStore.h"
#include "Quorvel/editor/ui/chat-view/generate/GenerateAssetPickerCoordinator.h"
#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// A project context with no workspace, no voices and no user config. Its coroutines return at once
// without waiting on anything, so the store under test gets its answers without a network or a
// project.
class PickerProjectContext : public GenerateProjectContext {
public:
    std::optional<QString> currentProjectWorkspaceURL() override { return std::nullopt; }
    QCoro::Task<VoiceOptionsResponse> fetchVoiceOptions() override { co_return VoiceOptionsResponse{}; }
    QCoro::Task<std::optional<QString>> fetchUserConfig(QString, CancellationToken) override { co_return std::nullopt; }
};

// The catalogue the application ships.
const GenerateToolCatalogLoader &shippedCatalog()
{
    // Loaded on the first call and shared by all tests. The store is given its address, so the
    // loader has to outlive every store, which a function static does.
    static const GenerateToolCatalogLoader loader(GenerateToolCatalogLoader::loadCatalog(
        testing::sourceDir() + QStringLiteral("/resources/editor/GenerateTools.json")));
    return loader;
}

void turnPickerEventLoop()
{
    EXPECT_TRUE(testing::backgroundWorkSettled());
}

// The file path is the same for every type, so an audio asset also points at a .png and only the
// type field sets it apart. The fresh key lets a test tell which pick was kept.
AssetModel pickedAsset(AssetModelType type)
{
    AssetModel fields;
    fields.assetKey = QUuid::createUuid();
    fields.type = type;
    fields.fileURL = QUrl::fromLocalFile(QStringLiteral("/tmp/picked.png"));
    return AssetModel::make(fields);
}

class GenerateAssetPickerCoordinatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        store = std::make_unique<GenerateStore>(context, GenerateToolFamily::imageEdit, &shippedCatalog());
        // Lets work begun by the new store finish, so that it does not mix with what the test does
        // next.
        turnPickerEventLoop();
    }

    // Sets the input that a pick is filed under and the accepted types before showing the picker.
    // Tests call it again for each pick, since a pick or a cancel closes the picker.
    void openPicker()
    {
        store->setAssetPickerInputKey(QStringLiteral("source_image"));
        store->setAssetPickerAssetTypes(QList<AssetModelType>{AssetModelType::image});
        store->setShowAssetPicker(true);
    }

    // Declared before the store, so it is destroyed after it.
    std::shared_ptr<PickerProjectContext> context = std::make_shared<PickerProjectContext>();
    std::unique_ptr<GenerateStore> store;
};

TEST_F(GenerateAssetPickerCoordinatorTest, APickIsFiledOrRefusedByTypeAndClosesThePicker)
{
    // The coordinator gets a plain pointer and does not own the store; the fixture does.
    GenerateAssetPickerCoordinator coordinator(store.get());
    openPicker();
    const AssetModel image = pickedAsset(AssetModelType::image);
    coordinator.assetPickerDidSelect(image);
    EXPECT_TRUE(store->showAssetPicker()) << "the store changes after the caller returns";
    turnPickerEventLoop();
    EXPECT_FALSE(store->showAssetPicker());
    ASSERT_TRUE(store->selectedAssets().contains(QStringLiteral("source_image")));
    EXPECT_EQ(store->selectedAssets().value(QStringLiteral("source_image")).assetKey, image.assetKey);

    openPicker();
    coordinator.assetPickerDidSelect(pickedAsset(AssetModelType::audio));
    turnPickerEventLoop();
    EXPECT_FALSE(store->showAssetPicker());
    // Comparing with the first image's key shows that the refused audio pick neither replaced nor
    // cleared the earlier choice.
    EXPECT_EQ(store->selectedAssets().value(QStringLiteral("source_image")).assetKey, image.assetKey) << "the input keeps its asset";
    ASSERT_TRUE(store->validationMessage());
    // Only the start and the final full stop are checked, which leaves the wording between them
    // free to change.
    EXPECT_TRUE(store->validationMessage()->startsWith(QStringLiteral("Selected asset type does not match ")));
    EXPECT_TRUE(store->validationMessage()->endsWith(u'.'));
}

TEST_F(GenerateAssetPickerCoordinatorTest, ACancelOnlyClosesAndAGoneStoreHearsNothing)
{
    GenerateAssetPickerCoordinator coordinator(store.get());
    openPicker();
    coordinator.assetPickerDidCancel();
    turnPickerEventLoop();
    EXPECT_FALSE(store->showAssetPicker());
    EXPECT_EQ(store->assetPickerInputKey(), QStringLiteral("source_image")) << "a cancel leaves the pending input";

    // Reports made while the store is still there but run after it has gone change nothing and
    // do not crash; later reports find no store at all.
    openPicker();
    coordinator.assetPickerDidSelect(pickedAsset(AssetModelType::image));
    coordinator.assetPickerDidCancel();
    // Both reports above are still waiting when the store goes, so the turn below runs them
    // without one.
    store.reset();
    turnPickerEventLoop();
    EXPECT_EQ(coordinator.store(), nullptr);
    // The coordinator outlives the store here, and its calls must stay harmless both when made and
    // after the loop has turned.
    coordinator.assetPickerDidSelect(pickedAsset(AssetModelType::image));
    coordinator.assetPickerDidCancel();
    turnPickerEventLoop();
}

} // namespace
} // namespace quorvel
