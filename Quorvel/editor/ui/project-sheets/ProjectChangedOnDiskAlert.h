#pragma once

#include <memory>

class QMessageBox;
class QWidget;

namespace quorvel {

class ProjectViewModel;

// "Project Changed on Disk": another program (a second editor, the agent) wrote the open project
// since this editor read it, and nothing of this editor's was saved over it. "Reload" opens what
// is on disk, dropping this editor's unsaved changes; "Keep Mine as a Copy" saves them as a new
// project and shows it. "Project Folder Moved" instead when the project's folder is no longer
// where it was opened: only the copy is offered. Opened window-modal over `parent`; none when the
// model holds no change.
QMessageBox *presentProjectChangedOnDiskAlert(const std::shared_ptr<ProjectViewModel> &model, QWidget *parent);

} // namespace quorvel
