/*
 * Runs caption generation once against a mock transcription service and checks the clip that comes
 * back, field by field. A fixed two-word transcript feeds the mock, and an audio clip of length 2
 * placed at 4 is the source. The generating task is awaited before the first expectation, so all
 * of them see the finished clip.
 */
#include "Quorvel/editor/harness/suites/SelfTestSuites.h"

#include "shared/config/SelfTestExpect.h"
#include "Quorvel/editor/harness/doubles/ServiceFakes.h"
#include "Quorvel/editor/services/captions/CaptionGeneration.h"

namespace quorvel::SelfTestSuites {

namespace {

namespace Expect = SelfTestExpect;

// Both words end by 1.1, inside the source clip's length of 2, so the transcript fits the clip
// whole.
TranscriptionResult fixedTranscript()
{
    TranscriptionResult result;
    result.language_code = QStringLiteral("en");
    result.language_probability = 0.98;
    result.text = QStringLiteral("Hello world");
    result.word = {{QStringLiteral("Hello"), 0.1, 0.5, 0}, {QStringLiteral("world"), 0.6, 1.1, 0}};
    return result;
}

} // namespace

// Caption generation over a fixed transcript: a whole audio clip goes to the service as it is
// and comes back as a caption clip anchored to it, with the transcript's words and timings.
std::vector<TestCase> CaptionGenerationTests()
{
    return {
        {QStringLiteral("testAWholeAudioClipBecomesAnAnchoredCaption"),
         []() -> QCoro::Task<> {
             SegmentModel voice;
             voice.id = QUuid::createUuid();
             voice.type = AssetModelType::audio;
             voice.trackName = QStringLiteral("Voice");
             // The start is not zero, which keeps timeline time and word time apart: the caption
             // has to start at 4, while its last word still has to end at 1.1 and not at 5.1.
             voice.targetStart = 4;
             voice.duration = 2;
             const SegmentModel source = SegmentModel::make(voice);
             const auto service = std::make_shared<MockTranscriptionService>(fixedTranscript());

             QCoro::Task<SegmentModel> generating = CaptionGeneration::generateCaptionSegment(
                 source, QUrl::fromLocalFile(QStringLiteral("/captions/voice.m4a")), service);
             const SegmentModel caption = co_await std::move(generating);

             Expect::that(caption.type == AssetModelType::caption, QStringLiteral("the clip made is no caption"));
             // A missing text is compared as an empty string, so it shows up as a failed
             // comparison and not as a read of an empty optional.
             Expect::equal(caption.text.value_or(QString()), QStringLiteral("Hello world"), QStringLiteral("caption text"));
             Expect::equal(caption.targetStart, 4.0, QStringLiteral("caption start"));
             Expect::equal(caption.duration, 2.0, QStringLiteral("caption length"));
             Expect::that(caption.anchoredToSegmentID == source.id, QStringLiteral("the caption is not anchored to its clip"));
             // Stands before the reads through the arrow below, which are defined only when the
             // optional holds a value.
             Expect::that(caption.caption.has_value(), QStringLiteral("the caption carries no transcript"));
             Expect::equal(caption.caption->words.size(), 2, QStringLiteral("caption words"));
             Expect::equal(caption.caption->words.last().text, QStringLiteral("world"), QStringLiteral("last word"));
             Expect::equal(caption.caption->words.last().end, 1.1, QStringLiteral("last word's end"));
         }},
    };
}

} // namespace quorvel::SelfTestSuites
