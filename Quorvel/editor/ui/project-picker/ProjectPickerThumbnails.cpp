/*
 * Chooses which visible local entries need their pictures early and starts one task for each that
 * is not cached. The first-page and scroll methods only pick a range; both hand it to the list
 * overload, which checks the cache, records the key and starts the task.
 */
#include "Quorvel/editor/ui/project-picker/ProjectPickerThumbnails.h"

#include "Quorvel/editor/ui/project-picker/ProjectPickerInventories.h"
#include "Quorvel/editor/ui/project-picker/ProjectThumbnailLoading.h"

#include "platform/foundation/TaskScope.h"

namespace quorvel {

ProjectPickerThumbnails::ProjectPickerThumbnails(TaskScope &tasks, const ProjectPickerInventories &inventories)
    : m_tasks(tasks), m_inventories(inventories)
{
}

void ProjectPickerThumbnails::prefetchFirstPage()
{
    QList<Project> first;
    for (const ProjectPicker::ProjectPickerEntry &entry : m_inventories.visibleLocalEntries()) {
        if (first.size() == initialThumbnailPrefetchCount)
            break;
        first.append(entry.localProject);
    }
    if (!first.isEmpty())
        prefetchThumbnails(first);
}

void ProjectPickerThumbnails::prefetchThumbnails(qsizetype afterIndex)
{
    const QList<ProjectPicker::ProjectPickerEntry> &visible = m_inventories.visibleLocalEntries();
    const qsizetype count = visible.size();
    if (count == 0)
        return;
    const qsizetype last = count - 1;
    // Both ends are clamped to the last entry. With 100 entries and index 30 the range is 31 to
    // 48, which is 18 entries; with 10 entries and index 9 it is the last entry alone, asked for
    // once more unless cached.
    const qsizetype from = std::min(last, afterIndex + 1);
    const qsizetype to = std::min(last, afterIndex + scrollThumbnailPrefetchCount);
    if (to < from)
        return;
    QList<Project> projects;
    for (qsizetype i = from; i <= to; ++i)
        projects.append(visible.at(i).localProject);
    prefetchThumbnails(projects);
}

void ProjectPickerThumbnails::prefetchThumbnails(const QList<Project> &projects)
{
    for (const Project &project : projects) {
        const QString key = ProjectPicker::thumbnailKey(project.id);
        // Only the cache is consulted, not the recorded keys, so a picture still not cached at the
        // next call is requested and recorded again.
        if (ProjectThumbnails::cache().contains(key))
            continue;
        m_requestedPrefetchKeys.append(key);
        // The prefetch owns its copies and runs to its end; the picker only stops waiting.
        CancellationToken token = m_tasks.token();
        // Capturing by value copies the project out of the caller's list, which may be a local
        // that is gone before the task ends.
        m_tasks.start([key, project, token]() -> QCoro::Task<> {
            QCoro::Task<> prefetching = unlessCancelled(ProjectThumbnails::prefetch(key, project), token);
            co_await std::move(prefetching);
        });
    }
}

} // namespace quorvel
