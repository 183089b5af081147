#pragma once

// The picker page over real projects on disk: projects stored as the picker's load finds them,
// thumbnails from ffmpeg clips, and the page made and shown at its size.

#include "Quorvel/editor/ui/project-picker/CloudProjectTable.h"
#include "Quorvel/editor/ui/project-picker/DamagedProjectCard.h"
#include "shared/ui-kit/LineCappedLabel.h"
#include "Quorvel/editor/ui/project-picker/PickerButtons.h"
#include "Quorvel/editor/ui/project-picker/ProjectCard.h"
#include "Quorvel/editor/ui/project-picker/ProjectCardGrid.h"
#include "Quorvel/editor/ui/project-picker/ProjectPickerHost.h"
#include "Quorvel/editor/ui/project-picker/ProjectPickerPainting.h"
#include "Quorvel/editor/ui/project-picker/ProjectPickerView.h"
#include "Quorvel/editor/ui/project-picker/ProjectThumbnailLoading.h"
#include "Quorvel/editor/ui/project-picker/ProjectThumbnailView.h"
#include "Quorvel/editor/project-view-model/ProjectViewModel.h"
#include "Quorvel/editor/ui/chrome/ToastView.h"
#include "Quorvel/editor/services/backend/BackendAPIService.h"
#include "Quorvel/editor/services/project-manager/ProjectManagerService.h"
#include "platform/foundation/LogSink.h"
#include "platform/foundation/ManualClock.h"
#include "platform/foundation/Paths.h"
#include "shared/config/AppDataPaths.h"
#include "shared/workspace/ProjectWorkspaceMetadata.h"
#include "tests/Quorvel/editor/project-view-model/ProjectViewModelTestKit.h"
#include "tests/Quorvel/editor/services/cloudsync/CloudSyncTestKit.h"
#include "tests/Quorvel/editor/ui/project-picker/ProjectPickerFixture.h"
#include "tests/shared/ui-kit/TestWidgets.h"
#include "tests/testkit/MediaFixtures.h"
#include "tests/testkit/ScopedLocale.h"
#include "tests/testkit/FileContents.h"
#include "tests/testkit/WidgetPixels.h"
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QPointer>
#include <sys/stat.h>
#include <array>
#include <functional>

namespace quorvel::testing {

// A project on disk, as the picker's load finds it.
inline Project storedPickerProject(const QString &name, double duration = 12)
{
    Project project = Project::newEmpty(name);
    project.draft.duration = duration;
    project.draft.width = 1920;
    project.draft.height = 1080;
    project.draft.fps = 30;
    const QString workspace = AppDataPaths::workspaceDirectory(project.id);
    ProjectWorkspaceMetadata::of(project).write(workspace);
    writeCloudTestFile(workspace + "/.current_spec.yaml", "timeline: 1\n");
    writeCloudTestFile(workspace + "/notes.txt", "local notes");
    return project;
}

// The first frame of an ffmpeg clip of `second`'s colour, as the project's thumbnail file.
inline void giveFfmpegThumbnail(const Project &project, const QString &folder, int second)
{
    const QString clip = makeColourClip(folder, QStringLiteral("clip-%1.mp4").arg(second), 640, 360, second + 1);
    ASSERT_FALSE(clip.isEmpty());
    const QString frame = folder + QStringLiteral("/frame-%1.png").arg(second);
    ASSERT_EQ(runMediaTool(QStringLiteral("ffmpeg"), {"-nostdin", "-loglevel", "error", "-y", "-ss",
                                                               QString::number(second) + ".5", "-i", clip, "-frames:v", "1",
                                                               frame}),
              QString());
    project.saveThumbnailToCache(fileBytes(frame));
}

inline bool near(QRgb pixel, unsigned rgb, int tolerance)
{
    return std::abs(qRed(pixel) - int(rgb >> 16 & 0xff)) <= tolerance &&
           std::abs(qGreen(pixel) - int(rgb >> 8 & 0xff)) <= tolerance && std::abs(qBlue(pixel) - int(rgb & 0xff)) <= tolerance;
}

inline qint64 modificationNanoseconds(const QString &path)
{
    struct stat info {};
    if (::stat(path.toLocal8Bit().constData(), &info) != 0)
        return -1;
    return qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

inline QJsonObject inventoryRecord(const QString &id, const QString &name)
{
    return {{"project_id", id}, {"name", name}, {"updated_at", "2025-03-01T12:00:05.250Z"}};
}

class ProjectPickerViewTest : public ProjectPickerFixture {
protected:
    // The thumbnails' loads read the media folder: they end before it goes.
    ~ProjectPickerViewTest() override { endBackgroundWork(); }

    // `bound` is how long the load and its layout may take: a load of a thousand projects, its
    // cards made and laid out on this thread, is given longer than a busy machine's few seconds.
    std::unique_ptr<ProjectPickerView> makePicker(bool landing = true, std::chrono::milliseconds bound = std::chrono::seconds(10))
    {
        ProjectPickerView::Options options;
        options.isLandingPage = landing;
        options.clock = clock;
        options.presentsModalWindows = false;
        auto picker = std::make_unique<ProjectPickerView>(host.get(), std::move(options));
        picker->resize(1200, 1400);
        picker->show();
        EXPECT_TRUE(processEventsUntil([&] { return !picker->inventories().isLoading() && !picker->inventories().isLoadingCloudInventory(); }, bound));
        // What the load's end posted (the layout of the views it showed) has run before the test
        // reads the picker: on a busy machine it can still be queued when loading ends.
        EXPECT_TRUE(runEventsPostedSoFar(bound));
        return picker;
    }

    const ProjectPickerView::ProjectPickerEntry &entryNamed(const ProjectPickerView &picker, const QString &name)
    {
        for (const auto &entry : picker.inventories().localEntries()) {
            if (entry.displayName() == name)
                return entry;
        }
        ADD_FAILURE() << "no entry " << name.toStdString();
        return picker.inventories().localEntries().first();
    }

    ScratchDir media;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
};


} // namespace quorvel::testing

namespace quorvel {

// The names the picker page's test files use unqualified.
using testing::FakeCloud;
using testing::processEventsUntil;
using testing::runEventsPostedSoFar;
using testing::backgroundWorkSettled;
using testing::fileBytes;
using testing::writeCloudTestFile;
using testing::ProjectPickerViewTest;
using testing::storedPickerProject;
using testing::giveFfmpegThumbnail;
using testing::near;
using testing::modificationNanoseconds;
using testing::inventoryRecord;

} // namespace quorvel
