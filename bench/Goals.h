#pragma once

// The one table of what the benchmarks must reach. A benchmark names its goal from here; the
// run prints the goal beside the median it judges and fails when the median misses it, so a
// goal changes in this file alone.

namespace quorvel::bench {

enum class Bound { atMost, atLeast };

struct Goal {
    const char *name;      // what is bounded, as printed
    double limit;
    const char *unit = ""; // empty: a ratio of subject to baseline; else the unit of the subject's own figure
    Bound bound = Bound::atMost;

    bool isMetBy(double value) const { return bound == Bound::atMost ? value <= limit : value >= limit; }
};

namespace goals {

// The panel's broker call (a connection per call) against a raw client's connect, call and close
// to a raw server, each side in a process of its own: to the agent's listener in another
// process, and to the agent itself for its cheapest reply.
inline constexpr Goal brokerRoundTrip{"broker round trip", 1.5};
inline constexpr Goal brokerCallToAgent{"broker call to the agent", 2.0};
// The background agent against a bare QCoreApplication that binds its socket.
inline constexpr Goal agentStart{"agent start", 1.25};
inline constexpr Goal agentIdleMemory{"agent idle RSS", 1.25};
// Decoding and encoding a panel view against nlohmann's parse and dump of the same text.
inline constexpr Goal viewCoding{"view coding", 1.0};
// Growth per tenfold size: 10 is linear.
inline constexpr Goal projectYamlGrowth{"project YAML growth", 10.5};
inline constexpr Goal fcpxmlImportGrowth{"FCPXML import growth", 12};
inline constexpr Goal markdownLayoutGrowth{"Markdown layout growth", 12};
inline constexpr Goal threadTabDragGrowth{"thread tab drag growth", 12};
inline constexpr Goal chatMarkdownGrowth{"chat Markdown growth", 12};
// The peak memory of a fresh process converting 100,000 one-frame clips of FCPXML to project YAML.
inline constexpr Goal fcpxmlImportMemory{"FCPXML import memory", 300, "MB"};
// The same at 200,000 clips: its whole time and peak memory; and a document of a million clips
// (88 MB, about 2.2 GB to import) refused in a fresh process on a machine of 1 GB.
inline constexpr Goal fcpxmlImportLimitTime{"FCPXML import time at 200,000 clips", 5000, "ms"};
inline constexpr Goal fcpxmlImportLimitMemory{"FCPXML import memory at 200,000 clips", 600, "MB"};
inline constexpr Goal fcpxmlRefusalTime{"FCPXML refusal time", 1000, "ms"};
inline constexpr Goal fcpxmlRefusalMemory{"FCPXML refusal memory", 300, "MB"};
// The editor's media open of any header an agent may write: its time and the memory it adds.
inline constexpr Goal mediaOpenTime{"media open time", 2000, "ms"};
inline constexpr Goal mediaOpenMemory{"media open memory added", 512, "MB"};
// The same header opened, its first frame shown and a thumbnail made, as the player and the
// asset thumbnails do, or refused by name.
inline constexpr Goal mediaShowTime{"media open, first frame and thumbnail time", 2000, "ms"};
inline constexpr Goal mediaShowMemory{"media open, first frame and thumbnail memory added", 512, "MB"};
// One composed frame against the 30 fps frame budget.
inline constexpr Goal compositorFrame{"compositor frame", 1.0};
// The export runner against ffmpeg on its saved runs: a 1 s draft pays the runner's fixed cost
// beside ffmpeg's, longer ones gain from its stretches; its time per cut and peak memory flat in
// the cuts.
inline constexpr Goal exportShortDraft{"1 s export against ffmpeg", 1.05};
inline constexpr Goal exportRunner{"export against ffmpeg", 0.75};
// A user's short camera draft (8 cuts) against ffmpeg on the same saved runs.
inline constexpr Goal exportShortCameraDraft{"short camera export against ffmpeg", 0.8};
inline constexpr Goal exportTimePerCutGrowth{"export time per cut growth", 1.2};
inline constexpr Goal exportPeakMemory{"export peak memory growth", 2};
// The memory of all the export's processes together on a user's camera draft, 500 distinct cuts
// against 10.
inline constexpr Goal exportProcessesMemory{"export processes' memory growth", 2.5};
// One frame of the timeline lanes over many clips against the same view holding only its
// visible clips.
inline constexpr Goal lanePaint{"lane paint", 2};
// The timeline's hand-over of a one-clip change (the host's mapping and snapshot, the lanes'
// apply and layout) at 10,000 clips against the same at 100: flat in the timeline's length.
inline constexpr Goal timelineHandOver{"timeline hand-over of one clip", 2};
// A step of a clip dragged by the mouse, and a pointer move over the lanes with the layout pass
// after it, at 10,000 clips against the same at 100.
inline constexpr Goal timelineDragStep{"timeline drag step", 2};
inline constexpr Goal timelinePointerPass{"pointer move over the lanes", 2};
// Each gesture on the lanes (a scroll or zoom step, zoom to fit, a drop, a trim let go, a snapshot
// handed over) at 10,000 clips against the same on a project of only the clips in view, and its time.
inline constexpr Goal timelineGesture{"timeline gesture", 2};
inline constexpr Goal timelineGestureTime{"timeline gesture time", 100, "ms"};
// The assets panel of 5,000 and of 20,000 pictures opened in a 420x620 panel.
inline constexpr Goal assetsPanelMemory{"assets panel memory added", 300, "MB"};
inline constexpr Goal assetsPanelLargeMemory{"assets panel memory added", 400, "MB"};
inline constexpr Goal assetsPanelShown{"assets panel shown", 1000, "ms"};
// A chat stream of 10,000 messages: opened, its memory, a streamed update and its growth with
// the thread's length (1 is flat).
inline constexpr Goal chatOpened{"chat opened", 500, "ms"};
inline constexpr Goal chatMemory{"chat memory added", 150, "MB"};
inline constexpr Goal chatUpdate{"chat streamed update", 5, "ms"};
inline constexpr Goal chatUpdateGrowth{"chat update growth for 10x the messages", 1.5};
// A thread whose newest message is a finished reply of 1 MB (or a list nested 1,500 deep), and of
// 5 MB, opened and drawn; the memory the 1 MB one adds; the longest an input waits meanwhile.
inline constexpr Goal chatLongReplyOpened{"long reply opened", 500, "ms"};
inline constexpr Goal chatLongReplyMemory{"long reply memory added", 30, "MB"};
inline constexpr Goal chatLongerReplyOpened{"5 MB reply opened", 1000, "ms"};
inline constexpr Goal chatInputWait{"longest input wait while a reply lays out", 100, "ms"};
// The player on a two-clip 1080p draft with a title, composed at a 960 × 540 view: its frame time
// against ffmpeg's same graph, and against the frame rates playback needs.
inline constexpr Goal playerAgainstFFmpeg{"player against ffmpeg", 1.5};
inline constexpr Goal playerDissolveFrame{"player frame, dissolve", 33.3, "ms"};
inline constexpr Goal playerCompositorTransitionFrame{"player frame, compositor transition", 41.7, "ms"};
// Played in real time on the audio clock: no frame of the draft left unshown, and the picture
// within one frame of the clock.
inline constexpr Goal playerFramesMissed{"frames never shown", 0, "frames"};
inline constexpr Goal playerFramesFromClock{"picture away from the audio clock", 1, "frames"};
// Played in real time from camera clips (grain at 20 Mb/s) on the null sink: frames shown a
// second, the sound clock (what the sink has played) against wall time, and Play to the first
// moving frame.
inline constexpr Goal playerShownRate{"frames shown a second", 30, "fps", Bound::atLeast};
inline constexpr Goal playerShownRate60{"frames shown a second", 60, "fps", Bound::atLeast};
// Camera drafts played at 1x: no picture standing still for more than two frames of the media,
// and the processor time per frame shown against ffmpeg's on the same graph.
inline constexpr Goal playerStill{"longest still picture", 2, "frames"};
inline constexpr Goal playerCameraAgainstFFmpeg{"player against ffmpeg on camera media", 1.25};
inline constexpr Goal playerSoundClock{"sound clock away from wall time", 1, "%"};
inline constexpr Goal playStart{"Play to the first moving frame", 500, "ms"};
// The same draft at 1x with a burst of load on its cores: fewer pictures, never one standing.
inline constexpr Goal playerStillUnderLoad{"longest still picture under a burst of load", 250, "ms"};
// The same draft at 2x and 4x: distinct frames shown a second, and how far (in wall time) a frame
// shown trails the clock.
inline constexpr Goal playerFastShownRate{"distinct frames shown a second", 24, "fps", Bound::atLeast};
inline constexpr Goal playerFastBehind{"picture behind the clock", 100, "ms"};
// Each offered transition between camera clips on the canvas: frames shown in its window.
inline constexpr Goal playerTransitionShownRate{"frames shown a second in the window", 24, "fps", Bound::atLeast};
// The edit canvas showing every layer's frame of a playhead put (or dragged and let go) far into
// long groups of pictures, against ffmpeg's render of that frame alone from cold.
inline constexpr Goal editCanvasFrameAgainstFFmpeg{"edit canvas frame against ffmpeg", 1.25};
// One full-size still frame, paused or scrubbed, and against ffmpeg's single-frame render.
inline constexpr Goal stillFrame{"still frame", 100, "ms"};
inline constexpr Goal stillFrameAgainstFFmpeg{"still frame against ffmpeg", 3};
// The editor page with a project open and nothing playing, over 10 s: its share of one core.
inline constexpr Goal idleEditorPage{"idle editor page", 1, "% of a core"};
// The panel and the desktop application left alone, each in a process of its own, over 10 s.
inline constexpr Goal idlePanel{"idle panel", 1, "% of a core"};
inline constexpr Goal idleCompanion{"idle desktop application", 1, "% of a core"};
// The frame-rendered export of a 1080p draft of camera footage against ffmpeg drawing and
// encoding the same picture, and the temporary disk it fills while it runs.
inline constexpr Goal frameRenderedExport{"frame-rendered export against ffmpeg", 0.7};
inline constexpr Goal frameRenderedExportDisk{"frame-rendered export temporary disk", 100, "MB"};
// The peak memory it adds over 18 s against 3 s of the same draft (1 is flat).
inline constexpr Goal frameRenderedExportMemoryGrowth{"frame-rendered export memory growth", 1.2};
// The folder of a finished debug build with tests against the lines of C++ it compiles.
inline constexpr Goal buildFolder{"build folder", 4, "MB per 1,000 lines"};

} // namespace goals

} // namespace quorvel::bench
