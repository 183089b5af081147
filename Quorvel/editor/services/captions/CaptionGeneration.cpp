/*
 * Makes a caption segment from the speech in a timeline segment. generateCaptionSegment() chooses
 * between sending the source file straight to the transcription service and exporting the
 * segment's audio first through extractAudioAndTranscribe(). Both ways meet in
 * transcribeIntoCaption(), which awaits the service and hands the transcript to
 * buildCaptionSegment(). Ordinary failures reach the caller as CaptionGenerationError, while
 * CancelledError travels through unwrapped, so a caller can tell a cancelled run from a broken
 * one.
 */
#include "Quorvel/editor/services/captions/CaptionGeneration.h"

#include "Quorvel/editor/services/audio/SegmentAudioExtraction.h"
#include "Quorvel/editor/services/captions/CaptionRunnerSupport.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/FileOps.h"
#include "shared/config/ErrorText.h"
#include "shared/process/LoggingService.h"


namespace quorvel {

namespace {

const QString directTag = QStringLiteral("[CaptionGeneration.generateCaptionSegment]");
const QString extractionTag = QStringLiteral("[CaptionGeneration.extractAudioAndTranscribe]");
const QString captionTrackName = QStringLiteral("caption");
constexpr double captionTransformY = -0.8;

// Supplies the value and the closing bracket for a text that ends in an open one, such as "(main
// thread: ".
QString onMainThread()
{
    return CaptionRunnerSupport::mainThreadText() + u')';
}

// The text must therefore end with an unclosed bracket and its label, or the line comes out
// unbalanced.
void logLine(const QString &tag, const QString &text)
{
    LoggingService::log(QStringList{tag + text + onMainThread()}, QStringLiteral(" "), QStringLiteral("CaptionGeneration"));
}

// The transcript of one audio file turned into the caption segment, with the path's log lines.
// The lines never carry the error's text or any part of the transcript.
QCoro::Task<SegmentModel> transcribeIntoCaption(const QString &tag, SegmentModel source, QUrl audioURL,
                                                std::shared_ptr<TranscriptionServiceProtocol> service,
                                                CancellationToken cancellation)
{
    std::exception_ptr failure;
    TranscriptionResult transcript;
    try {
        QCoro::Task<TranscriptionResult> transcription = service->transcribe(std::move(audioURL), cancellation);
        transcript = co_await std::move(transcription);
    } catch (const CancelledError &) {
        // This handler has to stand before the catch-all, which would turn a cancellation into a
        // transcription failure and log it as one.
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        logLine(tag, QStringLiteral(" Transcription failure (main thread: "));
        logLine(tag, QStringLiteral(" Delivering failure (main thread inside delivery: "));
        throw CaptionGenerationError::transcriptionFailed(failure);
    }
    logLine(tag, QStringLiteral(" Transcription success (main thread: "));
    SegmentModel caption = CaptionGeneration::buildCaptionSegment(transcript, source, captionTrackName, captionTransformY);
    logLine(tag, QStringLiteral(" Delivering success (main thread inside delivery: "));
    co_return caption;
}

} // namespace

// ---- CaptionGenerationError ----------------------------------------------------------------------

CaptionGenerationError::CaptionGenerationError(Case errorCase, std::exception_ptr underlying)
    : m_case(errorCase), m_underlying(std::move(underlying))
{
    // The text is taken once, here, since description() and operator== work from it and not from
    // the exception. Cases without an underlying error keep it empty.
    if (m_underlying)
        m_underlyingText = errorText(m_underlying);
    // Must follow the assignment above: description() appends the underlying text for the two
    // wrapping cases.
    m_what = description().toUtf8();
}

CaptionGenerationError CaptionGenerationError::audioExtractionFailed(std::exception_ptr underlying)
{
    return CaptionGenerationError(Case::audioExtractionFailed, std::move(underlying));
}

CaptionGenerationError CaptionGenerationError::transcriptionFailed(std::exception_ptr underlying)
{
    return CaptionGenerationError(Case::transcriptionFailed, std::move(underlying));
}

CaptionGenerationError CaptionGenerationError::segmentNotFound()
{
    return CaptionGenerationError(Case::segmentNotFound, nullptr);
}

CaptionGenerationError CaptionGenerationError::assetNotFound()
{
    return CaptionGenerationError(Case::assetNotFound, nullptr);
}

CaptionGenerationError CaptionGenerationError::noAudioTrack()
{
    return CaptionGenerationError(Case::noAudioTrack, nullptr);
}

CaptionGenerationError CaptionGenerationError::invalidSegmentType()
{
    return CaptionGenerationError(Case::invalidSegmentType, nullptr);
}

QString CaptionGenerationError::description() const
{
    switch (m_case) {
    case Case::audioExtractionFailed: return QStringLiteral("Audio extraction failed: ") + m_underlyingText;
    case Case::transcriptionFailed: return QStringLiteral("Transcription failed: ") + m_underlyingText;
    case Case::segmentNotFound: return QStringLiteral("Segment not found");
    case Case::assetNotFound: return QStringLiteral("Asset not found");
    case Case::noAudioTrack: return QStringLiteral("Source asset has no audio track");
    case Case::invalidSegmentType:
        return QStringLiteral("Invalid segment type for caption generation (only audio and video are supported)");
    }
    // Reached when m_case holds none of the listed values; the switch has no default.
    return {};
}

// Exception pointers would compare by identity, so the texts are compared instead: two separate
// failures with the same case and the same message count as equal.
bool CaptionGenerationError::operator==(const CaptionGenerationError &other) const
{
    return m_case == other.m_case && m_underlyingText == other.m_underlyingText;
}

// ---- Generation ------------------------------------------------------------------------------------

namespace CaptionGeneration {

bool isCaptionableSegmentType(AssetModelType type)
{
    return type == AssetModelType::audio || type == AssetModelType::video;
}

// An audio segment with sourceStart 0 and no sourceEnd goes out directly. With sourceStart 2.5, or
// with any sourceEnd set, its audio is extracted first, so that the service hears just the part in
// use. Video is extracted in every case.
QCoro::Task<SegmentModel> generateCaptionSegment(SegmentModel source, QUrl sourceURL,
                                                 std::shared_ptr<TranscriptionServiceProtocol> service,
                                                 CancellationToken cancellation)
{
    // A clip that plays its file from the start with no explicit end goes to the service as it
    // is: no export needed.
    if (source.type != AssetModelType::video && source.sourceStart <= 0 && !source.sourceEnd) {
        QCoro::Task<SegmentModel> direct =
            transcribeIntoCaption(directTag, source, std::move(sourceURL), std::move(service), cancellation);
        co_return co_await std::move(direct);
    }
    QCoro::Task<SegmentModel> extracted =
        extractAudioAndTranscribe(std::move(source), std::move(sourceURL), std::move(service), cancellation);
    co_return co_await std::move(extracted);
}

// Owns the extracted file from the moment extraction returns its path until discardItem(). If
// extraction throws, there is no path to clean up and the function leaves at once.
QCoro::Task<SegmentModel> extractAudioAndTranscribe(SegmentModel source, QUrl sourceURL,
                                                    std::shared_ptr<TranscriptionServiceProtocol> service,
                                                    CancellationToken cancellation)
{
    QString extract;
    try {
        QCoro::Task<QString> extraction = extractSegmentAudio(source, sourceURL.toLocalFile(), std::nullopt, cancellation);
        extract = co_await std::move(extraction);
    } catch (const AudioExtractionError &error) {
        // A missing audio track gets its own case, so callers can report it apart from a failed
        // export.
        if (error.errorCase() == AudioExtractionError::Case::noAudioTrack)
            throw CaptionGenerationError::noAudioTrack();
        // A cancelled export counts as the caller's cancellation just when the token agrees. If
        // the export stopped for some other reason, it is reported as a failed extraction.
        if (error.errorCase() == AudioExtractionError::Case::exportCancelled && cancellation.isCancelled())
            throw CancelledError();
        throw CaptionGenerationError::audioExtractionFailed(std::current_exception());
    } catch (const CancelledError &) {
        throw;
    } catch (...) {
        throw CaptionGenerationError::audioExtractionFailed(std::current_exception());
    }
    // The outcome is parked here instead of leaving the function, so that the cleanup below runs
    // after success, failure and cancellation alike.
    std::exception_ptr failure;
    SegmentModel caption;
    try {
        QCoro::Task<SegmentModel> transcription =
            transcribeIntoCaption(extractionTag, source, QUrl::fromLocalFile(extract), std::move(service), cancellation);
        caption = co_await std::move(transcription);
    } catch (...) {
        // Takes in CancelledError as well. transcribeIntoCaption() has already wrapped service
        // failures, so nothing is wrapped a second time.
        failure = std::current_exception();
    }
    // The extract lives only until its transcript has arrived; a failed removal is no failure.
    FileOps::discardItem(extract);
    // Rethrowing the stored pointer keeps the exception's type, so a cancellation still arrives as
    // CancelledError.
    if (failure)
        std::rethrow_exception(failure);
    co_return caption;
}

// Synchronous, and without any check on the transcript: one with no words still yields a segment,
// with an empty word list and the transcript's text as it is.
SegmentModel buildCaptionSegment(const TranscriptionResult &transcript, const SegmentModel &sourceSegment,
                                 const QString &trackName, double transformY)
{
    CaptionTranscriptModel caption;
    caption.provider = CaptionTranscriptionModelProvider::elevenLabs;
    caption.languageCode = transcript.language_code;
    caption.languageProbability = transcript.language_probability;
    caption.apiText = transcript.text;
    // Word times are copied unshifted. For a source placed at 10 s, a word at 0.5 s keeps 0.5, and
    // the position on the timeline comes from targetStart alone.
    for (const TranscriptionWord &word : transcript.word)
        caption.words.append({word.text, word.start, word.end, word.speaker, std::nullopt});
    // Has to come after the loop, since the groups are computed from the finished word list.
    caption.renderGroups = CaptionRenderGroupModel::defaultGroups(caption.words);

    // Every field as given: no style default beyond the two the caption sets itself.
    SegmentModel segment;
    // A fresh id on each call: captioning the same source twice gives two distinct segments, both
    // anchored to that source.
    segment.id = QUuid::createUuid();
    segment.type = AssetModelType::caption;
    segment.trackName = trackName;
    // Position and length are the source's, so the caption covers the same stretch of the
    // timeline. Source offset and speed below are fixed values, not the source's own.
    segment.targetStart = sourceSegment.targetStart;
    segment.duration = sourceSegment.duration;
    segment.sourceStart = 0;
    segment.speed = 1;
    segment.transform = SegmentTransformModel{0, transformY, 1, 1, 0, 1};
    // The same text is also stored as apiText in the caption model; changing one later does not
    // change the other.
    segment.text = transcript.text;
    segment.fontSize = 54;
    segment.fontColorHex = QStringLiteral("#FFFFFF");
    segment.anchoredToSegmentID = sourceSegment.id;
    segment.caption = caption;
    return segment;
}

} // namespace CaptionGeneration

} // namespace quorvel
