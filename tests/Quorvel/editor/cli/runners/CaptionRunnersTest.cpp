/*
 * Calls the speech-to-text and caption generation command lines as functions against a fake
 * backend, and judges them by exit status and by what they add to the shared log. A table row
 * holds the arguments and the expected messages; check runs it and returns the added text, which
 * the success tests search further. The signed-in user lives in a snapshot file that outlasts a
 * fixture object, so signIn must come before the run that needs it, and TearDown deletes the file.
 * The tests on arguments skip signIn and expect the backend to receive no request.
 */
#include "Quorvel/editor/cli/runners/CaptionGenerationCLI.h"
#include "Quorvel/editor/cli/runners/ElevenLabsScribeCLI.h"

#include "platform/foundation/UuidText.h"
#include "shared/config/SharedQuorvelAuthSnapshot.h"
#include "shared/config/SharedQuorvelAuthStorage.h"
#include "tests/Quorvel/editor/services/captions/CaptionsTestSupport.h"
#include "tests/testkit/LoggedText.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using testing::FakeMediaBackend;

// One run and its expected outcome. The first argument stands for the program name, as in argv, so
// a row with "stt" alone is a run without arguments.
struct RunnerRow {
    const char *name;
    QStringList arguments;
    int status;
    QStringList lines; // messages the run must write, in this order
};

class CaptionRunnersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        backend.setResponder([](const FakeMediaBackend::Request &, int) { return FakeMediaBackend::json(200, testing::scriptedTranscript()); });
        tone = testing::makeToneFile(folder.filePath(QStringLiteral("tone.wav")), 3);
    }
    // The session a test signed in ends with it: the next test starts with nobody signed in.
    void TearDown() override { QFile::remove(SharedQuorvelAuthStorage::snapshotPath()); }
    // Signs a user in the way the application shares its session with other processes.
    static void signIn(const QString &userId)
    {
        SharedQuorvelAuthSnapshot snapshot;
        snapshot.userId = userId;
        snapshot.email = QStringLiteral("editor@example.com");
        snapshot.accessToken = QStringLiteral("access");
        snapshot.refreshToken = QStringLiteral("refresh");
        SharedQuorvelAuthStorage::writePrivateFile(snapshot.encoded(), SharedQuorvelAuthStorage::snapshotPath());
    }
    // Runs one row and gives what it added to the log.
    template <class Runner>
    QString check(const RunnerRow &row, Runner runner)
    {
        SCOPED_TRACE(row.name);
        // The log keeps growing from run to run, so this run's text starts at the length measured
        // here; otherwise a message from an earlier row could satisfy this one.
        const qsizetype before = quorvel::testing::loggedText().size();
        // EXPECT rather than ASSERT: after a wrong status the messages are still compared, and
        // ASSERT would not compile in a function that returns a value.
        EXPECT_EQ(runner(row.arguments), row.status);
        const QString added = quorvel::testing::loggedText().mid(before);
        qsizetype at = 0;
        for (const QString &line : row.lines) {
            const qsizetype found = added.indexOf(line, at);
            EXPECT_GE(found, 0) << "missing or out of order: " << line.toStdString() << "\n" << added.toStdString();
            // The next search starts behind this hit, so two equal lines need two messages. After
            // a miss the position stays, and the following lines are still looked for from the
            // last hit.
            at = found < 0 ? at : found + line.size();
        }
        return added;
    }
    int scribe(const QStringList &arguments) { return runElevenLabsScribeCLI(arguments, QUrl(backend.baseURL())); }
    int captions(const QStringList &arguments) { return runCaptionGenerationCLI(arguments, QUrl(backend.baseURL())); }

    FakeMediaBackend backend;
    testing::ScratchDir folder;
    QString tone;
};

TEST_F(CaptionRunnersTest, SpeechToTextArguments)
{
    const QString missing = folder.filePath(QStringLiteral("missing.wav"));
    // Help is honoured even though an unknown option stands before it. A single hyphen does not
    // make an option of -x, which is looked up as a file, while --bogus is refused. In the last
    // row tone replaces missing as the path, so the run gets past the file check and stops at the
    // absent user ID.
    const RunnerRow rows[] = {
        {"only the program", {"stt"}, 1, {"Usage: ElevenLabsScribeCLI <audio_file_path> [--json]", "Options:",
                                          "  --json         Output results as JSON instead of human-readable format",
                                          "  -h, --help    Show this help message and exit"}},
        {"help wins over an unknown option", {"stt", "--bogus", "-h"}, 0, {"Usage: ElevenLabsScribeCLI"}},
        {"an unknown option", {"stt", "--bogus"}, 1, {"Unknown option: --bogus"}},
        {"one hyphen is a path", {"stt", "-x"}, 1, {"Error: Audio file not found: -x"}},
        {"no path", {"stt", "--json"}, 1, {"Error: Audio file path is required", "Usage: elevenlabs_scribe <audio_file_path> [--json]"}},
        {"the later path counts; nobody signed in", {"stt", missing, tone}, 1,
         {"Transcribing audio file: " + tone, "Error: Transcription failed", "  Missing user ID. Sign in and try again."}},
    };
    for (const RunnerRow &row : rows)
        check(row, [this](const QStringList &arguments) { return scribe(arguments); });
    // Even the row with an existing tone file sends nothing, because the user ID is required
    // before the upload.
    EXPECT_TRUE(backend.requests().isEmpty());
}

TEST_F(CaptionRunnersTest, SpeechToTextForTheSignedInUser)
{
    signIn(QStringLiteral("user-9"));
    const QString json = check({"JSON", {"stt", tone, "--json"}, 0, {"Transcribing audio file: "}},
                               [this](const QStringList &arguments) { return scribe(arguments); });
    const qsizetype language = json.indexOf(QStringLiteral("\"language_code\" : \"en\""));
    // indexOf gives -1 for absent text, and -1 would pass the less-than check that follows, so
    // presence is established first.
    EXPECT_GE(language, 0) << json.toStdString();
    EXPECT_LT(language, json.indexOf(QStringLiteral("\"language_probability\"")));
    EXPECT_LT(json.indexOf(QStringLiteral("\"end\" : 0.5")), json.indexOf(QStringLiteral("\"speaker\" : 1")));
    EXPECT_EQ(backend.requests().last().header(QStringLiteral("X-User-Id")), QStringLiteral("user-9"));

    // The headings are expected with a backslash and an n, not a line break, as the log holds them
    // in that escaped form. The end of 0.5 in the JSON appears here as 0.500, with three decimals.
    check({"readable lines", {"stt", tone}, 0,
           {"\\nTranscription Results:", "Language: en (probability: 0.91)", "\\nFull Text:", "Hi there", "\\nWord-level Timestamps:",
            "[0.200 - 0.500] Speaker 1: Hi", "[0.600 - 1.100] Speaker 0: there"}},
          [this](const QStringList &arguments) { return scribe(arguments); });
}

TEST_F(CaptionRunnersTest, CaptionGenerationArguments)
{
    const QString missing = folder.filePath(QStringLiteral("missing.wav"));
    // The program and four positions are the minimum: "cg", tone, "audio", "0" makes four words
    // and yields the usage text, while the row starting with --speed has five and takes --speed as
    // the path. Options are read before the file is looked up, so a missing file with a trailing
    // --source-end reports the option. A number must fill its whole text: " 1.5" and "1.5x" are
    // refused, but speeds of 0 and -1 pass the parser and the run ends later, at the absent user
    // ID.
    const RunnerRow rows[] = {
        {"too few arguments", {"cg", tone, "audio", "0"}, 1,
         {"[CaptionGenerationCLI] Starting CLI (main thread: true)", "[CaptionGenerationCLI] Raw arguments: [\"cg\", ",
          "Usage: caption_generation <audio_file_path> <segment_type> <target_start> <duration> [options]",
          "  --segment-id <uuid>        UUID for the source segment (default: auto-generated)"}},
        {"an option in first place is the path", {"cg", "--speed", "audio", "1", "2"}, 1, {"Error: Audio file not found: --speed"}},
        {"a trailing option without its value", {"cg", missing, "audio", "1", "2", "--source-end"}, 1,
         {"Error: --source-end requires a value"}},
        {"a value with a leading blank", {"cg", tone, "audio", "1", "2", "--speed", " 1.5"}, 1, {"Error: Invalid value for --speed"}},
        {"a value with a unit", {"cg", tone, "audio", "1", "2", "--speed", "1.5x"}, 1, {"Error: Invalid value for --speed"}},
        {"a speed of 0 is taken as given", {"cg", tone, "audio", "1", "2", "--speed", "0"}, 1,
         {"Error: Caption generation failed", "  Transcription failed: A user ID is required"}},
        {"a negative speed is taken as given", {"cg", tone, "audio", "1", "2", "--speed", "-1"}, 1,
         {"Error: Caption generation failed", "  Transcription failed: A user ID is required"}},
        {"no UUID", {"cg", tone, "audio", "1", "2", "--segment-id", "nope"}, 1, {"Error: Invalid UUID format for --segment-id"}},
        {"an unknown option", {"cg", tone, "audio", "1", "2", "--verbose"}, 1, {"Unknown option: --verbose"}},
        {"a type in capitals", {"cg", tone, "Audio", "1", "2"}, 1, {"Error: segment_type must be 'audio' or 'video', got: Audio"}},
        {"a start that is no number", {"cg", tone, "audio", "soon", "2"}, 1, {"Error: Invalid value for target_start: soon"}},
        // The generation fails before it returns, so its completion has run when the wait begins.
        {"nobody signed in", {"cg", tone, "audio", "5", "10"}, 1,
         {"[CaptionGenerationCLI] Invoking generateCaptionSegment (main thread: true)",
          "[CaptionGeneration.generateCaptionSegment] Transcription failure (main thread: true)",
          "[CaptionGeneration.generateCaptionSegment] Delivering failure (main thread inside delivery: true)",
          "[CaptionGenerationCLI] Completion closure invoked (main thread: true)", "Error: Caption generation failed",
          "  Transcription failed: A user ID is required to generate captions. Please sign in and try again.",
          "[CaptionGenerationCLI] Signaling semaphore (main thread: true)",
          "[CaptionGenerationCLI] Waiting on semaphore (main thread: true)",
          "[CaptionGenerationCLI] Semaphore wait finished (main thread: true)"}},
    };
    for (const RunnerRow &row : rows)
        check(row, [this](const QStringList &arguments) { return captions(arguments); });
    EXPECT_TRUE(backend.requests().isEmpty());
}

TEST_F(CaptionRunnersTest, CaptionGenerationPrintsTheCaptionClip)
{
    signIn(QStringLiteral("user-9"));
    const QUuid id = QUuid::createUuid();
    // Here the wait begins before the completion runs, the reverse of the failing case, because
    // the backend's reply comes later; the wait must still let that completion run on the main
    // thread. The segment ID goes in as lower case and has to come out exactly as uuidText writes
    // it, since the search respects case.
    const QString json = check({"an extract of a trimmed clip",
                                {"cg", tone, "audio", "5", "1", "--source-start", "2", "--segment-id", uuidText(id).toLower()},
                                0,
                                {"[CaptionGenerationCLI] Waiting on semaphore (main thread: true)",
                                 "[CaptionGenerationCLI] Completion closure invoked (main thread: true)",
                                 "Caption Segment Generated (JSON):", "\"anchoredToSegmentID\" : \"" + uuidText(id) + "\"",
                                 "[CaptionGenerationCLI] Signaling semaphore (main thread: true)",
                                 "[CaptionGenerationCLI] Semaphore wait finished (main thread: true)"}},
                               [this](const QStringList &arguments) { return captions(arguments); });
    EXPECT_TRUE(json.contains(QStringLiteral("\"trackName\" : \"caption\"")));
    EXPECT_TRUE(json.contains(QStringLiteral("[CaptionGeneration.extractAudioAndTranscribe] Transcription success")));
    EXPECT_TRUE(backend.requests().last().body.contains("filename=\"")) << "the extract went up";
}

} // namespace
} // namespace quorvel
