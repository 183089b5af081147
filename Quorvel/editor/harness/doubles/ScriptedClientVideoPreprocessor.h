#pragma once

#include "shared/media/ClientVideoPreprocessingOrchestrator.h"

#include <QStringList>

#include <mutex>

namespace quorvel {

// Stands in for the client-side video preprocessing: every video gets the canned summary and
// keyframes, with the model "scripted-model" and a chunk count of the keyframes' number (never
// below 1). Records the path of every video it was asked about, in the order the calls arrived;
// safe to call from several tasks at once. Never fails.
class ScriptedClientVideoPreprocessor : public ClientVideoPreprocessing {
public:
    ScriptedClientVideoPreprocessor(QString cannedSummary, QList<ClientKeyframe> cannedKeyframes);

    QCoro::Task<ClientVideoPreprocessingResult> preprocessVideo(QString videoPath, QString scratchDirectory,
                                                                CancellationToken cancellation = {}) override;

    QStringList receivedProxyPaths() const;

private:
    const QString m_cannedSummary;
    const QList<ClientKeyframe> m_cannedKeyframes;
    mutable std::mutex m_lock;
    QStringList _receivedProxyPaths;
};

} // namespace quorvel
