#pragma once

#include "Quorvel/editor/services/audio/TranscriptionResult.h"
#include "platform/foundation/CancellationToken.h"
#include "platform/foundation/QuorvelError.h"
#include "shared/process/AssetModelType.h"
#include "shared/timeline-model/SegmentModel.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <exception>
#include <memory>

namespace quorvel {

// The failures of caption generation. Generation itself raises audioExtractionFailed,
// transcriptionFailed and noAudioTrack; the other three are the callers', who look the clip and
// its asset up and check its type before they start. Two values are equal when they are the same
// case and, for the cases that carry an error, their errors' descriptions are equal.
class CaptionGenerationError : public QuorvelError {
public:
    enum class Case { audioExtractionFailed, transcriptionFailed, segmentNotFound, assetNotFound, noAudioTrack, invalidSegmentType };

    static CaptionGenerationError audioExtractionFailed(std::exception_ptr underlying);
    static CaptionGenerationError transcriptionFailed(std::exception_ptr underlying);
    static CaptionGenerationError segmentNotFound();
    static CaptionGenerationError assetNotFound();
    static CaptionGenerationError noAudioTrack();
    static CaptionGenerationError invalidSegmentType();

    Case errorCase() const { return m_case; }
    // The carried error (the service's ElevenLabsError, the extraction's error); none for the rest.
    const std::exception_ptr &underlying() const { return m_underlying; }
    QString description() const;
    const char *what() const noexcept override { return m_what.constData(); }
    bool operator==(const CaptionGenerationError &other) const;

private:
    CaptionGenerationError(Case errorCase, std::exception_ptr underlying);

    Case m_case;
    std::exception_ptr m_underlying;
    QString m_underlyingText;
    QByteArray m_what;
};

// Turns the speech of one audio or video clip into a caption clip whose words carry the service's
// timings, placed where the clip is and anchored to it. It never touches a project or the editor.
namespace CaptionGeneration {

// True for audio and video.
bool isCaptionableSegmentType(AssetModelType type);

// The caption segment for `source`, whose media is the file at `sourceURL`. A clip that is not a
// video, starts its file at 0 and has no explicit end is transcribed from its file as it is;
// every other clip from an M4A extract of its source range at its speed, which is removed again
// once the transcript has arrived. The result arrives on the calling thread. Throws
// CaptionGenerationError (noAudioTrack, audioExtractionFailed, transcriptionFailed) and
// CancelledError.
QCoro::Task<SegmentModel> generateCaptionSegment(SegmentModel source, QUrl sourceURL,
                                                 std::shared_ptr<TranscriptionServiceProtocol> service,
                                                 CancellationToken cancellation = {});
// The extraction path of generateCaptionSegment.
QCoro::Task<SegmentModel> extractAudioAndTranscribe(SegmentModel source, QUrl sourceURL,
                                                    std::shared_ptr<TranscriptionServiceProtocol> service,
                                                    CancellationToken cancellation = {});

// The caption segment of a transcript: on `trackName` at the clip's place and length, font size
// 54 in "#FFFFFF", at the vertical position `transformY`, its words as the transcript timed them
// with their default render groups, anchored to the clip, under a new id. Pure.
SegmentModel buildCaptionSegment(const TranscriptionResult &transcript, const SegmentModel &sourceSegment,
                                 const QString &trackName, double transformY);

} // namespace CaptionGeneration

} // namespace quorvel
