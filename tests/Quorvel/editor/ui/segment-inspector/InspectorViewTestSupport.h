#pragma once

#include "Quorvel/editor/ui/segment-inspector/controls/InspectorRows.h"
#include "Quorvel/editor/ui/segment-inspector/shell/SegmentInspectorView.h"

#include <QImage>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace quorvel::testing {

// An inspector laid out in a pane-sized window under the offscreen platform.
inline void showInspector(SegmentInspectorView &view)
{
    view.resize(360, 1400);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
}

// The part of a grab that a child widget covers.
inline QImage regionOf(const QImage &grab, const QWidget &view, const QWidget &child)
{
    const QRect rect(child.mapTo(&view, QPoint(0, 0)), child.size());
    return grab.copy(rect);
}

// Pixels of `rect` that differ from the background colour sampled at `background`: the ink of
// text and controls drawn there.
inline int inkPixels(const QImage &grab, const QRect &rect, const QPoint &background)
{
    const QColor base = grab.pixelColor(background);
    int ink = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = grab.pixelColor(x, y);
            if (std::abs(c.red() - base.red()) + std::abs(c.green() - base.green()) + std::abs(c.blue() - base.blue()) > 60)
                ++ink;
        }
    return ink;
}

// The run of columns of `image` that stand off the ground colour somewhere between rows `top` and
// `bottom`, from the first such column to the next one all of the ground again: where a plate lighter
// than the ground lies, whatever text is drawn on it. {-1, 0} when every column is ground.
inline std::pair<int, int> runOffGround(const QImage &image, int top, int bottom, const QColor &ground)
{
    auto offGround = [&](int x) {
        for (int y = std::max(top, 0); y <= std::min(bottom, image.height() - 1); ++y) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green()) + std::abs(c.blue() - ground.blue()) > 12)
                return true;
        }
        return false;
    };
    int left = 0;
    while (left < image.width() && !offGround(left))
        ++left;
    if (left == image.width())
        return {-1, 0};
    int right = left;
    while (right < image.width() && offGround(right))
        ++right;
    return {left, right - left};
}

// The shell alone: the header, every other section standing in by its title, and a transform
// section of one Scale slider row over the state that commits "Update Transform".
inline SegmentInspectorSections sectionsWithScaleRow()
{
    SegmentInspectorSections sections;
    sections.set(InspectorSection::header, *SegmentInspectorSections::standard().builder(InspectorSection::header));
    sections.set(InspectorSection::transform, [](SegmentInspectorView &view, QWidget *parent) -> QWidget * {
        InspectorSliderRow::Config config;
        config.title = QStringLiteral("Scale");
        config.value = {[&view] { return view.state().scale; }, [&view](double value) { view.state().scale = value; }};
        config.lower = 0.1;
        config.upper = 4;
        config.suffix = QStringLiteral("x");
        config.fractionDigits = 2;
        config.onCommit = [&view] {
            const double scale = view.state().scale;
            view.commit(QStringLiteral("Update Transform"), [scale](EditorTransaction &transaction, const QUuid &id) {
                transaction.updateSegment(id, [&](SegmentModel &segment) {
                    segment.transform.scaleX = scale;
                    segment.transform.scaleY = scale;
                });
            });
        };
        auto *row = new InspectorSliderRow(std::move(config), parent);
        QObject::connect(&view, &SegmentInspectorView::stateChanged, row, &InspectorSliderRow::refresh);
        return row;
    });
    return sections;
}

} // namespace quorvel::testing
