/*
 * Turns a clip's audio into a caption segment by way of a transcription service, here answered by
 * a fake backend. The fixture wires a service to that backend, and its tests run the whole task,
 * then look at the returned segment, the upload the backend received and the log. Which upload is
 * sent depends on the clip: the source file itself, or a temporary extract that must be gone
 * afterwards. The plain tests at the end need no backend; they check how a transcript becomes a
 * segment, how errors compare and which segment types are accepted.
 */
#include "Quorvel/editor/services/captions/CaptionGeneration.h"

#include "Quorvel/editor/services/audio/SegmentAudioExtraction.h"
#include "Quorvel/editor/services/captions/ElevenLabsError.h"
#include "Quorvel/editor/services/captions/ElevenLabsScribeService.h"
#include "platform/foundation/Paths.h"
#include "tests/Quorvel/editor/services/captions/CaptionsTestSupport.h"
#include "tests/testkit/LoggedText.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace quorvel {
namespace {

using testing::FakeMediaBackend;

// The defaults matter to the tests: the caption has to take over the target start of 12, and a
// duration of 1.5 does not by itself make a clip count as trimmed. Only the source start and end
// do that for audio.
SegmentModel sourceClip(AssetModelType type, double sourceStart, std::optional<double> sourceEnd, double speed = 1)
{
    SegmentModel clip;
    clip.id = QUuid::createUuid();
    clip.type = type;
    clip.targetStart = 12;
    clip.duration = 1.5;
    clip.sourceStart = sourceStart;
    clip.sourceEnd = sourceEnd;
    clip.speed = speed;
    return clip;
}

// The file name of the latest upload's form.
QString uploadedFileName(const FakeMediaBackend &backend)
{
    // The list covers all uploads since the fixture was made, so a test that generates several
    // times gets the name from its latest run.
    const QList<FakeMediaBackend::Request> uploads = backend.requests(QStringLiteral("/api/elevenlabs/transcribe"));
    if (uploads.isEmpty())
        return {};
    // The body also carries audio bytes that are not valid UTF-8. The conversion replaces those,
    // which does no harm to the quoted name searched for here.
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("filename=\"([^\"]*)\"")).match(QString::fromUtf8(uploads.last().body));
    // An upload without a file name gives an empty string, as no upload does.
    return match.captured(1);
}

class CaptionGenerationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every request gets the same successful transcript whatever its path or content, so the
        // failures tested below arise before a reply matters.
        backend.setResponder([](const FakeMediaBackend::Request &, int) { return FakeMediaBackend::json(200, testing::scriptedTranscript()); });
        scribe = std::make_shared<ElevenLabsScribe>(QUrl(backend.baseURL()), QStringLiteral("user-7"));
        // The service works through the same scribe object the fixture keeps, which is how a test
        // can sign the user out after set-up.
        service = std::make_shared<ElevenLabsScribeService>(scribe);
        tone = testing::makeToneFile(folder.filePath(QStringLiteral("speech.wav")), 4);
    }
    SegmentModel generate(const SegmentModel &clip, const QString &file)
    {
        return testing::runTask(CaptionGeneration::generateCaptionSegment(clip, QUrl::fromLocalFile(file), service));
    }
    // Returns the error instead of throwing it, so that a test can assert there was one and then
    // read its case and text.
    std::optional<CaptionGenerationError> failure(const SegmentModel &clip, const QString &file)
    {
        return testing::taskError<CaptionGenerationError>(
            CaptionGeneration::generateCaptionSegment(clip, QUrl::fromLocalFile(file), service));
    }

    // Members are destroyed in reverse order, so the service and the scribe go before the backend
    // they talk to. Each test gets a fixture of its own and starts with no requests recorded.
    FakeMediaBackend backend;
    testing::ScratchDir folder;
    QString tone;
    std::shared_ptr<ElevenLabsScribe> scribe;
    std::shared_ptr<ElevenLabsScribeService> service;
};

TEST_F(CaptionGenerationTest, AClipThatPlaysItsFileFromTheStartIsTranscribedAsItIs)
{
    // Start 0, no end and type audio: nothing to cut. The speed of 2 is there to show that speed
    // alone does not call for an extract.
    const SegmentModel clip = sourceClip(AssetModelType::audio, 0, std::nullopt, 2);
    const SegmentModel caption = generate(clip, tone);
    EXPECT_EQ(uploadedFileName(backend), QStringLiteral("speech.wav"));
    ASSERT_EQ(caption.caption->words.size(), 2);
    // If the speed were applied, 0.2 would have become 0.1.
    EXPECT_EQ(caption.caption->words[0].start, 0.2) << "the file's own times, whatever the speed";
    EXPECT_EQ(caption.anchoredToSegmentID, clip.id);
    const QString log = quorvel::testing::loggedText();
    EXPECT_TRUE(log.contains(QStringLiteral("[CaptionGeneration.generateCaptionSegment] Transcription success (main thread: true)")));
    EXPECT_TRUE(log.contains(QStringLiteral("[CaptionGeneration.generateCaptionSegment] Delivering success (main thread inside delivery: true)")));
    // The extracting path logs under its own name, so the absence of that name confirms that the
    // file went up directly.
    EXPECT_FALSE(log.contains(QStringLiteral("[CaptionGeneration.extractAudioAndTranscribe]")));
}

TEST_F(CaptionGenerationTest, ATrimmedClipOrAVideoSendsAnExtractThatIsGoneAfterwards)
{
    const QString talk = testing::makeClip(folder.filePath(QStringLiteral("talk.mp4")), 64, 64, 2, 5, testing::toneTrack(2));
    // One case for each reason to extract: a later start, an earlier end, and a video, which needs
    // it even when played whole.
    const std::pair<SegmentModel, QString> cases[] = {
        {sourceClip(AssetModelType::audio, 2.5, std::nullopt), tone},
        {sourceClip(AssetModelType::audio, 0, 1.0), tone},
        {sourceClip(AssetModelType::video, 0, std::nullopt), talk},
    };
    for (const auto &[clip, source] : cases) {
        // The backend keeps its requests across the loop, so each round counts from here.
        const qsizetype before = backend.requests().size();
        const SegmentModel caption = generate(clip, source);
        // A later source start does not move the caption, which begins where the clip begins on
        // the timeline.
        EXPECT_EQ(caption.targetStart, 12);
        EXPECT_EQ(caption.caption->words.size(), 2);
        const QString name = uploadedFileName(backend);
        // The sources end in .wav and .mp4, so this ending can only come from an extract.
        EXPECT_TRUE(name.endsWith(QStringLiteral(".m4a"))) << name.toStdString();
        EXPECT_TRUE(backend.requests().last().body.contains("Content-Type: audio/mp4\r\n"));
        // The upload carries the extract's own file name, from which its path in the temporary
        // folder is rebuilt. By now the task has finished, so its clean-up has to be done as well.
        EXPECT_FALSE(QFile::exists(Paths::joined(Paths::privateTemporaryRoot(), name))) << "the extract is removed";
        // One clip costs exactly one request.
        EXPECT_EQ(backend.requests().size() - before, 1);
    }
    EXPECT_TRUE(quorvel::testing::loggedText().contains(
        QStringLiteral("[CaptionGeneration.extractAudioAndTranscribe] Transcription success (main thread: true)")));
}

TEST_F(CaptionGenerationTest, FailuresAndWhatTheyCarry)
{
    // Made without the tone track that the talking clip above was given.
    const QString silent = testing::makeClip(folder.filePath(QStringLiteral("silent.mp4")), 64, 64, 1);
    const std::optional<CaptionGenerationError> noAudio = failure(sourceClip(AssetModelType::video, 0, std::nullopt), silent);
    ASSERT_TRUE(noAudio);
    EXPECT_EQ(noAudio->errorCase(), CaptionGenerationError::Case::noAudioTrack);
    EXPECT_EQ(noAudio->description(), QStringLiteral("Source asset has no audio track"));
    // The missing track is noticed before anything is sent.
    EXPECT_TRUE(backend.requests().isEmpty());
    // Has to be checked before the signed-out run below, which does write such a line.
    EXPECT_FALSE(quorvel::testing::loggedText().contains(QStringLiteral("[CaptionGeneration.")))
        << "extraction failures write no line";

    // Start and end are both 3, a range of no length, which fails in the extraction and not in the
    // transcription.
    const std::optional<CaptionGenerationError> badRange = failure(sourceClip(AssetModelType::audio, 3, 3), tone);
    ASSERT_TRUE(badRange);
    EXPECT_EQ(badRange->errorCase(), CaptionGenerationError::Case::audioExtractionFailed);
    // Only the beginning is compared; what follows the colon is the text of the underlying
    // failure.
    EXPECT_TRUE(badRange->description().startsWith(QStringLiteral("Audio extraction failed: Failed to insert audio track: ")));

    // Signing out comes last, since the fixture's scribe stays without a user from here on. The
    // clip starts at 1, so its audio is extracted first and the error then comes from the
    // transcription step.
    scribe->setUserId(std::nullopt);
    const std::optional<CaptionGenerationError> signedOut = failure(sourceClip(AssetModelType::audio, 1, std::nullopt), tone);
    ASSERT_TRUE(signedOut);
    EXPECT_EQ(signedOut->errorCase(), CaptionGenerationError::Case::transcriptionFailed);
    EXPECT_EQ(signedOut->description(),
              QStringLiteral("Transcription failed: A user ID is required to generate captions. Please sign in and try again."));
    // The original exception travels inside the caption error; rethrowing it is the way to get
    // back its type and case.
    try {
        std::rethrow_exception(signedOut->underlying());
    } catch (const ElevenLabsError &error) {
        EXPECT_EQ(error.errorCase(), ElevenLabsError::Case::missingUserId) << "the service's error is recoverable";
    }
    const QString log = quorvel::testing::loggedText();
    EXPECT_TRUE(log.contains(QStringLiteral("[CaptionGeneration.extractAudioAndTranscribe] Transcription failure (main thread: true)")));
    EXPECT_FALSE(log.contains(QStringLiteral("A user ID is required"))) << "no line carries the error's text";
}

TEST(CaptionSegmentBuildTest, TheCaptionClipOfATranscript)
{
    // Source start 3 and speed 2 differ from what the caption must have, so a value copied over by
    // mistake would show.
    SegmentModel clip;
    clip.id = QUuid::createUuid();
    clip.type = AssetModelType::video;
    clip.targetStart = 12;
    clip.duration = 4;
    clip.sourceStart = 3;
    clip.speed = 2;
    const TranscriptionResult transcript{QStringLiteral("fr"), 0.75, QStringLiteral("Bonjour"),
                                         {{QStringLiteral("Bonjour"), 0.1, 0.9, 0}}};
    const SegmentModel caption = CaptionGeneration::buildCaptionSegment(transcript, clip, QStringLiteral("caption"), -0.8);
    EXPECT_FALSE(caption.id.isNull());
    // The caption is a segment of its own and points to the clip through its anchor, not by
    // sharing the id.
    EXPECT_NE(caption.id, clip.id);
    EXPECT_EQ(caption.type, AssetModelType::caption);
    EXPECT_EQ(caption.trackName, QStringLiteral("caption"));
    EXPECT_EQ(caption.targetStart, 12);
    EXPECT_EQ(caption.duration, 4);
    // The source range and speed are reset and not inherited: the caption starts at 0, has no end
    // and runs at 1, while its place and length on the timeline are the clip's.
    EXPECT_EQ(caption.sourceStart, 0);
    EXPECT_FALSE(caption.sourceEnd);
    EXPECT_EQ(caption.speed, 1);
    // The last argument of the call, -0.8, becomes the second value of the transform.
    EXPECT_EQ(caption.transform, (SegmentTransformModel{0, -0.8, 1, 1, 0, 1}));
    EXPECT_EQ(caption.text, QStringLiteral("Bonjour"));
    EXPECT_EQ(caption.fontSize, 54);
    EXPECT_EQ(caption.fontColorHex, QStringLiteral("#FFFFFF"));
    EXPECT_FALSE(caption.fontAlpha);
    EXPECT_EQ(caption.anchoredToSegmentID, clip.id);
    // Fatal, because the lines below dereference the optional.
    ASSERT_TRUE(caption.caption);
    EXPECT_EQ(caption.caption->provider, CaptionTranscriptionModelProvider::elevenLabs);
    EXPECT_EQ(caption.caption->languageCode, QStringLiteral("fr"));
    EXPECT_EQ(caption.caption->apiText, QStringLiteral("Bonjour"));
    ASSERT_EQ(caption.caption->words.size(), 1);
    EXPECT_EQ(caption.caption->words[0].speaker, 0) << "speaker 0 is kept, not dropped";
    EXPECT_FALSE(caption.caption->words[0].confidence);
    EXPECT_EQ(caption.caption->renderGroups.size(), 1);
    EXPECT_TRUE(caption.caption->effects.isEmpty());

    // A transcript without words still gives a caption segment that keeps the transcript's text;
    // only its words and render groups are empty.
    const SegmentModel silent = CaptionGeneration::buildCaptionSegment({QStringLiteral("en"), 1, QStringLiteral("..."), {}}, clip,
                                                                       QStringLiteral("caption"), -0.8);
    EXPECT_TRUE(silent.caption->words.isEmpty());
    EXPECT_TRUE(silent.caption->renderGroups.isEmpty());
    EXPECT_EQ(silent.text, QStringLiteral("..."));
}

TEST(CaptionSegmentBuildTest, ErrorEqualityAndCaptionableTypes)
{
    // Each call makes a new exception object, and two exception pointers are equal only when they
    // share one object. Equality therefore has to look at the error inside: "x" equals "x" and
    // differs from "y".
    const auto failed = [](const QString &text) {
        return CaptionGenerationError::transcriptionFailed(std::make_exception_ptr(ElevenLabsError::transcriptionFailed(text)));
    };
    EXPECT_EQ(failed(QStringLiteral("x")), failed(QStringLiteral("x")));
    EXPECT_FALSE(failed(QStringLiteral("x")) == failed(QStringLiteral("y")));
    EXPECT_EQ(CaptionGenerationError::noAudioTrack(), CaptionGenerationError::noAudioTrack());
    EXPECT_FALSE(CaptionGenerationError::noAudioTrack() == CaptionGenerationError::assetNotFound());
    EXPECT_EQ(CaptionGenerationError::invalidSegmentType().description(),
              QStringLiteral("Invalid segment type for caption generation (only audio and video are supported)"));
    for (AssetModelType type : {AssetModelType::audio, AssetModelType::video})
        EXPECT_TRUE(CaptionGeneration::isCaptionableSegmentType(type));
    // Refused types include caption itself, so a caption cannot be captioned again.
    for (AssetModelType type : {AssetModelType::image, AssetModelType::text, AssetModelType::caption, AssetModelType::sticker})
        EXPECT_FALSE(CaptionGeneration::isCaptionableSegmentType(type));
}

} // namespace
} // namespace quorvel
