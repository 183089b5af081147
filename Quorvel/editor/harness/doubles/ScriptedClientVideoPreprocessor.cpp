#include "Quorvel/editor/harness/doubles/ScriptedClientVideoPreprocessor.h"

#include <algorithm>

namespace quorvel {

ScriptedClientVideoPreprocessor::ScriptedClientVideoPreprocessor(QString cannedSummary,
                                                                 QList<ClientKeyframe> cannedKeyframes)
    : m_cannedSummary(std::move(cannedSummary)), m_cannedKeyframes(std::move(cannedKeyframes))
{
}

QCoro::Task<ClientVideoPreprocessingResult> ScriptedClientVideoPreprocessor::preprocessVideo(QString videoPath, QString,
                                                                                            CancellationToken)
{
    {
        std::lock_guard lock(m_lock);
        _receivedProxyPaths.append(videoPath);
    }
    ClientVideoPreprocessingResult result;
    result.summary = m_cannedSummary;
    result.keyframes = m_cannedKeyframes;
    result.chunkCount = std::max<int>(1, static_cast<int>(m_cannedKeyframes.size()));
    result.model = QStringLiteral("scripted-model");
    co_return result;
}

QStringList ScriptedClientVideoPreprocessor::receivedProxyPaths() const
{
    std::lock_guard lock(m_lock);
    return _receivedProxyPaths;
}

} // namespace quorvel
