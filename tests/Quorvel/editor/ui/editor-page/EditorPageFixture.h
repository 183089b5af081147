#pragma once

#include "Quorvel/editor/document/project-yaml/CurrentYAMLStateSerializerService.h"
#include "Quorvel/editor/project-view-model/ProjectViewModel.h"
#include "Quorvel/editor/services/backend/AssetCacheService.h"
#include "Quorvel/editor/services/face-presence/AssetFacePresenceService.h"
#include "Quorvel/editor/services/chat-store/ChatStore.h"
#include "shared/agents/AgentBackend.h"
#include "Quorvel/editor/services/project-manager/ProjectManagerService.h"
#include "Quorvel/editor/services/upload/MediaAssetIngestionPipeline.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/ui/editor-page/EditorPage.h"
#include "Quorvel/editor/ui/settings/HelpTipPopover.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneView.h"
#include "Quorvel/editor/ui/terminal/TerminalTabStore.h"
#include "shared/config/StandardDefaults.h"
#include "shared/config/UserSettings.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/tips/TipStore.h"
#include "tests/testkit/TestEnvironment.h"

#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace quorvel::testing {

// The chat column the tests plug into the page's seam: a magenta swatch (so a grab shows where the
// column lies) with a text field at its top.
class SwatchChatColumn : public QWidget {
public:
    static inline const QColor swatch = QColor(255, 0, 255);
    explicit SwatchChatColumn(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("SwatchChatColumn"));
        auto *column = new QVBoxLayout(this);
        field = new QLineEdit(QStringLiteral("draft text"), this);
        column->addWidget(field);
        column->addStretch(1);
    }
    QLineEdit *field = nullptr;

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), swatch); }
};

// A project written to disk and opened in a real view model, shown in a real editor page over a
// real editor store: a main video storyline of two clips (0–2 s and 2–5 s) and a title 1–3 s.
class EditorPageFixture : public ::testing::Test {
protected:
    static SegmentModel clip(AssetModelType type, const QString &track, double start, double duration)
    {
        SegmentModel fields;
        fields.id = QUuid::createUuid();
        fields.type = type;
        fields.trackName = track;
        fields.targetStart = start;
        fields.duration = duration;
        fields.sourceEnd = duration;
        if (type == AssetModelType::text)
            fields.text = QStringLiteral("Title");
        return SegmentModel::make(fields);
    }

    static Project makeProject(const QString &name, qint64 width, qint64 height)
    {
        Project project = Project::newEmpty(name);
        project.draft.width = width;
        project.draft.height = height;
        project.draft.fps = 30;
        project.draft.timeline.tracks = {
            TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, QStringLiteral("main"), 0, std::nullopt,
                                {clip(AssetModelType::video, QStringLiteral("main"), 0, 2),
                                 clip(AssetModelType::video, QStringLiteral("main"), 2, 3)}),
            TrackRowModel::make(QUuid::createUuid(), AssetModelType::text, QStringLiteral("Titles"), 1, std::nullopt,
                                {clip(AssetModelType::text, QStringLiteral("Titles"), 1, 2)})};
        return project;
    }

    void SetUp() override
    {
        for (const QString &key : {EditorPage::chatColumnExpandedKey,
                                   QStringLiteral("FeatureFlags.UserSettings.magneticTimelineEnabled"),
                                   QStringLiteral("FeatureFlags.UserSettings.terminalModeEnabled"),
                                   QStringLiteral("FeatureFlags.UserSettings.glassCanvasBackground"),
                                   QStringLiteral("FeatureFlags.UserSettings.playheadSnappingEnabled")})
            StandardDefaults::remove(key);
        // Help tips stay off unless a test is about them: a click that dismisses a shown tip
        // retires it for the rest of the run.
        HelpTipsSetting::shared().set(false);
        // What an earlier test of this process did to the tips (a window grown wide retires the
        // widen tip for good) is forgotten: each test starts with the tips of a new user.
        UserDefaults tips(TipStore::defaultDomain());
        const nlohmann::json kept = tips.dictionaryRepresentation();
        for (const auto &entry : kept.items())
            tips.remove(QString::fromStdString(entry.key()));
        model = makeViewModel(projectManager, assetCache, yamlSnapshots);
        chatStore = makeChatStore();
    }

public:
    // A view model over real services, with autosave off, as the page's tests drive it.
    static std::shared_ptr<ProjectViewModel> makeViewModel(std::shared_ptr<ProjectManagerService> manager,
                                                           std::shared_ptr<AssetCacheService> cache,
                                                           std::shared_ptr<CurrentYAMLStateSerializerService> snapshots,
                                                           std::shared_ptr<Clock> clock = nullptr,
                                                           std::shared_ptr<WorkspaceContextWriterService> contextWriter = nullptr)
    {
        ProjectViewModel::Services services;
        services.clock = std::move(clock);
        services.workspaceContextWriterService = std::move(contextWriter);
        services.projectManager = std::move(manager);
        services.assetCacheService = std::move(cache);
        services.currentYAMLStateSerializerService = std::move(snapshots);
        static AssetCacheService *const faceCache = new AssetCacheService(std::nullopt);
        services.facePresenceService = std::make_shared<AssetFacePresenceService>(*faceCache);
        auto made = std::make_shared<ProjectViewModel>(std::move(services));
        made->autosave().setAutosaveEnabled(false);
        return made;
    }

    static std::unique_ptr<ChatStore> makeChatStore()
    {
        ChatStore::Configuration configuration;
        configuration.shouldPerformStartupWork = false;
        configuration.playSound = [](const QString &) {};
        return std::make_unique<ChatStore>(std::move(configuration));
    }

protected:

    void TearDown() override
    {
        page.reset();
        EXPECT_TRUE(processEventsUntil([&] { return !model->loading().saveInFlight(); }, std::chrono::seconds(30)));
        model->attachEditorStore(nullptr);
        model.reset();
        yamlSnapshots->waitUntilIdle();
        EXPECT_TRUE(ProjectManagerService::waitForThumbnailRefreshes(std::chrono::seconds(30)));
    }

    Project open(const Project &project)
    {
        Project written = runTask(projectManager->saveWorkspaceTruth(project));
        model->setCurrentProject(written);
        return written;
    }

    // The page over `project`, shown at `size`, once the store holds the project's tracks.
    void showPage(const Project &project, QSize size, QSizeF draftSize = QSizeF(1920, 1080))
    {
        saved = open(project);
        showOpenedPage(size, draftSize);
        if (HasFatalFailure())
            return;
        ASSERT_EQ(store.tracks().size(), 2);
    }

    // The page over the project the view model holds, shown at `size`, once it synced.
    void showOpenedPage(QSize size, QSizeF draftSize = QSizeF(1920, 1080))
    {
        EditorPage::Dependencies dependencies;
        dependencies.projectViewModel = model;
        dependencies.authManager = authManager;
        if (swatchChatColumn) {
            dependencies.chatColumn = [this](ChatStore &, EditorStore &, EditorChatColumnHost::ToastPresenter toast,
                                             QWidget *parent) -> QWidget * {
                columnToast = std::move(toast);
                chatColumn = new SwatchChatColumn(parent);
                return chatColumn.data();
            };
        }
        dependencies.playbackController = playbackController;
        dependencies.microphonePermission = microphonePermission;
        dependencies.audioRecorder = audioRecorder;
        page = std::make_unique<EditorPage>(store, *chatStore, tabStore, nullptr, hook, draftSize,
                                            std::move(dependencies));
        page->resize(size);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        ASSERT_TRUE(processEventsUntil([&] { return page->lastSyncedProjectSignature().has_value(); },
                                       std::chrono::seconds(10)));
    }

    // The project as a new session of the editor opens it from disk, once the writes have landed.
    static Project reopened(const QUuid &projectID)
    {
        EXPECT_TRUE(ProjectManagerService::waitForBackgroundWrites(std::chrono::seconds(30)));
        const ProjectManagerService fresh(ProjectManagerService::Dependencies{nullptr, nullptr, [](const QString &) {}});
        return runTask(fresh.loadWorkspaceBackedProject(projectID));
    }

    QImage grabPage()
    {
        QCoreApplication::processEvents();
        return page->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    const TrackRowModel &trackNamed(const QString &name) const
    {
        for (const TrackRowModel &track : store.tracks())
            if (track.trackName == name)
                return track;
        QStringList names;
        for (const TrackRowModel &track : store.tracks())
            names.append(track.trackName + QLatin1Char('/') + QString::number(track.segments.size()));
        ADD_FAILURE() << "no track " << name.toStdString() << " among " << names.join(QLatin1Char(',')).toStdString();
        static const TrackRowModel none;
        return none;
    }

    LaneContentView &lanes() const { return *page->findChild<TimelineLaneView *>()->contentView(); }

    // The middle of a clip's layer in the lanes' own coordinates; none while they do not show it.
    QPoint clipCentre(const QString &track, int index) const
    {
        const LaneContentView &shown = lanes();
        const TrackRowModel &row = trackNamed(track);
        const std::shared_ptr<SegmentLayer> layer =
            shown.layers().trackContexts().value(row.id).segmentLayers.value(row.segments[index].id);
        if (!layer)
            return {};
        const QRectF frame = shown.layoutPass().trackFrames().value(row.id);
        return QPointF(frame.left() + shown.snapshot().sidebarWidth + layer->frame().center().x(), frame.center().y())
            .toPoint();
    }

    // The clip's centre once the lanes show it (they take the store's tracks on a later turn).
    QPoint shownClipCentre(const QString &track, int index)
    {
        QPoint centre;
        processEventsUntil(
            [&] {
                lanes().layoutPass().layoutIfNeeded();
                centre = clipCentre(track, index);
                return !centre.isNull();
            },
            std::chrono::seconds(10));
        return centre;
    }

    std::shared_ptr<CurrentYAMLStateSerializerService> yamlSnapshots = CurrentYAMLStateSerializerService::make();
    std::shared_ptr<AssetCacheService> assetCache = std::make_shared<AssetCacheService>(std::nullopt);
    std::shared_ptr<ProjectManagerService> projectManager = std::make_shared<ProjectManagerService>(
        ProjectManagerService::Dependencies{std::make_shared<MediaAssetIngestionPipeline>(), assetCache.get(),
                                            [](const QString &) {}});
    EditorStore store;
    std::unique_ptr<ChatStore> chatStore;
    TerminalTabStore tabStore;
    std::shared_ptr<ProjectViewModel> model;
    std::shared_ptr<EditorPage::TestingHook> hook = std::make_shared<EditorPage::TestingHook>();
    std::function<std::shared_ptr<MultisourcePlaybackController>()> playbackController; // the page's own when empty
    std::function<QCoro::Task<bool>()> microphonePermission;
    std::function<std::shared_ptr<AudioRecorderService>()> audioRecorder;
    AuthManager *authManager = nullptr; // the page's sign-in; none signs nobody in
    EditorChatColumnHost::ToastPresenter columnToast;
    // Off: the page builds its own chat column.
    bool swatchChatColumn = true;
    QPointer<SwatchChatColumn> chatColumn;
    Project saved;
    std::unique_ptr<EditorPage> page;
};

inline bool isNear(QRgb pixel, const QColor &wanted, int tolerance = 24)
{
    return std::abs(qRed(pixel) - wanted.red()) <= tolerance && std::abs(qGreen(pixel) - wanted.green()) <= tolerance
           && std::abs(qBlue(pixel) - wanted.blue()) <= tolerance;
}

} // namespace quorvel::testing
