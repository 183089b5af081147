#pragma once

#include "final-cut-agent/media/SemanticAssetPreflight.h"
#include "final-cut-agent/turns/PrepChainContext.h"
#include "platform/foundation/CancellationToken.h"

#include <QString>
#include <QUuid>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace quorvel {

class PrepChain;

// Lets at most one AI analysis of a workspace's media run at a time. A chain that asks while a
// run is in flight waits for it and looks again; once the user stopped an analysis, automatic
// requests hold back until an explicit one. One coordinator per lexically standardized
// workspace path, kept for the life of the process.
class AssetPreprocessingSemanticEnrichCoordinator {
public:
    struct AnalysisOutcome {
        FCPSemanticAssetPreflightSummary summary;
        bool cancelled = false; // the run ended cancelled, or was held back after a user stop
    };
    // The preflight of one run; tests put in a stand-in for the hosted backend's analysis.
    using PreflightRun = std::function<QCoro::Task<FCPSemanticAssetPreflightSummary>(
        SemanticPreflightInputs inputs, SemanticPreflight::ManifestWrite manifestWrite)>;

    static constexpr std::chrono::milliseconds joinPollInterval{300};

    static std::shared_ptr<AssetPreprocessingSemanticEnrichCoordinator> coordinator(const QString &workspacePath);

    // Starts, joins or holds back the analysis for the chain of tag. Throws the turn registry's
    // cancelled (the job's turn was cancelled) or cancelledDuringPrep (the chain was), and the
    // errors of reading the workspace's analysis state.
    QCoro::Task<AnalysisOutcome> runAnalysis(const PrepChain &chain, PrepChainContext context, PrepRunTag tag,
                                             bool explicitRequest);

    // Cancels the run in flight when the job started it; leaves automatic runs allowed.
    bool cancelIfOwned(const QUuid &jobID);
    // Cancels the run in flight and holds back automatic runs until an explicit request.
    bool stopInFlightAnalysisByUser();

    void setPreflightRun(PreflightRun run);

private:
    struct InFlightRun {
        QUuid ownerJobID;
        CancellationToken cancellation;
    };

    explicit AssetPreprocessingSemanticEnrichCoordinator(QString workspacePath);

    std::shared_ptr<InFlightRun> inFlight() const;
    bool suppressedByUserStop() const;
    // Takes the one slot, or nothing when another run holds it.
    std::shared_ptr<InFlightRun> claim(const QUuid &ownerJobID);
    void release(const std::shared_ptr<InFlightRun> &run);
    QCoro::Task<AnalysisOutcome> startRun(const PrepChain &chain, const PrepChainContext &context,
                                          const PrepRunTag &tag, std::shared_ptr<InFlightRun> run);

    const QString m_workspacePath;
    mutable std::mutex m_mutex;
    std::shared_ptr<InFlightRun> m_inFlight;    // guarded by m_mutex
    bool m_analysisSuppressedByUserStop = false; // guarded by m_mutex
    PreflightRun m_runPreflight;                // guarded by m_mutex
};

} // namespace quorvel
