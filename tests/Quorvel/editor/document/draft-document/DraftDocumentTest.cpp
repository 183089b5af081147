/*
 * Feeds short YAML drafts to DraftDocument::decode and pins either the resulting document or the
 * exact text of the error it throws. A broken overall shape fails the whole decode with a one-line
 * message, while a step whose body cannot be read stays in the list as an UnknownDraftStep with
 * its own error. Values that hold a tool command are split into words by
 * AssetInlineOperation::parse, which is tested both through a document and alone. The last test
 * covers the texts that turn a coding path and a decoding error into those messages.
 */
#include "Quorvel/editor/document/draft-document/DraftDocument.h"

#include "Quorvel/editor/document/draft-document/AssetInlineOperation.h"
#include "Quorvel/editor/document/draft-document/DraftDecodingDiagnostics.h"
#include "Quorvel/editor/document/draft-document/ExportValues.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// Returns the payload of the ExportError that decoding throws. If decoding succeeds, the test is
// marked as failed here and a null string goes back, so a comparison with an expected message
// fails too. An exception of another type is not caught and ends the test.
QString decodeFailure(const QByteArray &yaml)
{
    try {
        DraftDocument::decode(yaml);
    } catch (const ExportError &error) {
        EXPECT_EQ(error.kind(), ExportError::Kind::yamlDecodingFailed);
        return error.payload();
    }
    ADD_FAILURE() << "decoded: " << yaml.constData();
    return {};
}

// std::get throws when the step at this index holds another kind, so naming the wrong type fails
// the test. The reference points into the document, which must therefore outlive it; do not pass a
// temporary.
template <class Step>
const Step &stepAs(const DraftDocument &document, qsizetype index)
{
    return std::get<Step>(document.steps.at(index));
}

} // namespace

TEST(DraftDocumentTest, OnlyUnknownTopLevelKeysDecodeToAnEmptyDocument)
{
    // One unknown key holds a scalar and the other a list, so neither shape under an unread key
    // may cause an error or leave a trace in the document.
    const DraftDocument document = DraftDocument::decode("override_warnings: true\nnotes: [a, b]\n");
    EXPECT_EQ(document.settings, DraftSettings{});
    EXPECT_TRUE(document.assetDeclarations.isEmpty());
    EXPECT_TRUE(document.pipelineDeclarations.isEmpty());
    EXPECT_TRUE(document.tracks.isEmpty());
    EXPECT_TRUE(document.steps.isEmpty());
}

// The odd value sits between width and fps, and a step follows in another section. Reading all
// three shows that a bad frame_duration costs only itself and does not stop the decoding after it.
TEST(DraftDocumentTest, AFrameDurationThatIsNotTextLeavesTheRestOfTheDraftAsWritten)
{
    struct Case {
        const char *name;
        QByteArray frameDuration;
        // The expected frameDuration; std::nullopt means that the value was dropped without an
        // error.
        std::optional<QString> read;
    };
    const Case cases[] = {
        {"text", "1001/30000s", QStringLiteral("1001/30000s")},
        {"list", "[1, 2]", std::nullopt},
        {"mapping", "{num: 1001, den: 30000}", std::nullopt},
        {"null", "~", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const DraftDocument document = DraftDocument::decode(
            "draft:\n  width: 720\n  frame_duration: " + c.frameDuration + "\n  fps: 30\nsteps:\n  - add_text: {text: a}\n");
        EXPECT_EQ(document.settings.width, 720);
        EXPECT_EQ(document.settings.fps, 30);
        EXPECT_EQ(document.settings.frameDuration, c.read);
        EXPECT_EQ(document.steps.size(), 1);
    }
}

TEST(DraftDocumentTest, AssetSectionShapes)
{
    struct Case {
        const char *name;
        QByteArray yaml;
        QStringList names; // empty with a failure
        QString failure;
    };
    // A section may be one mapping or a list of mappings, where an empty item adds nothing. A list
    // of bare paths is accepted but declares no names. Mixing mappings and bare paths fits neither
    // list shape and fails, as does a scalar. The pipeline section follows the same rule, with its
    // own name in the message and in the path.
    const Case cases[] = {
        {"mapping", "assets:\n  intro: assets/intro.mp4\n  logo: assets/logo.png\n", {"intro", "logo"}, {}},
        {"list skipping an empty item", "assets:\n  - a: one.mp4\n  - {}\n  - c: three.mp4\n", {"a", "c"}, {}},
        {"plain paths", "assets:\n  - one.mp4\n  - two.mp4\n", {}, {}},
        {"number", "assets: 3\n", {}, "Type mismatch for Dictionary<String, String>: Expected assets mapping or list. (coding path: assets)"},
        {"mixed list", "assets:\n  - a: one.mp4\n  - two.mp4\n", {}, "Type mismatch for Dictionary<String, String>: Expected assets mapping or list. (coding path: assets)"},
        {"pipeline", "pipeline: 3\n", {}, "Type mismatch for Dictionary<String, String>: Expected pipeline mapping or list. (coding path: pipeline)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A row with a failure text expects decoding to throw, so its names are not looked at.
        if (!c.failure.isEmpty()) {
            EXPECT_EQ(decodeFailure(c.yaml), c.failure);
            continue;
        }
        QStringList names;
        for (const auto &declaration : DraftDocument::decode(c.yaml).assetDeclarations)
            names.append(declaration.name);
        // Sorting makes the comparison independent of declaration order, so the expected names in
        // the table must be in sorted order.
        names.sort();
        EXPECT_EQ(names, c.names);
    }
}

TEST(DraftDocumentTest, DeclarationsRecordInlineOperationsWithoutRunningThem)
{
    // The first value is double-quoted YAML, so it reaches the decoder with outer blanks and a
    // real line feed at its end. The name clip is declared twice on purpose, at index 0 and index
    // 4.
    const DraftDocument document = DraftDocument::decode(
        "assets:\n  - clip: \"  ffmpeg -i 'my clip.mov' out.mp4 \\n\"\n  - logo: MAGICK logo.png -resize 50% small.png\n"
        "  - plain: assets/a.mp4\n  - broken: ffmpeg -i 'open\n  - clip: second.mp4\n"
        "pipeline:\n  - voice: clean_voice assets/voice.wav\n");
    const auto &clip = document.assetDeclarations.at(0);
    // Blanks and the line feed around the value are gone, but the quotes inside it stay. They are
    // removed only in the split arguments below.
    EXPECT_EQ(clip.rawValue, "ffmpeg -i 'my clip.mov' out.mp4");
    ASSERT_TRUE(clip.inlineOperation);
    EXPECT_EQ(clip.inlineOperation->tool, AssetInlineOperationTool::ffmpeg);
    EXPECT_EQ(clip.inlineOperation->arguments, (QStringList{"-i", "my clip.mov", "out.mp4"}));
    EXPECT_EQ(clip.inlineOperation->rawCommand, clip.rawValue);
    // The tool name was written as MAGICK, so it is matched without regard to case.
    EXPECT_EQ(document.assetDeclarations.at(1).inlineOperation->tool, AssetInlineOperationTool::magick);
    EXPECT_FALSE(document.assetDeclarations.at(2).inlineOperation);
    // The quote in this value is never closed, so no operation is recorded, yet the declaration
    // itself is kept instead of failing the document.
    EXPECT_FALSE(document.assetDeclarations.at(3).inlineOperation);
    // Both declarations of clip remain in the list, but in the lookup by name the later one wins.
    // Names from the pipeline section do not enter this lookup.
    EXPECT_EQ(document.assetPathsByName().value("clip"), "second.mp4");
    EXPECT_FALSE(document.assetPathsByName().contains("voice"));
    EXPECT_EQ(document.pipelineDeclarations.at(0).inlineOperation->tool, AssetInlineOperationTool::cleanVoice);
}

// How a declaration value is split into a tool and its words, as a shell would split it.
TEST(DraftDocumentTest, InlineOperationWords)
{
    using Tool = AssetInlineOperationTool;
    // A row without a tool expects parse to return nothing, and its arguments are not compared.
    // The expected arguments leave out the tool word itself. Empty quoted words vanish, so the row
    // with two of them before -y keeps just -y. An unclosed quote, a trailing backslash, a value
    // without words and a tool that is not recognised all give no operation.
    const struct {
        const char *value;
        std::optional<Tool> tool;
        QStringList arguments;
    } cases[] = {
        {"ffmpeg -i \"my clip.mov\" out.mp4", Tool::ffmpeg, {"-i", "my clip.mov", "out.mp4"}},
        {"magick my\\ logo.png out.png", Tool::magick, {"my logo.png", "out.png"}},
        {"ffmpeg -i 'it\"s.mov' \"a'b.mov\"", Tool::ffmpeg, {"-i", "it\"s.mov", "a'b.mov"}},
        {"ffmpeg \"\" '' -y", Tool::ffmpeg, {"-y"}},
        {"ffmpeg -i a\rb.mov", Tool::ffmpeg, {"-i", "a\rb.mov"}},
        {"ffmpeg -i a.mov\tout.mp4", Tool::ffmpeg, {"-i", "a.mov", "out.mp4"}},
        // A Windows line ending is one character, neither a blank nor a line feed: it stays in its word.
        {"ffmpeg -i a.mov\r\nout.mp4", Tool::ffmpeg, {"-i", "a.mov\r\nout.mp4"}},
        {"ffmpeg -i a.mov\nout.mp4", Tool::ffmpeg, {"-i", "a.mov", "out.mp4"}},
        // A quote or a backslash carrying a combining mark is an ordinary character.
        {"ffmpeg -i \"\u0301a b", Tool::ffmpeg, {"-i", "\"\u0301a", "b"}},
        {"ffmpeg -i a\\\u0301 b", Tool::ffmpeg, {"-i", "a\\\u0301", "b"}},
        {"ffmpeg -i it's.mov", std::nullopt, {}},
        {"ffmpeg -i a.mov out\\", std::nullopt, {}},
        {"\"\"", std::nullopt, {}},
        {"ffprobe -i a.mov", std::nullopt, {}},
        {"   ", std::nullopt, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        const auto operation = AssetInlineOperation::parse(QString::fromUtf8(c.value));
        // This has to be an ASSERT: past it, a present operation guarantees a present c.tool, and
        // the code below dereferences both.
        ASSERT_EQ(operation.has_value(), c.tool.has_value());
        if (!operation)
            continue;
        EXPECT_EQ(operation->tool, *c.tool);
        EXPECT_EQ(operation->arguments, c.arguments);
    }
    const auto upper = AssetInlineOperation::parse(QStringLiteral("  FFMPEG -i x.mov out.mp4 \n"));
    ASSERT_TRUE(upper);
    EXPECT_EQ(upper->tool, Tool::ffmpeg);
    EXPECT_EQ(upper->arguments, (QStringList{"-i", "x.mov", "out.mp4"}));
    EXPECT_EQ(upper->rawCommand, "FFMPEG -i x.mov out.mp4") << "the trimmed text, its case kept";
}

TEST(DraftDocumentTest, TracksKeepAddTrackItemsAndFailWithoutType)
{
    // The second item has no add_track key and is skipped without an error, which leaves one
    // track.
    const DraftDocument document = DraftDocument::decode(
        "tracks:\n  - add_track: {type: video, name: main, z_index: 2}\n  - other: {type: audio}\n");
    ASSERT_EQ(document.tracks.size(), 1);
    EXPECT_EQ(document.tracks.at(0).type, "video");
    EXPECT_EQ(document.tracks.at(0).zIndex, 2.0);
    // Unlike an unreadable step, a track without its type fails the whole document. The path names
    // the position in the list, counted from zero.
    EXPECT_EQ(decodeFailure("tracks:\n  - add_track: {name: main}\n"),
              "Missing required key 'type' (coding path: tracks[0].add_track)");
}

TEST(DraftDocumentTest, StepsAreTriedInKindOrder)
{
    // Each of the six items yields one entry, readable or not, so indexes in the result match
    // positions in the YAML. The fifth item carries two commands at once, add_text and add_video.
    const DraftDocument document = DraftDocument::decode(
        "steps:\n"
        "  - add_video: {resource: $assets.intro, start: 0, end: 5}\n"
        "  - add_caption: {text: Hello}\n"
        "  - add_video: {}\n"
        "  - add_foo: {x: 1}\n"
        "  - add_text: {text: Hi}\n    add_video: {resource: a}\n"
        "  - add_video: {resource: a, layout_preset: Full}\n");
    // The size is asserted first because the lookups below use fixed indexes up to 5.
    ASSERT_EQ(document.steps.size(), 6);
    EXPECT_EQ(stepAs<AddVideoStep>(document, 0).end, 5.0);
    EXPECT_EQ(stepAs<AddCaptionStep>(document, 1).text, "Hello");
    EXPECT_EQ(stepAs<UnknownDraftStep>(document, 2), (UnknownDraftStep{"add_video", "Missing required key 'resource'"}));
    EXPECT_EQ(stepAs<UnknownDraftStep>(document, 3).command, "add_foo");
    // An unknown command still reports a missing 'resource', although nothing in add_foo asks for
    // one. The message comes from trying the item as a known kind, so it says little about the
    // command itself.
    EXPECT_EQ(stepAs<UnknownDraftStep>(document, 3).error, "Missing required key 'resource'");
    // An item with two commands is not read as either of them; it becomes an unknown step filed
    // under add_text.
    EXPECT_EQ(stepAs<UnknownDraftStep>(document, 4).command, "add_text");
    EXPECT_EQ(stepAs<UnknownDraftStep>(document, 5).error,
              "Cannot initialize VideoLayoutPreset from invalid String value Full");
    EXPECT_EQ(draftStepKey(document.steps.at(1)), "add_caption");
}

TEST(DraftDocumentTest, DocumentFailuresAreOneLine)
{
    struct Case {
        const char *name;
        QByteArray yaml;
        QString failure;
    };
    // Steps that are not mappings, or are empty ones, have no command to file them under, so they
    // fail the document instead of becoming unknown steps. The byte 0xFF never occurs in UTF-8. In
    // the YAML error, height is indented by one space, which matches neither level, and line and
    // column count from one. An error at the root has no path, so its message ends without the
    // coding path part.
    const Case cases[] = {
        {"plain text step", "steps:\n  - just text\n", "Unable to decode YAML step (coding path: steps[0])"},
        {"empty step", "steps:\n  - add_text: {text: a}\n  - {}\n", "Unable to decode YAML step (coding path: steps[1])"},
        {"fractional width", "draft: {width: 10.5}\n",
         "Type mismatch for Int: Expected to decode Int but found a number instead. (coding path: draft.width)"},
        {"not UTF-8", QByteArray("draft: {name: \"\xff\"}\n"), "YAML input is not UTF-8 encoded"},
        {"not YAML", "draft:\n  width: 1\n height: 2\n",
         "line 3, column 2 - did not find expected key - note (line 1, column 1): while parsing a block mapping"},
        {"root list", "- a\n", "Type mismatch for Dictionary<String, Any>: Expected to decode Dictionary<String, Any> but found a sequence instead."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeFailure(c.yaml), c.failure);
    }
}

TEST(DraftDocumentTest, QuotedNumbersReadAsNumbersButTextStaysAsWritten)
{
    // All three numbers are quoted and so are strings in YAML, yet fields of a numeric type accept
    // them. The quoted 3 inside the text value must survive untouched, which rules out stripping
    // quotes from the source before parsing.
    const DraftDocument document = DraftDocument::decode(
        "draft:\n  fps: '30'\n  width: \"1080\"\nsteps:\n  - add_text: {text: \"at: '3'\", start: '1.5'}\n");
    EXPECT_EQ(document.settings.fps, 30);
    EXPECT_EQ(document.settings.width, 1080);
    EXPECT_EQ(stepAs<AddTextStep>(document, 0).text, "at: '3'");
    EXPECT_EQ(stepAs<AddTextStep>(document, 0).start, 1.5);
}

TEST(DraftDocumentTest, AliasBombIsRefusedQuickly)
{
    // The list a holds ten scalars, and each of the eight lists b to i holds ten aliases of the
    // one before. Fully expanded, i would be 10 to the power of 9 scalars, from a source of only a
    // few hundred bytes.
    QByteArray bomb = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
    char previous = 'a';
    for (char name = 'b'; name <= 'i'; ++name) {
        bomb += QByteArray(1, name) + ": &" + QByteArray(1, name) + " [";
        for (int i = 0; i < 10; ++i)
            bomb += QByteArray(i ? ", *" : "*") + QByteArray(1, previous);
        bomb += "]\n";
        // An alias may only refer to an anchor that was defined earlier, so each list points back
        // to the one just written.
        previous = name;
    }
    bomb += "steps: *i\n";
    // Only part of the message is compared, so the limit itself can change without touching this
    // test.
    EXPECT_TRUE(decodeFailure(bomb).contains("expands to more than"));
}

TEST(DraftDecodingDiagnosticsTest, CodingPathTexts)
{
    using coding::CodingKey;
    // Keys are joined with dots, while an index goes in brackets directly after what precedes it,
    // without a dot. This is the form seen in the messages above, such as tracks[0].add_track.
    EXPECT_EQ(codingPathText({CodingKey::key("steps"), CodingKey::index(3), CodingKey::key("add_video"), CodingKey::key("start")}),
              "steps[3].add_video.start");
    EXPECT_EQ(codingPathText({CodingKey::index(1), CodingKey::index(2)}), "[1][2]");
    EXPECT_EQ(codingPathText({}), "");
    EXPECT_EQ(describeDraftDecodingError(coding::DecodingError::keyNotFound("", {CodingKey::key("steps")})),
              "Missing required key '<unknown key>' (coding path: steps)");
    EXPECT_EQ(describeDraftDecodingError(coding::DecodingError::dataCorrupted({}, {})), "Data corrupted");
}
