#pragma once

#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

class ProjectFileBase;

// What the open project's YAML was when this editor last read or wrote it, and whether another
// program (a second editor, the agent) has written it since. Once it has, nothing of this editor's
// is written over it until the user chooses; the choice itself (reload, keep a copy) is the view
// model's, since it opens projects.
//
// Main thread only.
class ProjectDiskChanges {
public:
    // `changed` runs after every change of projectChangedOnDisk() or projectFolderMoved().
    explicit ProjectDiskChanges(std::function<void()> changed);
    ProjectDiskChanges(const ProjectDiskChanges &) = delete;
    ProjectDiskChanges &operator=(const ProjectDiskChanges &) = delete;

    // The base of the project's YAML, shared by its saves and snapshots; none for another project.
    std::shared_ptr<ProjectFileBase> fileBaseFor(const QUuid &projectID) const;
    // A fresh base, read from what the project manager last wrote or read, for the project now
    // open (none: no project, no base).
    void adoptFileBase(const std::optional<QUuid> &projectID);
    // Whether `base` is the one of the project open now: a write checked against another spoke
    // of a project (or a reading of this one) the editor has let go since.
    bool isCurrentFileBase(const std::shared_ptr<ProjectFileBase> &base) const { return base && base == m_fileBase; }

    // Set when a save or an edit's YAML snapshot found the project's YAML written by another
    // program since this one read or wrote it.
    bool projectChangedOnDisk() const { return m_projectChangedOnDisk; }
    // With it: the project's folder is no longer where it was opened (moved, renamed, removed),
    // so there is nothing on disk to reload and nothing may be written at the old path.
    bool projectFolderMoved() const { return m_projectFolderMoved; }
    // `folderMoved` counts only with `changed`; a change is logged once.
    void setProjectChangedOnDisk(bool changed, bool folderMoved = false);

private:
    std::function<void()> m_changed;
    std::shared_ptr<ProjectFileBase> m_fileBase;
    std::optional<QUuid> m_fileBaseProjectID;
    bool m_projectChangedOnDisk = false;
    bool m_projectFolderMoved = false;
};

} // namespace quorvel
