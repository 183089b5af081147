#pragma once

#include "shared/workspace/Project.h"

#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

class EditorStore;
class ProjectManagerService;
class ProjectViewModel;

// The editor's road of `make demo`: a sample project made from generated clips, opened in the
// editor offscreen, edited by an agent through the workspace tools, exported to video and
// written as FCPXML. Each step prints what it did on standard output; a failed check throws
// DemoFailure with the line to print.
namespace EditorDemo {

struct DemoFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One line of the leg's report, written and flushed at once.
void say(const QString &line);

// Where the leg works: everything but the pictures stays inside `scratch`.
struct Folders {
    QString scratch;
    QString pictures;
    QString resources; // the application's resources (tools, QuorvelCLI)
};

// The sample project's plan: what it holds and where, for the later checks.
struct SampleProject {
    Project project;
    QString workspace;
    QString titleText;
    QString titleColorHex;
    double titleStart = 0;
    double titleDuration = 0;
    double duration = 0;
};

// Two generated video clips, a title, a caption track and a music bed, saved as the workspace
// truth of a new project.
QCoro::Task<SampleProject> makeSampleProject(std::shared_ptr<ProjectManagerService> manager);

// Runs `program` with `arguments` to its end (at most `seconds`); its standard output, or
// DemoFailure naming the program and its last error line.
QByteArray runTool(const QString &program, const QStringList &arguments, int seconds = 120);

// ---- The editor screen --------------------------------------------------------------------

// Where the picture shows a clip of the timeline, for whoever checks the picture.
struct ShownClip {
    QString lane;
    QString type;
    QRect rect;
};

struct EditorScreenResult {
    QString picture;
    QSize size;
    double playedSeconds = 0;
    QList<ShownClip> clips;
    QRect canvas;
};

// The open project in the editor page, offscreen: its canvas and timeline drawn, `playSeconds`
// played through the software player on a null sink, and the page written as `editor.png` into
// `pictures`.
EditorScreenResult showEditorScreen(EditorStore &store, const std::shared_ptr<ProjectViewModel> &model,
                                    const QString &pictures, double playSeconds);

// ---- The agent's edit ---------------------------------------------------------------------

// Where the last clip of the tracks ends.
double timelineEnd(const QList<TrackRowModel> &tracks);

struct AgentEditResult {
    QString agent;
    QStringList toolLines;
    QString answer;
    QString undoLabel;
    double durationBefore = 0;
    double durationAfter = 0;
};

// The agent's turn in the project's workspace over the editor's local API: the scripted agent
// unless `realAgent`, which runs the signed-in Claude Code.
QCoro::Task<AgentEditResult> letTheAgentEdit(EditorStore &store, const Folders &folders, const SampleProject &sample,
                                             bool realAgent);

// ---- The export and the FCPXML --------------------------------------------------------------

// The user's export through the view model to `destination`, its progress printed.
QCoro::Task<> exportThroughTheViewModel(const std::shared_ptr<ProjectViewModel> &model, const QString &destination);

// ffprobe's and a decoded frame's account of the exported file, printed; throws when it does not
// match the draft.
void checkExportedVideo(const QString &file, const Draft &draft, const SampleProject &sample);

// FCPXML written from the draft into the workspace, validated, and imported back.
QCoro::Task<> writeAndCheckFCPXML(const Draft &draft, const QString &destination);

} // namespace EditorDemo

} // namespace quorvel
