#pragma once

// Which card pictures the picker asks for ahead of their cards: the first page after every
// rebuild of the lists, and the cards that follow one scrolled into view. Each prefetch is a job
// that owns its copies (ProjectThumbnails::prefetch): the picker only stops waiting for it.

#include "shared/workspace/Project.h"

#include <QList>
#include <QStringList>

namespace quorvel {

class ProjectPickerInventories;
class TaskScope;

class ProjectPickerThumbnails {
public:
    static constexpr int initialThumbnailPrefetchCount = 24;
    static constexpr int scrollThumbnailPrefetchCount = 18;

    // The visible entries are `inventories`'; `tasks` and `inventories` outlive this object.
    ProjectPickerThumbnails(TaskScope &tasks, const ProjectPickerInventories &inventories);
    ProjectPickerThumbnails(const ProjectPickerThumbnails &) = delete;
    ProjectPickerThumbnails &operator=(const ProjectPickerThumbnails &) = delete;

    // The first page of the visible local entries.
    void prefetchFirstPage();
    // The entries after the one at `afterIndex`, which came into view.
    void prefetchThumbnails(qsizetype afterIndex);
    // Every project whose picture is not cached yet.
    void prefetchThumbnails(const QList<Project> &projects);
    // Keys handed to prefetches by this picker, in order (tests).
    const QStringList &requestedPrefetchKeys() const { return m_requestedPrefetchKeys; }

private:
    TaskScope &m_tasks;
    const ProjectPickerInventories &m_inventories;
    QStringList m_requestedPrefetchKeys;
};

} // namespace quorvel
