/*
 * Checks the functions that turn segments and export settings into ffmpeg text: numbers, zoom and
 * crop filters, escaping, transition names, layer order and the full argument list. Most results
 * are compared as exact strings. Several filters are also handed to a real ffmpeg, because a
 * string can match its expectation and still be refused by the filter parser, so these tests need
 * a working ffmpeg. The helpers build segments with just the fields that a test cares about.
 */
#include "Quorvel/editor/document/draft-document/FFmpegCommandAssembly.h"
#include "Quorvel/editor/document/draft-document/FFmpegExpressionBuilders.h"
#include "shared/process/FFmpegService.h"
#include "shared/timeline-model/SegmentModel.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

SegmentModel segment(AssetModelType type, double start, double duration, QString track = QStringLiteral("main"))
{
    SegmentModel fields;
    // Each call makes a new id, so two segments built from the same arguments still have different
    // ids.
    fields.id = QUuid::createUuid();
    fields.type = type;
    fields.trackName = std::move(track);
    fields.targetStart = start;
    fields.duration = duration;
    return SegmentModel::make(fields);
}

SegmentModel levelZoom(double from, double to, std::optional<double> zoomDuration, std::optional<ZoomVelocity> velocity = std::nullopt)
{
    // The segment lasts 10 seconds, which matters for zoom durations longer than that. The zoom
    // fields are assigned after SegmentModel::make has run, so they reach the filter builder
    // exactly as given.
    SegmentModel video = segment(AssetModelType::video, 0, 10);
    video.zoomLevelStart = from;
    video.zoomLevelEnd = to;
    video.zoomDuration = zoomDuration;
    video.zoomVelocity = velocity;
    return video;
}

// ffmpeg parses and runs the filter on a generated picture.
void expectFFmpegAccepts(const QString &filter)
{
    SCOPED_TRACE(filter.toStdString());
    // The source yields 25 frames a second by default, so 0.2 seconds hold five frames, enough for
    // the three requested. The null output discards the pictures; the check is only that run does
    // not throw.
    EXPECT_NO_THROW(FFmpegService::run({"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                        "color=c=red:s=64x64:d=0.2", "-vf", filter, "-frames:v", "3", "-f", "null", "-"}, {.timeout = 30}));
}

// ffmpeg evaluates the expression for every frame (crop takes time-dependent x offsets), with
// the commas escaped for the graph as the export engine embeds it.
void expectFFmpegEvaluates(const QString &expression)
{
    // The picture is 64 wide and the crop 8, so x may go from 0 to 56. The expression is scaled by
    // 56 and clamped to that range, so a value such as 1.5 gives 84, held at 56, and cannot fail
    // the crop by leaving the picture.
    expectFFmpegAccepts("crop=w=8:h=8:x=" + escapeFFmpegFilterValue("min(56,max(0,56*(" + expression + ")))") + ":y=0");
}

// The expressions between "(" and ")" that follow "iw*" or "ih*" in a zoom filter.
QStringList zoomTerms(const QString &filter)
{
    QStringList terms;
    // Starts at each "*(" and counts brackets until the opening one is closed, then takes the text
    // between them. From "iw*(1.0+(1.0)*clip(t/2.0,0,1))" it takes "1.0+(1.0)*clip(t/2.0,0,1)".
    for (qsizetype at = filter.indexOf("*("); at >= 0; at = filter.indexOf("*(", at + 1)) {
        int depth = 0;
        for (qsizetype end = at + 1; end < filter.size(); ++end) {
            depth += filter[end] == u'(' ? 1 : filter[end] == u')' ? -1 : 0;
            if (depth == 0) {
                terms.append(filter.mid(at + 2, end - at - 2));
                // Resuming after the closing bracket keeps a nested "*(", as in the easeInOut form
                // p*p*(3-2*p), from being listed as a term of its own.
                at = end;
                break;
            }
        }
    }
    return terms;
}

} // namespace

TEST(FFmpegBuildersTest, NumbersForExpressions)
{
    struct Case {
        double value;
        QString text;
    };
    // At most six decimals are kept and trailing zeros are dropped, but one decimal always stays,
    // so 2 becomes 2.0. Values too small for six decimals round to zero and keep their sign. Large
    // values are written out in full, without an exponent.
    for (const Case &c : {Case{0.5, "0.5"}, Case{2, "2.0"}, Case{1234.5678901, "1234.56789"}, Case{0.0000004, "0.0"},
                          Case{-0.0000004, "-0.0"}, Case{1e20, "100000000000000000000.0"}}) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(formatNumberForYAML(c.value), c.text);
    }
    EXPECT_EQ(hexString("A\xff"), (QStringList{"41", "FF"}));
}

TEST(FFmpegBuildersTest, ZoomFilters)
{
    EXPECT_EQ(ffmpegZoomCropFilter(segment(AssetModelType::video, 0, 10)), std::nullopt);
    // The factor is the start level plus the difference times the progress, which clip holds
    // between 0 and 1. From 1 to 2 over 2 seconds, it is 1.5 at t = 1 and stays at 2 from t = 2
    // on.
    EXPECT_EQ(ffmpegZoomCropFilter(levelZoom(1, 2, 2)), "scale=iw*(1.0+(1.0)*clip(t/2.0,0,1)):ih*(1.0+(1.0)*clip(t/2.0,0,1))");
    // A zoom of 30 seconds is cut to the segment's 10, which is why the divisor is 10.0.
    EXPECT_EQ(ffmpegZoomCropFilter(levelZoom(1, 2, 30)), "scale=iw*(1.0+(1.0)*clip(t/10.0,0,1)):ih*(1.0+(1.0)*clip(t/10.0,0,1))");
    // A level below 1 is raised to 1, so starting at 0.5 gives the same filter as starting at 1.
    EXPECT_EQ(ffmpegZoomCropFilter(levelZoom(0.5, 2, 2)), ffmpegZoomCropFilter(levelZoom(1, 2, 2)));
    EXPECT_EQ(zoomEasingExpression("p", ZoomVelocity::quadratic), "(p*p)");
    EXPECT_EQ(zoomEasingExpression("p", ZoomVelocity::easeInOut), "(p*p*(3-2*p))");

    // With a rectangle at the end only, the start is derived from level 4: a centred window of 1/4
    // = 0.25 of each side, offset by (1 - 0.25) / 2 = 0.375. It grows by 0.75 to the full picture
    // while the offset falls to 0. The scale that follows undoes the crop by dividing by the
    // window size, with 0.01 as the lower bound of the divisor.
    SegmentModel rect = levelZoom(4, 1, 2);
    rect.zoomRectEnd = SegmentCropRect{0, 0, 1, 1};
    EXPECT_EQ(ffmpegZoomCropFilter(rect),
              "crop=iw*(0.25+(0.75)*clip(t/2.0,0,1)):ih*(0.25+(0.75)*clip(t/2.0,0,1)):iw*(0.375+(-0.375)*clip(t/2.0,0,1))"
              ":ih*(0.375+(-0.375)*clip(t/2.0,0,1)),scale=iw*(1/max(0.25+(0.75)*clip(t/2.0,0,1),0.01))"
              ":ih*(1/max(0.25+(0.75)*clip(t/2.0,0,1),0.01))");
    SegmentModel full = segment(AssetModelType::video, 0, 10);
    // Going from the full picture to the full picture changes nothing, so no filter is produced.
    full.zoomRectStart = SegmentCropRect::full();
    full.zoomRectEnd = SegmentCropRect::full();
    EXPECT_EQ(ffmpegZoomCropFilter(full), std::nullopt);

    for (const QString &filter : {*ffmpegZoomCropFilter(levelZoom(1, 2, 2)), *ffmpegZoomCropFilter(rect),
                                  *ffmpegZoomCropFilter(levelZoom(1, 2, 2, ZoomVelocity::easeInOut))}) {
        const QStringList terms = zoomTerms(filter);
        // Without this check, a filter in which no term was found would pass the loop below
        // without testing anything.
        ASSERT_FALSE(terms.isEmpty()) << filter.toStdString();
        for (const QString &term : terms)
            expectFFmpegEvaluates(term);
    }
}

TEST(FFmpegBuildersTest, CropFiltersAndEscaping)
{
    SegmentModel video = segment(AssetModelType::video, 0, 5);
    // The rectangle holds left, top, right and bottom edges as fractions. Width is 0.9 - 0.1 = 0.8
    // and height 1.0 - 0.2 = 0.8, followed by the offsets 0.1 and 0.2.
    video.cropRect = SegmentCropRect{0.1, 0.2, 0.9, 1.0};
    EXPECT_EQ(ffmpegCropFilter(video), "crop=iw*0.8:ih*0.8:iw*0.1:ih*0.2");
    expectFFmpegAccepts(*ffmpegCropFilter(video));
    // Edges within 0.00005 of the full picture count as full, so no crop is made.
    video.cropRect = SegmentCropRect{0.00005, 0, 1, 0.99995};
    EXPECT_EQ(ffmpegCropFilter(video), std::nullopt);
    // The right edge lies left of the left edge; the width of -0.2 is held at 0 instead of going
    // negative.
    video.cropRect = SegmentCropRect{0.6, 0, 0.4, 1};
    EXPECT_TRUE(ffmpegCropFilter(video)->startsWith("crop=iw*0.0:"));

    EXPECT_EQ(escapeFFmpegFilterValue("between(t,1.0,3.5)"), "between(t\\,1.0\\,3.5)");
    // A real line break, here CR LF, and the two characters backslash and n both come out as two
    // backslashes followed by n.
    EXPECT_EQ(escapeFFmpegFilterValue("a\r\nb\\nc"), "a\\\\nb\\\\nc");
    EXPECT_EQ(escapeFFmpegFilterValue("it's [x];y:z"), "it\\'s \\[x\\]\\;y\\:z");
    expectFFmpegAccepts("drawbox=x=0:y=0:w=8:h=8:color=blue:enable=" + escapeFFmpegFilterValue("between(t,0.0,0.1)"));
}

TEST(FFmpegBuildersTest, TransitionNames)
{
    EXPECT_EQ(exportTransitionAliases().size(), 18);
    EXPECT_EQ(canonicalTransitionName("Fade"), "Black_Fade");
    EXPECT_EQ(canonicalTransitionName("Pull In"), "Pull_in");
    EXPECT_EQ(canonicalTransitionName("Crossfade"), "Crossfade");
    // The three steps depend on each other: the alias lookup gives a canonical name, normalizing
    // evens out the spelling, and the last call maps it to an xfade name. Spaces, hyphens and
    // joined words must all end at the same transition.
    for (const char *name : {"Pull In", "pull-in", "pullin"})
        EXPECT_EQ(xfadeTransitionName(normalizedTransitionName(canonicalTransitionName(name))), "zoomin") << name;
    EXPECT_EQ(xfadeTransitionName(QStringLiteral("Pull_out")), "circleclose");
    for (const char *name : {"Black_Fade", "fade_black", "Fade", "Dissolve"})
        EXPECT_EQ(xfadeTransitionName(normalizedTransitionName(canonicalTransitionName(name))), "fade") << name;
    EXPECT_EQ(xfadeTransitionName(QStringLiteral("wipe_left")), "fade");
    // No transition name at all also gives fade, so callers need not handle that case themselves.
    EXPECT_EQ(xfadeTransitionName(std::nullopt), "fade");
}

TEST(FFmpegBuildersTest, CompositionOrder)
{
    const SegmentModel video = segment(AssetModelType::video, 5, 2);
    const SegmentModel text = segment(AssetModelType::text, 0, 9, "text_main");
    const SegmentModel audio = segment(AssetModelType::audio, 1, 1, "audio_main");
    auto [ordered, end] = compositionOrder({text, video, audio}, {});
    // The kind of segment outranks the start time: the text starts first, at 0, but comes last.
    // The end is the latest segment end, max(5 + 2, 0 + 9, 1 + 1) = 9.
    EXPECT_EQ(ordered, (QList<SegmentModel>{audio, video, text}));
    EXPECT_EQ(end, 9);

    const SegmentModel late = segment(AssetModelType::image, 3, 1, "a");
    const SegmentModel early = segment(AssetModelType::image, 1, 1, "b");
    const SegmentModel tie = segment(AssetModelType::image, 1, 1, "b ");
    const QHash<QString, double> layers = {{"image::a", 1.0}, {"image::b", 1.0000005}, {"image::b", 1.0000005}};
    std::tie(ordered, end) = compositionOrder({late, early, tie}, layers);
    // Layers 1.0 and 1.0000005 count as equal, so start time decides and the segments at 1 come
    // before the one at 3, although early has the slightly higher layer.
    EXPECT_EQ(ordered, (QList<SegmentModel>{early, tie, late}));
    // Layer keys are matched exactly. The trailing blank makes this a different key, so the 5 is
    // not found and an image falls back to 1.
    EXPECT_EQ(compositionLayerPriority(tie, "image::b ", {{"image::b", 5}}), 1);
    EXPECT_EQ(compositionOrder({}, {}).second, 0);
    // A negative duration counts as zero, so the second segment ends where it starts, at 2.
    EXPECT_EQ(segmentEndTimes({video, segment(AssetModelType::video, 2, -1)}), (QList<double>{7, 2}));
}

TEST(FFmpegBuildersTest, CommandLines)
{
    VideoExportConfig config;
    config.outputPath = QUrl::fromLocalFile("/tmp/out.mp4");
    // A positional input gets its -i from the builder, while an argument list is inserted as it
    // stands and must bring its own.
    const QList<FFmpegInput> inputs = {FFmpegInput::positional("a.mp4"), FFmpegInput::argumentList({"-loop", "1", "-i", "b.png"})};
    EXPECT_EQ(buildFFmpegArguments(inputs, "[0:v]null[final_video]", "", config),
              (QStringList{"ffmpeg", "-y", "-hide_banner", "-loglevel", "info", "-i", "a.mp4", "-loop", "1", "-i", "b.png",
                           "-filter_complex", "[0:v]null[final_video]", "-map", "[final_video]", "-c:v", "libx264", "-preset",
                           "medium", "-b:v", "16000k", "-r", "30", "-pix_fmt", "yuv420p", "-colorspace", "bt709",
                           "-color_primaries", "bt709", "-color_trc", "bt709", "-color_range", "tv", "-an", "/tmp/out.mp4"}));
    // Without a bit rate the quality setting encodes.
    config.videoBitrate.clear();
    const QStringList byQuality = buildFFmpegArguments(inputs, "v", "", config);
    EXPECT_EQ(byQuality.mid(byQuality.indexOf("-preset"), 5), (QStringList{"-preset", "medium", "-crf", "23", "-r"}));
    config.videoBitrate = "16000k";
    config.videoCodec = "h264_videotoolbox";
    config.outputArgument = "pipe:1";
    // Hardware encoding takes neither -preset nor -crf, and the two graphs are joined into a
    // single -filter_complex value.
    const QStringList withAudio = buildFFmpegArguments({}, "v", "a", config);
    EXPECT_FALSE(withAudio.contains("-preset"));
    EXPECT_FALSE(withAudio.contains("-crf"));
    EXPECT_EQ(withAudio.mid(withAudio.indexOf("-filter_complex"), 2), (QStringList{"-filter_complex", "v; a"}));
    EXPECT_EQ(withAudio.last(), "pipe:1");
    // The slice starts one word before the label, at its -map, and runs to the end of the command.
    // The outputArgument stands there in place of the file path.
    EXPECT_EQ(withAudio.mid(withAudio.indexOf("[final_audio]") - 1, 11),
              (QStringList{"-map", "[final_audio]", "-c:a", "aac", "-b:a", "96k", "-ac", "2", "-ar", "44100", "pipe:1"}));
    EXPECT_EQ(joinFilterGraphs("", "a"), "a");
    EXPECT_EQ(standardizedFileURL(QStringLiteral("/tmp/x/../y/./z.mp4")), QUrl::fromLocalFile("/tmp/y/z.mp4"));
    EXPECT_EQ(standardizedFileURL(std::nullopt), std::nullopt);
    EXPECT_TRUE(stickerImageExtensions().contains("webp"));
    EXPECT_TRUE(stickerVideoExtensions().contains("mov"));
}
