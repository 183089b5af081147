#pragma once

#include "Quorvel/editor/store/state/EditorStoreServices.h"
#include "platform/media/MediaAsset.h"

#include <QImage>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace quorvel {

// The store's skim proxies: per video, small JPEG frames every 0.1 s of source time, built in the
// background and looked up by content hash and time while the user scrubs. All videos share one
// byte budget; the least recently viewed go first. An index belongs to the content alone: copies
// of one clip at other paths share it. Every operation takes the store's lock itself, for
// bookkeeping only: decoding, JPEG coding and the cancelling of generation happen outside it.
class PreviewSkimProxyStore : public SkimProxyStore {
public:
    explicit PreviewSkimProxyStore(qint64 memoryBudgetBytes);
    // Cancels the runs still going; their later answers find the store gone and do nothing.
    ~PreviewSkimProxyStore() override;
    PreviewSkimProxyStore(const PreviewSkimProxyStore &) = delete;
    PreviewSkimProxyStore &operator=(const PreviewSkimProxyStore &) = delete;

    // The bucket of a source time: time ÷ 0.1 rounded half away from zero; absent for a time that
    // is not finite or whose bucket does not fit.
    static std::optional<qint64> bucket(double seconds);

    // A new claim token when the content has no index; none while it has one, whether its run
    // is going, complete or halted.
    std::optional<QUuid> claimIndexing(const QString &contentHash);
    // Starts the indexing run of a claim; a claim lost meanwhile starts nothing.
    void startIndexing(const std::shared_ptr<const MediaAsset> &asset, const QString &contentHash, const QUuid &claimToken);
    // Drops the index only while it still carries this token, cancelling its run.
    void releaseClaim(const QString &contentHash, const QUuid &claimToken);
    // Drops the index whatever its token, cancelling its run.
    void removeProxies(const QString &contentHash) override;

    // Whether a frame lies in the time's bucket or a neighbouring one; does not count as a view.
    bool containsFrame(const QString &contentHash, double seconds) const;
    // The frame of the time's bucket, else the one before, else the one after; marks the video
    // as viewed whenever it has an index.
    std::optional<QImage> frameImage(const QString &contentHash, double seconds);

    qint64 memoryBudgetBytes() const;
    qint64 totalBytes() const;
    // Whether the content's run has ended (every time answered, cancelled or halted by the budget).
    bool isComplete(const QString &contentHash) const;
    int frameCount(const QString &contentHash) const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace quorvel
