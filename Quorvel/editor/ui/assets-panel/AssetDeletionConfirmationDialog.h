#pragma once

#include "shared/timeline-model/AssetModel.h"
#include "shared/ui-kit/ConfirmationDialog.h"

#include <optional>

namespace quorvel {

class ProjectViewModel;

// The alert that confirms an asset's deletion, warning how many timeline segments use it. The
// count is taken once, when the dialog is made; the presenter makes a new one on each rebuild.
class AssetDeletionConfirmationDialog final : public ConfirmationDialogConfigProtocol {
public:
    AssetDeletionConfirmationDialog(const std::optional<AssetModel> &asset, const ProjectViewModel &projectViewModel);
    // The texts for an asset that `segmentCount` segments use (none given: the generic text).
    explicit AssetDeletionConfirmationDialog(std::optional<qsizetype> segmentCount);

    QString title() const override { return QStringLiteral("Delete Asset?"); }
    QString message() const override { return m_message; }
    QString confirmButtonLabel() const override { return QStringLiteral("Delete"); }
    QString cancelButtonLabel() const override { return QStringLiteral("Cancel"); }
    std::optional<ButtonRole> confirmButtonRole() const override { return ButtonRole::destructive; }

private:
    QString m_message;
};

} // namespace quorvel
