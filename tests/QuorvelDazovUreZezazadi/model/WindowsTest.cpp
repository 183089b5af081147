#include "PanelModelTestSupport.h"

namespace quorvel::testing {
namespace {

class WindowsTest : public PanelModelTest {};

TEST_F(WindowsTest, OpeningAnAssetNeedsAFilesWorkspaceAndAnId)
{
    const struct {
        const char *name;
        std::optional<QString> filesWorkspace;
        QString assetID;
        QString note;
        bool sends;
    } cases[] = {
        {"no files workspace, blank id", std::nullopt, QStringLiteral(" "),
         QStringLiteral("Open a Final Cut Library before opening assets."), false},
        {"blank files workspace", QStringLiteral(" \n"), QStringLiteral("a1"),
         QStringLiteral("Open a Final Cut Library before opening assets."), false},
        {"blank id", QStringLiteral("/w"), QStringLiteral("\t\n"), QString(), false},
        {"sent trimmed", QStringLiteral(" /w "), QStringLiteral(" a1\n"), QString(), true},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        model->setLastActionNote(QString());
        model->setFilesWorkspacePath(testCase.filesWorkspace);
        const qsizetype before = broker->calls().size();
        model->openAsset(testCase.assetID);
        drain();
        EXPECT_EQ(model->lastActionNote(), testCase.note);
        EXPECT_EQ(broker->calls().size() - before, testCase.sends ? 1 : 0);
    }
    const auto &sent = std::get<FCPIntent::OpenAssetInExternalApp>(broker->calls().last().envelope.intent.value).value;
    EXPECT_EQ(sent, (FCPAssetOpenRequest{QStringLiteral("/w"), QStringLiteral("a1")}));
    EXPECT_FALSE(broker->calls().last().envelope.accessToken.has_value());

    broker->script(QStringLiteral("openAssetInExternalApp"), FakePanelBroker::refusal(QStringLiteral("asset not found")));
    model->openAsset(QStringLiteral("a2"));
    ASSERT_TRUE(settle([&] {
        return model->lastActionNote() == QStringLiteral("Could not open asset in QuickTime: asset not found");
    }));
    EXPECT_EQ(model->inFlightCount(), 0);
}

TEST_F(WindowsTest, APaneChoiceIsRememberedPerWorkspace)
{
    model->selectPaneTab(QuorvelFCPPaneTab::files);
    EXPECT_EQ(model->selectedPaneTab(), QuorvelFCPPaneTab::files);
    EXPECT_TRUE(model->selectedPaneTabByWorkspacePath().isEmpty());

    model->setActiveWorkspacePath(QStringLiteral("/w/one"));
    EXPECT_EQ(model->selectedPaneTab(), QuorvelFCPPaneTab::chat);
    model->selectPaneTab(QuorvelFCPPaneTab::files);
    model->setActiveWorkspacePath(QStringLiteral("/w/two"));
    EXPECT_EQ(model->selectedPaneTab(), QuorvelFCPPaneTab::chat);
    model->setActiveWorkspacePath(QStringLiteral("/w/one"));
    EXPECT_EQ(model->selectedPaneTab(), QuorvelFCPPaneTab::files);
}

} // namespace
} // namespace quorvel::testing
