#pragma once

#include <memory>

class QMessageBox;
class QWidget;

namespace quorvel {

class ProjectViewModel;

// The "Project Error" alert over the view model's toolbar error, in the project category's words:
// "Retry" (while the model keeps a retry context for the assets-ready check) clears the error and
// retries; "OK" and every other way of closing clear it. Opened window-modal over `parent`; none
// when the model holds no error.
QMessageBox *presentProjectErrorAlert(const std::shared_ptr<ProjectViewModel> &model, QWidget *parent);

} // namespace quorvel
