/*
 * Puts a forwarding wrapper in front of the editor a lane view already has, so that a test can
 * answer chosen requests and let the rest reach the real editor. Construction remembers the
 * current editor and installs the wrapper; destruction puts the remembered one back. Five requests
 * look first at a std::function member and are forwarded while it is empty. Void requests pass
 * through one null-checking helper, while those with a result test the inner pointer themselves
 * and fall back to a neutral value.
 */
#pragma once

#include "Quorvel/editor/ui/timeline-lanes/LaneContentView.h"

#include <QPointer>

#include <functional>

namespace quorvel::testing {

// Stands between the lanes and their editor while it lives: every request goes on to the editor
// the lanes had, except those a test answers itself through the functions below.
class LaneEditorSpy : public LaneEditor {
public:
    // The old editor is read in the initializer list, before the body installs this object. Read
    // after the installation it would be the spy itself, and a forwarded call would recurse
    // without end.
    explicit LaneEditorSpy(LaneContentView &lanes) : m_lanes(&lanes), m_inner(lanes.laneEditor())
    {
        lanes.setLaneEditor(this);
    }
    ~LaneEditorSpy() override
    {
        // The view may be gone already, which the guarded pointer reports as null, or another
        // editor may have been installed since; in both cases nothing is restored. Nested spies
        // therefore have to end in the reverse order of their creation: the inner one hands back
        // to the outer one, which hands back to the first editor.
        if (m_lanes && m_lanes->laneEditor() == this)
            m_lanes->setLaneEditor(m_inner);
    }
    // The view holds this object's address and the destructor compares against it, so a copy would
    // not be the installed editor.
    LaneEditorSpy(const LaneEditorSpy &) = delete;
    LaneEditorSpy &operator=(const LaneEditorSpy &) = delete;

    // The editor the lanes had.
    LaneEditor *inner() const { return m_inner; }

    // Looked up at the moment of the call, so a test may set or clear them while the spy is
    // installed. A set function replaces the inner editor for that request: the inner editor does
    // not hear of it, and the function's result is what the lanes receive.
    std::function<void(double)> seeking;
    std::function<bool(const QUuid &, double, const QUuid &)> moving;
    std::function<bool(const QUuid &, double, double)> resizing;
    std::function<TimelineTrimCommitResult(const QUuid &, TimelineTrimEdge, double, double)> retiming;
    std::function<void(const TimelineStorylineEdge &)> selectingEdge;

    void selectSegment(std::optional<QUuid> id) override { forward([&](LaneEditor &e) { e.selectSegment(id); }); }
    void toggleSegmentSelection(const QUuid &id) override { forward([&](LaneEditor &e) { e.toggleSegmentSelection(id); }); }
    void selectAllSegments() override { forward([](LaneEditor &e) { e.selectAllSegments(); }); }
    void selectSegments(const QSet<QUuid> &ids) override { forward([&](LaneEditor &e) { e.selectSegments(ids); }); }
    void clearSelection() override { forward([](LaneEditor &e) { e.clearSelection(); }); }
    void selectTrack(std::optional<QUuid> id) override { forward([&](LaneEditor &e) { e.selectTrack(id); }); }
    void selectStorylineEdge(const TimelineStorylineEdge &edge) override
    {
        // Returning the void call also leaves the method, which keeps the request from being
        // forwarded as well.
        if (selectingEdge)
            return selectingEdge(edge);
        forward([&](LaneEditor &e) { e.selectStorylineEdge(edge); });
    }
    void showInspector() override { forward([](LaneEditor &e) { e.showInspector(); }); }
    bool moveSegment(const QUuid &id, double start, const QUuid &track) override
    {
        if (moving)
            return moving(id, start, track);
        return m_inner && m_inner->moveSegment(id, start, track);
    }
    bool moveSegmentToNewTrack(const QUuid &id, double start, int index) override
    {
        return m_inner && m_inner->moveSegmentToNewTrack(id, start, index);
    }
    bool resizeSegment(const QUuid &id, double start, double duration) override
    {
        if (resizing)
            return resizing(id, start, duration);
        return m_inner && m_inner->resizeSegment(id, start, duration);
    }
    TimelineTrimCommitResult retimeSegment(const QUuid &id, TimelineTrimEdge edge, double start, double duration) override
    {
        if (retiming)
            return retiming(id, edge, start, duration);
        // Without an inner editor the caller gets a value-initialized result, just as the bool
        // requests answer false.
        return m_inner ? m_inner->retimeSegment(id, edge, start, duration) : TimelineTrimCommitResult{};
    }
    void reorderTrack(const QUuid &id, int index) override { forward([&](LaneEditor &e) { e.reorderTrack(id, index); }); }
    void toggleTrackVisibility(const QUuid &id) override { forward([&](LaneEditor &e) { e.toggleTrackVisibility(id); }); }
    void deleteSelection() override { forward([](LaneEditor &e) { e.deleteSelection(); }); }
    bool deleteSegment(const QUuid &id) override { return m_inner && m_inner->deleteSegment(id); }
    bool splitSegment(const QUuid &id, double time) override { return m_inner && m_inner->splitSegment(id, time); }
    bool insertSpace(double time, double length) override { return m_inner && m_inner->insertSpace(time, length); }
    bool resizeStoryGap(const std::optional<QUuid> &left, const std::optional<QUuid> &right, double length,
                        const QString &label) override
    {
        return m_inner && m_inner->resizeStoryGap(left, right, length, label);
    }
    bool compressEmptySpace() override { return m_inner && m_inner->compressEmptySpace(); }
    bool createSegment(const AssetModel &asset, const QUuid &track, double duration, double time) override
    {
        return m_inner && m_inner->createSegment(asset, track, duration, time);
    }
    bool createDefaultSegment(AssetModelType type, const QUuid &track, double duration, double time) override
    {
        return m_inner && m_inner->createDefaultSegment(type, track, duration, time);
    }
    bool pasteTrack(const QUuid &id) override { return m_inner && m_inner->pasteTrack(id); }
    void copySegment(const QUuid &id) override { forward([&](LaneEditor &e) { e.copySegment(id); }); }
    void copyTrack(const QUuid &id) override { forward([&](LaneEditor &e) { e.copyTrack(id); }); }
    void showToast(const QString &message) override { forward([&](LaneEditor &e) { e.showToast(message); }); }
    // The state queries from here on have no function to replace them. A test that needs another
    // answer has to bring the real editor into that state.
    bool isApplyingAgentYAML() const override { return m_inner && m_inner->isApplyingAgentYAML(); }
    QList<AssetModel> assets() const override { return m_inner ? m_inner->assets() : QList<AssetModel>{}; }
    bool canPaste(const QUuid &id, std::optional<AssetModelType> type) const override
    {
        return m_inner && m_inner->canPaste(id, type);
    }
    bool canPasteTrack() const override { return m_inner && m_inner->canPasteTrack(); }
    bool canCompressEmptySpace() const override { return m_inner && m_inner->canCompressEmptySpace(); }
    bool isMainStorylineTrack(const QUuid &id) const override { return m_inner && m_inner->isMainStorylineTrack(id); }
    bool trimsBySpeed(const QUuid &id) const override { return m_inner && m_inner->trimsBySpeed(id); }
    // The two fallbacks differ: a neutral zoom of 1, but a base scale of 0, which a caller must
    // not divide by.
    double zoomLevel() const override { return m_inner ? m_inner->zoomLevel() : 1; }
    double basePixelsPerSecond() const override { return m_inner ? m_inner->basePixelsPerSecond() : 0; }
    void setZoomLevel(double zoom) override { forward([&](LaneEditor &e) { e.setZoomLevel(zoom); }); }
    void seekTo(double seconds) override
    {
        if (seeking)
            return seeking(seconds);
        forward([&](LaneEditor &e) { e.seekTo(seconds); });
    }
    void setScrubbing(bool scrubbing) override { forward([&](LaneEditor &e) { e.setScrubbing(scrubbing); }); }
    void playheadEdgeSnapChanged(bool snapped) override { forward([&](LaneEditor &e) { e.playheadEdgeSnapChanged(snapped); }); }
    void observeScrollOffset(double x) override { forward([&](LaneEditor &e) { e.observeScrollOffset(x); }); }
    void observeVisibleTracks(const QList<QUuid> &ids, std::optional<QUuid> top, std::optional<QUuid> bottom) override
    {
        forward([&](LaneEditor &e) { e.observeVisibleTracks(ids, top, bottom); });
    }
    bool isTabCompletePredictionEnabled() const override { return m_inner && m_inner->isTabCompletePredictionEnabled(); }
    void acceptPrediction() override { forward([](LaneEditor &e) { e.acceptPrediction(); }); }
    void dismissPrediction() override { forward([](LaneEditor &e) { e.dismissPrediction(); }); }
    bool restorePrediction() override { return m_inner && m_inner->restorePrediction(); }

private:
    // Const although the request may change the editor, because the editor is only pointed to and
    // is not part of this object. The request runs before this returns, so lambdas may capture
    // their caller's arguments by reference. With no inner editor it is dropped silently.
    void forward(const std::function<void(LaneEditor &)> &request) const
    {
        if (m_inner)
            request(*m_inner);
    }

    // Turns null by itself when a test destroys the view before the spy.
    QPointer<LaneContentView> m_lanes;
    // Not owned, and null if the lanes had no editor. Its destruction would go unnoticed here, so
    // it must outlive the spy.
    LaneEditor *m_inner;
};

} // namespace quorvel::testing
