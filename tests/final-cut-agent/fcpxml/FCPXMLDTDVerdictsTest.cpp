// Small documents with the verdict the published FCPXML format gives them, per version: our DTDs
// must agree, both run alone through xmllint and inside the agent's validation.
#include "final-cut-agent/fcpxml/FCPXMLProfileService.h"

#include "platform/process/ChildProcess.h"
#include "tests/final-cut-agent/fcpxml/OwnDTDs.h"
#include "tests/testkit/TestEnvironment.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace quorvel;
using quorvel::testing::ScratchDir;

namespace {

// What every case may refer to: a format, a clip's asset, a title and two effects.
const char *standardResources = R"xml(
    <format id="r1" name="FFVideoFormat1080p30" frameDuration="100/3000s" width="1920" height="1080" colorSpace="1-1-1 (Rec. 709)"/>
    <asset id="r2" name="Interview" uid="8C4B0B2E9E8F4A1D" start="0s" duration="60s" hasVideo="1" format="r1" hasAudio="1" videoSources="1" audioSources="1" audioChannels="2" audioRate="48000">
      <media-rep kind="original-media" sig="8C4B0B2E9E8F4A1D" src="file:///Volumes/Media/Interview.mov"/>
      <metadata><md key="com.apple.proapps.studio.reel" value="A001"/></metadata>
    </asset>
    <effect id="r3" name="Basic Title" uid=".../Titles.localized/Bumper:Opener.localized/Basic Title.localized/Basic Title.moti"/>
    <effect id="r7" name="Cross Dissolve" uid="FxPlug:4731E73A-8DAC-4113-9A30-AE85B1761265"/>
    <effect id="r8" name="Audio Crossfade" uid="FFAudioTransition"/>)xml";

// Resources for the cases that use a multicam clip. The first angle has no name, only its angleID.
// Both angles have the same length, and the first plays r2, so this text works only together with
// the standard resources.
const char *multicamResource = R"(
    <media id="r4" name="Stage">
      <multicam format="r1" tcStart="0s" tcFormat="NDF">
        <mc-angle angleID="a1"><asset-clip ref="r2" offset="0s" duration="60s"/></mc-angle>
        <mc-angle name="Wide" angleID="a2"><gap offset="0s" duration="60s"/></mc-angle>
      </multicam>
    </media>)";

// One small document with its verdict across the versions. validFrom and validUntil are both
// inclusive; a null validFrom means refused everywhere, and a null validUntil means no upper end.
// validUntil stands last with a default, so a row may leave it out. The offender may be null only
// in a row that none of the tested versions refuses.
struct Case {
    const char *name;
    // The first version that accepts the document; none when no version does.
    const char *validFrom;
    // The element the validation must name, with its line, when the version refuses the document.
    const char *offender;
    // Added inside the resources element, after the standard ones; an empty string adds nothing.
    // The ids r1, r2, r3, r7 and r8 are already taken there, and an id used twice would make the
    // document invalid for a reason the case does not mean to test.
    const char *resources;
    // Where the text goes: into the document after the resources, or into a project's spine.
    enum Place { document, spine } place;
    // For a spine this is the content of the storyline alone, as the library, event, project and
    // sequence around it are supplied. For a document it must bring its own library, event or
    // project, or any other element allowed after the resources.
    const char *text;
    // The last version that accepts the document; none when every later one does.
    const char *validUntil = nullptr;
};

// Three groups: documents valid in each tested version, features refused before the version that
// brought them, and mistakes. Two rows among the mistakes, the assets without a media-rep, are
// valid in 1.8 and 1.9 and refused from 1.10 on. A refused row should hold a single fault, so that
// its offender is the reason for the refusal. The offender is the element the tool complains
// about, which for a wrong child is the parent: a caption placed directly in a spine names the
// spine.
const Case cases[] = {
    // What editors export.
    {"library export", "1.8", nullptr, "", Case::document, R"(
  <library location="file:///Users/editor/Movies/Cut.fcpbundle/" colorProcessing="standard">
    <event name="Day 1" uid="5D1B8E0C">
      <asset-clip ref="r2" name="Interview" duration="60s" format="r1" tcFormat="NDF" audioRole="dialogue"/>
      <project name="Rough Cut" uid="A76E4F12" modDate="2024-05-01 10:00:00 +0200">
        <sequence format="r1" duration="10s" tcStart="0s" tcFormat="NDF" audioLayout="stereo" audioRate="48k">
          <spine>
            <asset-clip ref="r2" offset="0s" name="Interview" start="5s" duration="9s" format="r1" tcFormat="NDF" audioRole="dialogue">
              <adjust-crop mode="trim"><trim-rect left="2"/></adjust-crop>
              <adjust-transform position="10 0" scale="1.2 1.2"/>
              <adjust-volume amount="-6dB"/>
              <title ref="r3" lane="1" offset="7s" name="Lower third" start="3600s" duration="3s">
                <param name="Position" key="9999/999166631/999166633/1/100/101" value="0 -400"/>
                <text><text-style ref="ts1">Ada Lovelace</text-style></text>
                <text-style-def id="ts1"><text-style font="Helvetica" fontSize="63" fontColor="1 1 1 1" bold="1"/></text-style-def>
              </title>
              <marker start="8s" duration="100/3000s" value="Check audio" completed="0"/>
              <chapter-marker start="5s" duration="100/3000s" value="Opening" posterOffset="0s"/>
              <rating name="Good" start="5s" duration="4s" value="favorite"/>
              <keyword start="5s" duration="9s" value="interview"/>
              <filter-audio ref="r8" name="Audio Crossfade"><param name="Amount" value="1"/></filter-audio>
            </asset-clip>
            <transition name="Cross Dissolve" offset="13s" duration="1s">
              <filter-video ref="r7" name="Cross Dissolve"/>
              <filter-audio ref="r8" name="Audio Crossfade"/>
            </transition>
            <gap name="Gap" offset="14s" start="3600s" duration="1s"/>
          </spine>
        </sequence>
      </project>
      <keyword-collection name="interview"/>
      <collection-folder name="Selects"><keyword-collection name="b-roll"/></collection-folder>
    </event>
    <smart-collection name="Projects" match="all"><match-clip rule="is" type="project"/></smart-collection>
    <smart-collection name="All Video" match="any">
      <match-media rule="is" type="videoOnly"/>
      <match-media rule="is" type="videoWithAudio"/>
    </smart-collection>
    <smart-collection name="Favorites" match="all"><match-ratings value="favorites"/></smart-collection>
  </library>)"},
    {"events at the top", "1.8", nullptr, "", Case::document, R"(
  <event name="Day 2">
    <asset-clip ref="r2" name="Interview" duration="60s"/>
  </event>
  <event name="Day 3"/>)"},
    {"a project at the top", "1.8", nullptr, "", Case::document, R"(
  <project name="Loose">
    <sequence format="r1"><spine><gap offset="0s" duration="5s"/></spine></sequence>
  </project>)"},
    {"smart collections with every kind of rule", "1.8", nullptr, "", Case::document, R"(
  <library>
    <smart-collection name="Dialogue" match="all">
      <match-text rule="includes" value="good" scope="notes"/>
      <match-roles rule="includesAny"><role name="dialogue"/><role name="dialogue.dialogue-1"/></match-roles>
      <match-property key="scene" rule="is" value="12"/>
      <match-property enabled="0" key="reel" rule="isSet"/>
      <match-keywords rule="includesAll"><keyword-name value="interview"/></match-keywords>
      <match-shot><shot-type value="closeUp"/></match-shot>
      <match-stabilization rule="doesNotIncludeAny"><stabilization-type value="excessiveShake"/></match-stabilization>
      <match-time type="contentCreated" rule="isAfter" value="2024-01-01 00:00:00 +0000"/>
      <match-timeRange type="dateImported" rule="isInLast" value="2" units="week"/>
      <match-usage rule="unused"/>
      <match-representation type="proxy" rule="isMissing"/>
      <match-markers type="allTodo"/>
    </smart-collection>
  </library>)"},
    {"multicam with a nameless angle", "1.8", nullptr, multicamResource, Case::spine, R"(
            <mc-clip ref="r4" offset="0s" name="Stage" duration="10s" audioStart="1s" audioDuration="8s">
              <mc-source angleID="a1" srcEnable="audio"/>
              <mc-source angleID="a2" srcEnable="video"><adjust-stabilization enabled="0" type="smoothCam"/></mc-source>
            </mc-clip>)"},
    {"compound clip with audio roles", "1.8", nullptr, R"(
    <media id="r5" name="Compound">
      <sequence format="r1" duration="5s"><spine><asset-clip ref="r2" offset="0s" duration="5s"/></spine></sequence>
    </media>)", Case::spine, R"(
            <ref-clip ref="r5" offset="0s" name="Compound" duration="5s" audioStart="0s" audioDuration="5s" useAudioSubroles="1">
              <audio-role-source role="dialogue" start="0s" duration="5s" active="0"><adjust-volume amount="-3dB"/></audio-role-source>
            </ref-clip>)"},
    {"locator with bookmark and tracking", "1.8", nullptr, R"(
    <locator id="r6" url="file:///Volumes/Media/Interview.fcpxmld/tracking.data"><bookmark>Ym9va21hcms=</bookmark></locator>)",
     Case::spine, R"(
            <asset-clip ref="r2" offset="0s" duration="10s">
              <object-tracker><tracking-shape id="t1" name="Face" analysisMethod="machineLearning" dataLocator="r6"/></object-tracker>
              <adjust-transform tracking="t1"/>
              <adjust-cinematic dataLocator="r6" aperture="2.8"/>
            </asset-clip>)"},
    {"captions in a clip", "1.8", nullptr, "", Case::spine, R"(
            <clip name="Captioned" offset="0s" duration="10s" format="r1" tcFormat="NDF">
              <video ref="r2" offset="0s" duration="10s"/>
              <caption lane="1" offset="1s" name="Hello" duration="2s" role="iTT?captionFormat=ITT.en">
                <text placement="bottom"><text-style ref="ts2">Hello</text-style></text>
                <text-style-def id="ts2"><text-style font=".AppleSystemUIFont" fontSize="13" fontColor="1 1 1 1" backgroundColor="0 0 0 1"/></text-style-def>
              </caption>
            </clip>)"},
    {"synchronized clip and audition", "1.8", nullptr, "", Case::spine, R"(
            <sync-clip offset="0s" name="Synced" duration="5s" format="r1">
              <spine><asset-clip ref="r2" offset="0s" duration="5s"/></spine>
              <sync-source sourceID="storyline"><audio-role-source role="dialogue"/></sync-source>
            </sync-clip>
            <audition offset="5s">
              <asset-clip ref="r2" offset="5s" duration="5s"/>
              <asset-clip ref="r2" offset="5s" start="10s" duration="5s"/>
            </audition>)"},
    {"reserved text and a spelled-out hasVideo", "1.8", nullptr, R"(
    <asset id="r9" name="Still" hasVideo="true" hasAudio="false"><media-rep src="file:///Volumes/Media/Still.png"/></asset>)",
     Case::spine, R"(
            <video ref="r9" offset="0s" start="3600s" duration="5s"><reserved>opaque data</reserved></video>)"},

    // What later versions add, which earlier ones refuse.
    {"live drawing", "1.11", "live-drawing", "", Case::spine, R"(
            <asset-clip ref="r2" offset="0s" duration="10s">
              <live-drawing lane="1" offset="0s" duration="2s" role="video"/>
            </asset-clip>)"},
    {"colour conform", "1.11", "adjust-colorConform", "", Case::spine, R"(
            <asset-clip ref="r2" offset="0s" duration="10s">
              <adjust-colorConform conformType="conformHLGtoSDR" peakNitsOfPQSource="1000" peakNitsOfSDRToPQSource="100"/>
            </asset-clip>)"},
    {"a filter's own name", "1.12", "filter-video", "", Case::spine, R"(
            <asset-clip ref="r2" offset="0s" duration="10s">
              <filter-video ref="r7" nameOverride="Soft fade"/>
            </asset-clip>)"},
    {"frame-rate-conversion sampling", "1.12", "timeMap", "", Case::spine, R"(
            <asset-clip ref="r2" offset="0s" duration="10s">
              <timeMap frameSampling="optical-flow-frc"><timept time="0s" value="0s"/><timept time="10s" value="20s"/></timeMap>
            </asset-clip>)"},
    {"text that starts with", "1.12", "match-text", "", Case::document, R"(
  <library>
    <smart-collection name="Takes" match="any">
      <match-text rule="startsWith" value="Take"/>
    </smart-collection>
  </library>)"},
    {"hidden clip marker", "1.13", "hidden-clip-marker", "", Case::spine, R"(
            <asset-clip ref="r2" offset="0s" duration="10s">
              <hidden-clip-marker/>
            </asset-clip>)"},
    {"stereo 3D", "1.13", "adjust-stereo-3D", "", Case::spine, R"(
            <asset-clip ref="r2" offset="0s" duration="10s">
              <adjust-stereo-3D convergence="1" swapEyes="1"/>
            </asset-clip>)"},
    {"hero eye", "1.13", "format", R"(
    <format id="r10" name="FFVideoFormatSpatial" heroEye="left"/>)", Case::spine, ""},
    {"120 frames a second", "1.13", "conform-rate", "", Case::spine, R"(
            <asset-clip ref="r2" offset="0s" duration="10s">
              <conform-rate srcFrameRate="120"/>
            </asset-clip>)"},
    {"analysis type", "1.14", "match-analysis-type", "", Case::document, R"(
  <library>
    <smart-collection name="Analysed" match="all">
      <match-analysis-type value="transcript"/>
    </smart-collection>
  </library>)"},
    {"search by meaning in transcripts", "1.14", "match-text", "", Case::document, R"(
  <library>
    <smart-collection name="Beach" match="all">
      <match-text rule="isRelatedTo" value="beach" scope="transcript"/>
    </smart-collection>
  </library>)"},

    // What no version accepts.
    {"title without duration", nullptr, "title", "", Case::spine, R"(
            <asset-clip ref="r2" offset="0s" duration="10s">
              <title ref="r3" lane="1" offset="0s"/>
            </asset-clip>)"},
    {"video without duration", nullptr, "video", "", Case::spine, R"(
            <video ref="r2" offset="0s"/>)"},
    {"clip without duration", nullptr, "clip", "", Case::spine, R"(
            <clip offset="0s"><video ref="r2" offset="0s" duration="5s"/></clip>)"},
    {"caption directly in a spine", nullptr, "spine", "", Case::spine, R"(
            <caption offset="0s" duration="2s"><text>Hi</text></caption>)"},
    {"gap in an event", nullptr, "event", "", Case::document, R"(
  <library>
    <event name="Day 1">
      <gap duration="5s"/>
    </event>
  </library>)"},
    {"two sequences in a project", nullptr, "project", "", Case::document, R"(
  <project name="Twice">
    <sequence format="r1"><spine/></sequence>
    <sequence format="r1"><spine/></sequence>
  </project>)"},
    {"sequence without spine", nullptr, "sequence", "", Case::document, R"(
  <project name="Empty">
    <sequence format="r1"/>
  </project>)"},
    // Up to 1.9 an asset may name its file itself, with no media representation.
    {"asset without media-rep", "1.8", "asset", R"(
    <asset id="r9" name="Nowhere" duration="5s"/>)", Case::spine, "", "1.9"},
    {"asset naming its own file", "1.8", "asset", R"(
    <asset id="r9" name="Old" src="file:///Volumes/Media/Old.mov" duration="5s" hasVideo="1" format="r1"/>)", Case::spine, "", "1.9"},
    {"crop mode outside the list", nullptr, "adjust-crop", "", Case::spine, R"(
            <asset-clip ref="r2" offset="0s" duration="10s">
              <adjust-crop mode="zoom"/>
            </asset-clip>)"},
    {"audio rate in hertz", nullptr, "sequence", "", Case::document, R"(
  <project name="Hertz">
    <sequence format="r1" audioRate="48000"><spine/></sequence>
  </project>)"},
    {"loudness on an asset clip", nullptr, "asset-clip", "", Case::spine, R"(
            <asset-clip ref="r2" offset="0s" duration="10s">
              <adjust-loudness amount="0.5" uniformity="0.5"/>
            </asset-clip>)"},
    {"transform on a multicam clip", nullptr, "mc-clip", multicamResource, Case::spine, R"(
            <mc-clip ref="r4" offset="0s" duration="10s">
              <adjust-transform scale="2 2"/>
            </mc-clip>)"},
    {"marker before the volume", nullptr, "asset-clip", "", Case::spine, R"(
            <asset-clip ref="r2" offset="0s" duration="10s">
              <marker start="1s" value="Too early"/>
              <adjust-volume amount="-3dB"/>
            </asset-clip>)"},
    {"project id taken by a resource", nullptr, "project", "", Case::document, R"(
  <project name="Clash" id="r1">
    <sequence format="r1"><spine/></sequence>
  </project>)"},
    {"media of a project that is not there", nullptr, "media", R"(
    <media id="r11" name="Elsewhere" projectRef="p9"/>)", Case::spine, ""},
    {"tracking a shape that is not there", nullptr, "adjust-transform", "", Case::spine, R"(
            <asset-clip ref="r2" offset="0s" duration="10s">
              <adjust-transform tracking="t9"/>
            </asset-clip>)"},
};

// Compares versions as numbers, since as text 1.10 would come before 1.9. Here they become (1, 10)
// and (1, 9), and the pairs compare the first number before the second.
bool atLeast(const QString &version, const char *since)
{
    const auto parts = [](const QString &text) {
        const QStringList numbers = text.split(QLatin1Char('.'));
        // A part that is missing reads as 0, so 2 would count as 2.0 and not read past the end of
        // the list.
        return std::pair(numbers.value(0).toInt(), numbers.value(1).toInt());
    };
    return parts(version) >= parts(QString::fromLatin1(since));
}

// Builds the complete document for one case and one version. It also reports, through
// ownTextStart, where the standard resources end, so that the later search for the offender can
// skip elements of the same name in them.
QString document(const Case &c, const QString &version, int *ownTextStart)
{
    // The DOCTYPE names only the root element and no DTD, so the rules come from the DTD given to
    // the tool. The version is filled in before the resources are added, so a percent sign in them
    // could not be taken for a place to fill.
    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE fcpxml>\n<fcpxml version=\"%1\">\n  <resources>")
                       .arg(version)
                       + QString::fromUtf8(standardResources);
    *ownTextStart = int(text.size());
    text += QString::fromUtf8(c.resources) + QStringLiteral("\n  </resources>");
    // The wrapper lies after ownTextStart as well, so its elements can be found as offenders. The
    // caption case needs this: its spine is the one supplied here. An offender that also occurs in
    // the wrapper is found there first.
    if (c.place == Case::spine)
        // A project's storyline, as a project export holds it.
        text += QStringLiteral(R"(
  <library location="file:///Users/editor/Movies/Cut.fcpbundle/">
    <event name="Day 1">
      <project name="Rough Cut">
        <sequence format="r1" duration="10s" tcStart="0s">
          <spine>%1
          </spine>
        </sequence>
      </project>
    </event>
  </library>)").arg(QString::fromUtf8(c.text));
    else
        text += QString::fromUtf8(c.text);
    return text + QStringLiteral("\n</fcpxml>\n");
}

// The line of the first start tag of the element in the case's own text.
int lineOf(const QString &text, int from, const QString &element)
{
    // The character after the name must be a blank, a slash or the closing bracket, so that asset
    // does not match the start of an asset-clip. All three occur in the cases: a tag with
    // attributes, an empty one and a plain one.
    const QRegularExpression tag(QLatin1Char('<') + QRegularExpression::escape(element) + QStringLiteral("[\\s/>]"));
    // The search begins at the given position, but the position it returns still counts from the
    // start of the whole text.
    const QRegularExpressionMatch match = tag.match(text, from);
    // Counts the line feeds before the tag and adds one, since lines count from 1. With no match
    // the result is -1, a line the tool never prints, so a wrong offender in the table fails the
    // test instead of passing unseen.
    return match.hasMatch() ? int(text.left(match.capturedStart()).count(QLatin1Char('\n'))) + 1 : -1;
}

// Runs the real xmllint on a file with one given DTD, without the service in between. It returns
// the exit code, which is 0 only for a valid document, or -1 if the tool did not exit by itself in
// time. Neither a crash nor a timeout can therefore be taken for acceptance. The output is what
// the tool wrote to standard error, where its complaints go.
int xmllintStatus(const QString &dtd, const QString &file, QByteArray *output)
{
    // noout keeps the document itself out of the output, nonet forbids fetching anything over the
    // network, and dtdvalid checks against the given DTD in place of one named by the document.
    auto child = ChildProcess::spawn({.program = QStringLiteral("/usr/bin/xmllint"),
                                      .arguments = {QStringLiteral("--noout"), QStringLiteral("--nonet"), QStringLiteral("--dtdvalid"), dtd, file}});
    // The output is read before the exit is waited for: a child that fills its pipe stops until
    // someone reads it and would never get to exit. The 30 seconds are a limit for a stuck tool,
    // not an expected time.
    const auto out = child->communicate({}, ChildProcess::Clock::now() + std::chrono::seconds(30));
    *output = out.standardError;
    const auto status = child->waitForExit(std::chrono::seconds(10));
    // The status is empty if the child has not ended, and isExit is false if a signal ended it;
    // both give -1.
    return status && status->isExit() ? status->code : -1;
}

// The parameter is the version, so each version is a test of its own, with a new fixture object,
// and can fail or be run separately.
class FCPXMLDTDVerdicts : public ::testing::TestWithParam<const char *> {
protected:
    quorvel::testing::OwnDTDs dtds;
};

} // namespace

// Asks for each verdict twice. First xmllint alone judges the file with the DTD from the source
// tree, which tests the DTD itself. Then the service validates the same text, which also tests its
// choice of DTD and the way it reports errors. If only the second fails, the DTD is not the cause.
TEST_P(FCPXMLDTDVerdicts, AgreeWithThePublishedFormat)
{
    const QString version = QString::fromLatin1(GetParam());
    const QString dtd = quorvel::testing::sourceDir() + QStringLiteral("/resources/final-cut-agent/FCPXMLDTD/fcpxml-") + version
                        + QStringLiteral(".dtd");
    // One folder serves all cases of a version; the file in it is written over for each case.
    ScratchDir scratch;
    // A failed EXPECT lets the remaining cases run, while a failed ASSERT ends the test for this
    // version. The trace adds the case's name to each failure.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int ownTextStart = 0;
        const QString xml = document(c, version, &ownTextStart);
        // The null check comes first, because atLeast must not be given a null version. The last
        // part asks whether validUntil is still at or past this version. For a case valid from 1.8
        // until 1.9, version 1.9 passes, since 1.9 is at least 1.9; for 1.10 the question fails,
        // so the document counts as refused.
        const bool valid = c.validFrom && atLeast(version, c.validFrom) && !(c.validUntil && !atLeast(QString::fromLatin1(c.validUntil), GetParam()));

        QFile file(scratch.filePath(QStringLiteral("case.fcpxml")));
        // Truncate matters because the file is used again: the rest of a longer case before it
        // would otherwise stay behind the new text.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(xml.toUtf8());
        // Closing writes out what is still buffered; without it xmllint could read an incomplete
        // document.
        file.close();
        QByteArray output;
        // Only the acceptance is compared, not the exact code, as the tool uses several codes for
        // its failures. The tool's own words are shown if the verdict differs.
        EXPECT_EQ(xmllintStatus(dtd, file.fileName(), &output) == 0, valid) << output.toStdString();

        const FCPXMLProfileValidationReport report = FCPXMLProfileService::validate(xml);
        // The report can hold errors from other checks, which are not the subject here. The
        // pattern is tied to the start of each error, so the same words further inside another one
        // do not count.
        const QStringList dtdErrors = report.errors.filter(QRegularExpression(QStringLiteral("^DTD validation")));
        // An accepted document is done here. The part below reads the offender, which may be null
        // in rows that are never refused.
        if (valid) {
            EXPECT_EQ(dtdErrors, QStringList());
            continue;
        }
        // Exactly one error is required, and by ASSERT, because the lines below read the first
        // entry.
        ASSERT_EQ(dtdErrors.size(), 1) << report.errors.join(QLatin1Char('\n')).toStdString();
        const QString offender = QString::fromLatin1(c.offender);
        const QString place = QStringLiteral("candidate.fcpxml:%1: element %2:").arg(lineOf(xml, ownTextStart, offender)).arg(offender);
        EXPECT_TRUE(dtdErrors[0].startsWith(QStringLiteral("DTD validation failed.\n"))) << dtdErrors[0].toStdString();
        // Looks for the place anywhere in the error, since one fault can give several lines and
        // the tool adds a closing verdict.
        EXPECT_TRUE(dtdErrors[0].contains(place)) << place.toStdString() << "\n" << dtdErrors[0].toStdString();
    }
}

// Test names may hold only letters, digits and underscores, so 1.10 becomes 1_10. A version added
// here needs its DTD file in the source tree, and the cases must then hold for it too: those
// without a validUntil are expected to stay valid.
INSTANTIATE_TEST_SUITE_P(EveryVersion, FCPXMLDTDVerdicts, ::testing::Values("1.8", "1.9", "1.10", "1.11", "1.12", "1.13", "1.14"),
                         [](const ::testing::TestParamInfo<const char *> &info) { return QString::fromLatin1(info.param).replace(QLatin1Char('.'), QLatin1Char('_')).toStdString(); });
