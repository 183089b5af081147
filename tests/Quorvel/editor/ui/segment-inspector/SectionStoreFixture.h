#pragma once

#include "InspectorProjectFixture.h"
#include "InspectorViewTestSupport.h"

#include <QApplication>
#include <QSlider>

#include <functional>
#include <memory>

namespace quorvel::testing {

// The project of every segment type, with a count of the store's transactions per label and
// the user's ways of editing: typing into a number box, dragging a slider.
class SectionStoreFixture : public InspectorProjectFixture {
protected:
    SectionStoreFixture()
    {
        QObject::connect(&store, &EditorStore::observedWrite, &store, [this](const QString &field) {
            if (field == QLatin1String("lastPerformedActionLabel") && store.lastPerformedActionLabel())
                ++m_performed[*store.lastPerformedActionLabel()];
        });
    }

    // The transactions performed under a label, also those that changed nothing.
    qsizetype performs(const QString &label) const { return m_performed.value(label); }

    void edit(const QUuid &id, const std::function<void(SegmentModel &)> &body)
    {
        store.perform(QStringLiteral("Agent Edit"), {id}, {},
                      [&](EditorTransaction &transaction) { transaction.updateSegment(id, body); });
    }

    std::unique_ptr<SegmentInspectorView> open(const SegmentModel &segment)
    {
        select(segment);
        auto view = std::make_unique<SegmentInspectorView>(store, *store.segment(segment.id));
        showInspector(*view);
        return view;
    }

    // A number typed into a box and confirmed with Return.
    static void type(SegmentInspectorView &view, NumericMiniField *field, const QString &text)
    {
        QApplication::setActiveWindow(&view);
        field->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }));
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
        field->clearFocus();
    }

    // A slider dragged to `tick` and let go, as the mouse does it.
    static void drag(QSlider *slider, int tick, const std::function<void()> &whilePressed = {})
    {
        slider->setSliderDown(true);
        if (whilePressed)
            whilePressed();
        slider->setValue(tick);
        slider->setSliderDown(false);
    }

    SegmentModel stored(const QUuid &id) const { return *store.segment(id); }

    QHash<QString, qsizetype> m_performed;
};

} // namespace quorvel::testing
