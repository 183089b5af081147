/*
 * Fills the section table with builders for the layout, media, filter and effect sections of the
 * segment inspector. Nothing is built here: each builder later receives the view and a parent
 * widget and returns a new section. Several builders also put callbacks into the view's
 * operations, through which other code reaches a section without knowing its class. These
 * callbacks hold guarded pointers, so they do nothing once their section is gone. The callback
 * that closes auxiliary windows is shared, and builders extend it instead of replacing it.
 */
#include "Quorvel/editor/ui/segment-inspector/SegmentInspectorLayoutSections.h"

#include "Quorvel/editor/ui/segment-inspector/sections/ActionsSection.h"
#include "Quorvel/editor/ui/segment-inspector/sections/ChromaKeySection.h"
#include "Quorvel/editor/ui/segment-inspector/sections/ClipEffectsSection.h"
#include "Quorvel/editor/ui/segment-inspector/sections/CropSection.h"
#include "Quorvel/editor/ui/segment-inspector/sections/FeatureZoomSection.h"
#include "Quorvel/editor/ui/segment-inspector/sections/MediaSection.h"
#include "Quorvel/editor/ui/segment-inspector/sections/RetouchSection.h"
#include "Quorvel/editor/ui/segment-inspector/shell/SegmentInspectorSections.h"
#include "Quorvel/editor/ui/segment-inspector/shell/SegmentInspectorView.h"
#include "Quorvel/editor/ui/segment-inspector/sections/TransformSection.h"
#include "Quorvel/editor/ui/segment-inspector/sections/TransitionSection.h"
#include "Quorvel/editor/ui/segment-inspector/sections/VideoFiltersSection.h"
#include "Quorvel/editor/ui/segment-inspector/sections/VideoLayoutSection.h"

#include <QPointer>
#include <QVBoxLayout>

namespace quorvel {

namespace {

// The media rows, with the asset picker they open.
MediaSection *mediaSection(SegmentInspectorView &view, const QString &title, QWidget *parent)
{
    // Used for both the video and the audio section. The two picker callbacks are plainly
    // assigned, so if both sections are built for one view, the one built later answers them.
    auto *section = new MediaSection(view, title, parent);
    // The view's operations can outlive the section. QPointer turns null when the widget is
    // destroyed, which a captured raw pointer would not.
    const QPointer<MediaSection> media(section);
    view.operations().presentAssetPicker = [media] {
        if (media)
            media->presentAssetPicker();
    };
    view.operations().isAssetPickerPanelVisible = [media] {
        // The panel may not exist yet, so it is tested before its visibility; a missing section or
        // panel counts as not visible.
        return media && media->assetPickerPanel() && media->assetPickerPanel()->isVisible();
    };
    // The capture copies the present callback before the assignment replaces it, so the new one
    // can run the old one first. With a media section built and then a crop section, closing shuts
    // the asset picker and then cancels the pending crop commit. Assigning without this chaining
    // would lose the earlier section's cleanup.
    view.operations().closeAuxiliaryWindows = [media, before = view.operations().closeAuxiliaryWindows] {
        // The first builder to extend the chain may find no earlier callback, hence the test
        // before the call.
        if (before)
            before();
        if (media)
            media->closeAssetPicker();
    };
    return section;
}

} // namespace

// A builder set again for the same section replaces the earlier one, so installers that run after
// this one can override its entries.
void installLayoutSections(SegmentInspectorSections &sections)
{
    using View = SegmentInspectorView;
    sections.set(InspectorSection::transform, [](View &view, QWidget *parent) -> QWidget * {
        return new TransformSection(view, parent);
    });
    sections.set(InspectorSection::video, [](View &view, QWidget *parent) -> QWidget * {
        // The Layout block; the volume, speed and asset rows follow it in the same column.
        auto *column = new QWidget(parent);
        // Two widgets make up this section, so they are wrapped in one column: the table expects a
        // single widget per builder.
        column->setObjectName(QStringLiteral("videoColumn"));
        auto *layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(12);
        layout->addWidget(new VideoLayoutSection(view, column));
        layout->addWidget(mediaSection(view, QStringLiteral("Video"), column));
        return column;
    });
    sections.set(InspectorSection::audio, [](View &view, QWidget *parent) -> QWidget * {
        return mediaSection(view, QStringLiteral("Audio"), parent);
    });
    sections.set(InspectorSection::videoFilters, [](View &view, QWidget *parent) -> QWidget * {
        return new VideoFiltersSection(view, parent);
    });
    sections.set(InspectorSection::beautyFilters, [](View &view, QWidget *parent) -> QWidget * {
        return new RetouchSection(view, parent);
    });
    sections.set(InspectorSection::actions, [](View &view, QWidget *parent) -> QWidget * {
        return new ActionsSection(view, parent);
    });
    sections.set(InspectorSection::chromaKey, [](View &view, QWidget *parent) -> QWidget * {
        return new ChromaKeySection(view, parent);
    });
    sections.set(InspectorSection::clipEffects, [](View &view, QWidget *parent) -> QWidget * {
        return new ClipEffectsSection(view, parent);
    });
    sections.set(InspectorSection::transition, [](View &view, QWidget *parent) -> QWidget * {
        auto *section = new TransitionSection(view, parent);
        // The guarded pointer is made inside the capture, so the lambda does not keep the raw
        // pointer that the builder returns.
        view.operations().toggleTransition = [section = QPointer(section)](bool on) {
            if (section)
                section->toggleTransition(on);
        };
        return section;
    });
    sections.set(InspectorSection::crop, [](View &view, QWidget *parent) -> QWidget * {
        auto *section = new CropSection(view, {}, parent);
        const QPointer<CropSection> crop(section);
        // Toggling and committing are separate operations on the same section; the commit is
        // scheduled by the section, which is why teardown below has something to cancel.
        view.operations().toggleCrop = [crop](bool on) {
            if (crop)
                crop->cropToggleChanged(on);
        };
        view.operations().commitCropRect = [crop](const SegmentCropRect &rect) {
            if (crop)
                crop->scheduleCropCommit(rect);
        };
        // The inspector's teardown also cancels a crop commit still pending.
        view.operations().closeAuxiliaryWindows = [crop, before = view.operations().closeAuxiliaryWindows] {
            if (before)
                before();
            if (crop)
                crop->cancelPendingCommit();
        };
        return section;
    });
    sections.set(InspectorSection::featureZoom, [](View &view, QWidget *parent) -> QWidget * {
        auto *section = new FeatureZoomSection(view, {}, parent);
        const QPointer<FeatureZoomSection> zoom(section);
        view.operations().setFeatureZoomEnabled = [zoom](bool on) {
            if (zoom)
                zoom->setFeatureZoomEnabled(on);
        };
        // Takes no arguments: the section commits from what it holds itself, unlike the crop
        // commit, which is given its rectangle.
        view.operations().commitFeatureZoom = [zoom] {
            if (zoom)
                zoom->commitFeatureZoom();
        };
        return section;
    });
}

} // namespace quorvel
