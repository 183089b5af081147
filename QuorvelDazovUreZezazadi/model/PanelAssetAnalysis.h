#pragma once

// The assets pane's controls and section: the agent's asset rows and counts, the refresh and
// the analysis of the bound library (each refused in words while something else runs), the
// per-event policy, which event groups are open, and opening an asset in an outside player.

#include "QuorvelDazovUreZezazadi/model/PanelFieldStore.h"
#include "QuorvelDazovUreZezazadi/model/PanelOperationRunner.h"

#include "shared/protocol/FCPContextRequests.h"
#include "shared/protocol/FCPIntentRequests.h"
#include "shared/protocol/FCPView.h"

#include "platform/foundation/Coding.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace quorvel {

class FCPClientBrokerClient;
class PanelDerivedState;

class PanelAssetAnalysis {
public:
    // The media a preparation covers.
    enum class AssetScope { timeline, event, library };
    // The two preparation intents whose progress streams back as events.
    enum class PrepIntent { pressRefresh, analyzeAssets };
    using StreamingOperation = PanelOperationRunner::StreamingOperation;
    using EventHandler = PanelOperationRunner::EventHandler;

    PanelAssetAnalysis(PanelFieldStore &store, const PanelDerivedState &derived, PanelOperationRunner &operations,
                       std::shared_ptr<FCPClientBrokerClient> broker);

    void applyAssetsSection(const FCPView::Assets &assets);
    void toggleAssetEventExpansion(const QString &key);

    void refreshAssets();
    void analyzeAssets();
    void stopAssetAnalysis();
    void setEventPolicy(const QString &eventName, const std::optional<QString> &eventPath, bool skipped);
    // The call of a preparation of the bound workspace, made when the operation runs.
    StreamingOperation makePrepOperation(PrepIntent intent, AssetScope assetScope);

    void openAsset(const QString &assetID);

private:
    QCoro::Task<> sendAbortAnalysis();
    QCoro::Task<> sendOpenAsset(FCPAssetOpenRequest request);

    PanelFieldStore &m_store;
    const PanelObservedFields &m_fields;
    const PanelDerivedState &m_derived;
    PanelOperationRunner &m_operations;
    std::shared_ptr<FCPClientBrokerClient> m_broker;
    // Expires with the unit: a call that resumes later leaves it alone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace quorvel

template <> struct quorvel::coding::StringEnum<quorvel::PanelAssetAnalysis::AssetScope> {
    using E = quorvel::PanelAssetAnalysis::AssetScope;
    static constexpr const char *typeName = "AssetScope";
    static constexpr std::pair<E, const char *> cases[] = {
        {E::timeline, "timeline"}, {E::event, "event"}, {E::library, "library"}};
};
