/*
 * Checks how FCPXMLProfileService turns an FCPXML document into a YAML preview draft with a
 * segment count and a list of warnings. One large document covers placement, lanes, transforms and
 * skipped elements, and its YAML is compared in full, so a change in spacing, ordering or number
 * format shows up here. Smaller tests cover the defaults of an empty document, the number and
 * track name helpers, and the choice of an asset's media file.
 */
#include "final-cut-agent/fcpxml/FCPXMLProfileService.h"

#include <gtest/gtest.h>

#include <limits>

using namespace quorvel;
using Service = FCPXMLProfileService;

// Nested items are placed by adding their offset to the parent's position: under the clip at 10 s,
// the title at 3/2s starts at 11.5 and the inner clip at 2s starts at 12. The parent's start of
// 100s does not enter these sums.
TEST(FCPXMLPreview, ClipsTitlesLanesAndTransforms)
{
    // The input mixes usable items with ones that must be skipped. The clip inside the transition
    // goes with it and yields neither a step nor a warning of its own. The asset sources cover
    // percent-decoding of a file URL and a relative path whose quotes and backslash need escaping
    // in YAML.
    const FCPXMLProfilePreviewResult result = Service::buildPreview(QStringLiteral(R"(<fcpxml version="1.14">
      <resources>
        <format id="f" width="1920" height="1080" frameDuration="1/25s"/>
        <asset id="r2" hasVideo="1" hasAudio="1" duration="20s"><media-rep src="file:///media/My%20Clip.mov"/></asset>
        <asset id="r10" hasVideo="1" hasAudio="1" duration="20s"><media-rep src="relative &quot;q&quot;\x.mov"/></asset>
        <asset id="r3" hasAudio="1"><media-rep src="file:///media/music.wav"/></asset>
        <asset id="nosrc" hasVideo="1"/>
      </resources>
      <library><event><project><sequence format="f"><spine>
        <asset-clip ref="r2" offset="10s" start="100s" duration="5s">
          <adjust-transform position="960 540" scale="50 50" rotation="15"/>
          <adjust-volume amount="-6dB"/>
          <title ref="e" lane="1" offset="3/2s" duration="2s"><text><text-style>Line one
two</text-style></text></title>
          <asset-clip ref="r10" offset="2s" duration="1s"/>
        </asset-clip>
        <audio ref="r3" lane="-2" offset="0s" duration="4s"/>
        <asset-clip ref="r2" offset="5/2s" duration="0s" start="7s"/>
        <transition offset="9s" duration="1s"><asset-clip ref="r2" duration="1s"/></transition>
        <mc-clip ref="m"/>
        <video ref="nosrc" offset="1s" duration="1s"/>
        <video ref="gone" offset="1s" duration="1s"/>
        <caption offset="20s" duration="1s"><text>Hi</text></caption>
      </spine></sequence></project></event></library></fcpxml>)"));
    // One audio, two video, one title and one caption step; skipped elements do not count.
    EXPECT_EQ(result.segmentCount, 5);
    // Assets are numbered by id compared as text, so r10 comes before r2, while tracks follow
    // z_index and steps follow start time. Position is divided by half the frame size with y
    // negated: 960 of 1920 gives 1, and 540 of 1080 gives -1. A scale of 50 becomes 0.5, and -6 dB
    // becomes 10^(-6/20), about 0.501.
    EXPECT_EQ(result.yaml, QStringLiteral(R"(draft:
  width: 1920
  height: 1080
  fps: 25

assets:
  asset_1: "relative \"q\"\\x.mov"
  asset_2: "/media/My Clip.mov"
  asset_3: "/media/music.wav"

tracks:
  - add_track:
      type: audio
      name: fcp_audio_lane_2
      z_index: -2
  - add_track:
      type: text
      name: fcp_primary
      z_index: 0
  - add_track:
      type: text
      name: fcp_lane_1
      z_index: 1

steps:
  - add_audio:
      resource: $assets.asset_3
      start: 0
      duration: 4
      track_name: fcp_audio_lane_2
  - add_video:
      resource: $assets.asset_2
      start: 10
      duration: 5
      track_name: fcp_primary
      transform_x: 1
      transform_y: -1
      scale_x: 0.5
      scale_y: 0.5
      rotation: 15
      volume: 0.501
  - add_text:
      text: "Line one\ntwo"
      start: 11.5
      duration: 2
      track_name: fcp_lane_1
  - add_video:
      resource: $assets.asset_1
      start: 12
      duration: 1
      track_name: fcp_primary
  - add_caption:
      text: "Hi"
      start: 20
      duration: 1
      track_name: fcp_primary
)"));
    // Warnings are expected in text order, not document order. The asset without a source causes
    // two: one when assets are listed and one for the clip using it. The clip whose ref matches no
    // asset gets the separate message about no resolvable resource.
    EXPECT_EQ(result.warnings,
              (QStringList{QStringLiteral("<asset-clip> at 2.5s has no positive duration and was skipped."),
                           QStringLiteral("<mc-clip> is skipped by the MVP preview adapter."),
                           QStringLiteral("<transition> is skipped by the MVP preview adapter."),
                           QStringLiteral("<video> at 1s has no resolvable resource and was skipped."),
                           QStringLiteral("Resource nosrc has no original-media src and was skipped in preview assets."),
                           QStringLiteral("Resource nosrc has no preview asset label and was skipped.")}));
}

// With no format to read, the draft falls back to 1920 by 1080 at 30 fps, and empty sections are
// written as {} or [] so that they keep their mapping or list type.
TEST(FCPXMLPreview, EmptyDocumentAndNumbers)
{
    EXPECT_EQ(Service::buildPreview(QStringLiteral("<fcpxml/>")).yaml,
              QStringLiteral("draft:\n  width: 1920\n  height: 1080\n  fps: 30\n\nassets:\n  {}\n\ntracks:\n  []\n\nsteps:\n  []\n"));
    // Numbers are rounded to three decimals and lose trailing zeros, so 2.0004 becomes 2 and
    // 0.0005 becomes 0.001. Infinity and NaN are written as 0.
    struct Case {
        double value;
        const char *text;
    } cases[] = {{1.0 / 3, "0.333"}, {2.0004, "2"}, {0.0004, "0"}, {-2, "-2"}, {2.25, "2.25"}, {1.5, "1.5"},
                 {0.0005, "0.001"}, {INFINITY, "0"}, {NAN, "0"}, {1e300, "1e+300"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Service::previewNumber(c.value), QLatin1String(c.text));
    }
    // The name uses the lane's magnitude. For the lowest qint64 that is one more than the type's
    // maximum, so plain negation in qint64 would overflow.
    EXPECT_EQ(Service::previewTrackName(std::numeric_limits<qint64>::min()), QStringLiteral("fcp_audio_lane_9223372036854775808"));
    try {
        Service::buildPreview(QStringLiteral("<fcpxml>"));
        ADD_FAILURE();
    } catch (const FCPXMLProfileError &error) {
        EXPECT_EQ(error.errorCase(), FCPXMLProfileError::Case::invalidXML);
    }
}

// Documents of version 1.8 and older name an asset's file on the asset itself; a media-rep, where
// there is one, still names it first.
TEST(FCPXMLPreview, AnAssetNamingItsOwnFileIsPreviewedFromIt)
{
    const FCPXMLProfilePreviewResult result = Service::buildPreview(QStringLiteral(R"(<fcpxml version="1.8"><resources>
        <format id="r1" frameDuration="1/30s"/>
        <asset id="old" name="Photo" src="file:///m/photo.PNG" hasVideo="1" duration="10s" format="r1"/>
        <asset id="both" src="file:///m/own.mov" hasVideo="1" duration="10s" format="r1"><media-rep src="file:///m/rep.mov"/></asset>
        </resources><sequence format="r1"><spine>
        <video ref="old" offset="0s" start="3600s" duration="5s"/><asset-clip ref="both" offset="5s" duration="5s"/>
        </spine></sequence></fcpxml>)"));
    // The label before the colon is left open; only the path matters, including its upper-case
    // extension.
    EXPECT_TRUE(result.yaml.contains(QStringLiteral(": \"/m/photo.PNG\""))) << result.yaml.toStdString();
    EXPECT_TRUE(result.yaml.contains(QStringLiteral("\"/m/rep.mov\""))) << result.yaml.toStdString();
    EXPECT_FALSE(result.yaml.contains(QStringLiteral("own.mov")));
    // An asset with its own src must not raise the warning about a missing original-media src.
    EXPECT_EQ(result.warnings, QStringList());
}
