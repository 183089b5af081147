/*
 * Shows the asset picker in a top-level window and takes both down with the harness.
 */
#include "Quorvel/editor/harness/diagnostics/AssetPickerDiagnosticsSupport.h"

#include <QVBoxLayout>

namespace quorvel {

HostedAssetPickerHarness::HostedAssetPickerHarness(EditorStore &store, AssetPickerCoordinator *coordinator,
                                                   std::optional<AssetModelType> assetType)
    : m_window(std::make_unique<QWidget>())
{
    m_window->setWindowTitle(QStringLiteral("Select Asset"));
    auto *layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    m_picker = new AssetPickerModalView(store, coordinator, assetType, &testingHook);
    // The layout makes the window the picker's parent, and so its owner.
    layout->addWidget(m_picker);
    m_window->resize(AssetPickerModalView::fixedSize);
    m_window->show();
}

// Deletes the picker with its window while testingHook, whose address the picker was given, still
// exists.
HostedAssetPickerHarness::~HostedAssetPickerHarness() { m_window.reset(); }

} // namespace quorvel
