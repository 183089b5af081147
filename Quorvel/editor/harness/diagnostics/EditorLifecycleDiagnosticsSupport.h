#pragma once

#include "Quorvel/editor/project-view-model/ProjectViewModel.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/ui/assets-panel/AssetsView.h"
#include "Quorvel/editor/ui/editor-page/EditorPage.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QUndoStack>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>

namespace quorvel {

class AuthManager;
class ChatStore;
class ProjectManagerService;
class TerminalTabStore;

// The holders that keep a hosted editor window, and the project, store and view model behind it,
// alive for as long as a suite holds them.
namespace EditorLifecycleDiagnosticsSupport {

// One clip of a fixture project: `seconds` of one solid colour, made by ffmpeg, after the clips
// before it on its video track.
struct FixtureClip {
    QColor colour;
    double seconds = 2;
    QString trackName = QStringLiteral("main");
};

// A real project manager, view model and editor store over projects the suite writes to disk.
// Every project it writes gets a test draft name and is remembered, so that removing them takes
// exactly the suite's own projects (and a crashed run's are found by the start-up clean-up).
class LifecycleContext {
public:
    LifecycleContext();
    ~LifecycleContext();
    LifecycleContext(const LifecycleContext &) = delete;
    // A context whose projects go when the current case's clean-up runs.
    static std::shared_ptr<LifecycleContext> makeForCurrentCase();
    LifecycleContext &operator=(const LifecycleContext &) = delete;

    std::shared_ptr<ProjectViewModel> viewModel;
    EditorStore store;
    std::shared_ptr<ProjectManagerService> projectManager;
    // The undo manager an editor window has, for a suite that stands in for the window; the
    // store keeps its own undo history and registers nothing on it.
    std::shared_ptr<QUndoStack> undoManager = std::make_shared<QUndoStack>();
    // The projects this context wrote; only these are removed.
    QSet<QUuid> managedProjectIDs;

    // Writes a project named `draftName` (which must carry a test prefix) whose video tracks hold
    // `clips`, each clip a file made by ffmpeg in the project's assets folder, and opens it in the
    // view model. Autosave stays off: `save()` writes the edits.
    QCoro::Task<Project> openProject(QString draftName, QList<FixtureClip> clips, QSize draftSize = {320, 180});
    // Loads the open project's timeline into the store and binds the store to the view model, as
    // the editor page does when it takes a project; for suites that host a view without the page.
    void loadStoreFromProject();
    // Saves the open project with the store's edits and waits until the save is done.
    QCoro::Task<> save();
    // The open project as read back from disk.
    QCoro::Task<Project> reopened() const;
    // Removes every project this context wrote.
    QCoro::Task<> removeManagedProjects();
};

// A real window that shows one view for as long as the harness lives; during a hidden test run it
// is invisible and parked off screen.
class HostedWindowHarness {
public:
    HostedWindowHarness(QWidget *view, QSize size, const QString &title);
    ~HostedWindowHarness();

    // The hosted view, owned by the window.
    QPointer<QWidget> hostingController;
    std::unique_ptr<QWidget> window;

    // The hosted view as drawn now, at its own size.
    QImage grab() const;
};

// The assets panel in a window of its own, with the testing hook the panel fills.
class HostedAssetsViewHarness {
public:
    HostedAssetsViewHarness(EditorStore &store, std::shared_ptr<ProjectViewModel> viewModel, QSize size = {420, 520});

    AssetsView::TestingHook testingHook;
    HostedWindowHarness windowHarness;

    AssetsView &view() const;
};

// The real editor page over a context's store and view model in a window of its own, with a
// chat store that does no start-up work and an AuthManager in its disabled mode. The chat
// column's expanded setting is fixed to shown while the harness lives and put back afterwards
// exactly as it was (or removed when nothing was stored).
class HostedEditorPageHarness {
public:
    explicit HostedEditorPageHarness(LifecycleContext &context, QSize size = {1280, 800});
    ~HostedEditorPageHarness();

    std::shared_ptr<EditorPage::TestingHook> testingHook = std::make_shared<EditorPage::TestingHook>();
    std::optional<nlohmann::json> previousChatColumnExpandedValue;
    std::unique_ptr<AuthManager> authManager;
    std::unique_ptr<ChatStore> chatStore;

    EditorPage &page() const;
    HostedWindowHarness &windowHarness() const { return *m_windowHarness; }

private:
    std::unique_ptr<TerminalTabStore> m_terminalTabs;
    std::unique_ptr<HostedWindowHarness> m_windowHarness;
};

// A project written to disk and hosted on the real editor page, with what keeps them.
struct HostedPageProject {
    std::shared_ptr<LifecycleContext> context;
    std::unique_ptr<HostedEditorPageHarness> harness;
    Project project;
};

// Writes a project of `clips` in a context for the current case and hosts it on the editor page;
// ends once the page has taken the project and its main track holds two clips.
QCoro::Task<HostedPageProject> openOnEditorPage(QString draftName, QList<FixtureClip> clips);

// Writes a project of `clips` in a context for the current case and loads it into the store,
// for a view hosted without the page; fails the case unless the main track holds two clips.
QCoro::Task<std::shared_ptr<LifecycleContext>> openInStore(QString draftName, QList<FixtureClip> clips);

// What the canvas showed at each of its paints, read from the store right after the paint: the
// open project, the number of tracks and of assets. The lists only grow, one element per paint.
class CanvasLifecycleRenderRecorder : public QObject {
    Q_OBJECT
public:
    CanvasLifecycleRenderRecorder(QWidget &canvas, const EditorStore &store);

    qint64 renderCount = 0;
    QList<std::optional<QUuid>> currentProjectIDs;
    QList<int> trackCounts;
    QList<int> assetCounts;

    // The canvas as drawn now.
    QImage grab() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void record();

    QPointer<QWidget> m_canvas;
    const EditorStore &m_store;
    bool m_recordAfterPaint = false;
};

// The segment of `project` with that id, on whichever track it lies.
std::optional<SegmentModel> segmentIn(const Project &project, const QUuid &id);

// The clips of the named track in time order; none without such a track.
QList<SegmentModel> clipsOnTrack(const EditorStore &store, const QString &trackName = QStringLiteral("main"));

// Checks `condition` every few milliseconds until it holds; answers false after `timeoutMs`.
QCoro::Task<bool> waitUntil(std::function<bool()> condition, int timeoutMs = 10'000);
// The same, failing the case with `failure` when the condition never held.
QCoro::Task<> expectEventually(std::function<bool()> condition, QString failure, int timeoutMs = 10'000);

// Pixels of `rect` in `image` within a small distance of `colour`.
int pixelsNear(const QImage &image, const QRect &rect, const QColor &colour, int tolerance = 60);

} // namespace EditorLifecycleDiagnosticsSupport

} // namespace quorvel
