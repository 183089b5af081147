#include "InspectorProjectFixture.h"
#include "InspectorViewTestSupport.h"

#include "Quorvel/editor/ui/segment-inspector/shell/SegmentInspectorSections.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "tests/shared/ui-kit/TestWidgets.h"
#include "tests/testkit/WholeTexts.h"
#include "tests/testkit/WidgetPixels.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QToolButton>
#include <QStyle>

#include <algorithm>

namespace quorvel::testing {
namespace {

class InspectorWidthsTest : public InspectorProjectFixture {
protected:
    // A video clip with a retouch effect, a filter and a clip effect, so every list header
    // carries its "Clear All" and every list a card.
    SegmentModel clipWithEveryList()
    {
        const SegmentModel clip = segmentOf(AssetModelType::video);
        store.perform(QStringLiteral("Effects"), {clip.id}, {}, [&](EditorTransaction &transaction) {
            transaction.updateSegment(clip.id, [](SegmentModel &s) {
                s.beautyFilters = {{BeautyFilterModel::BeautyEffectType::skinSmoothing, 0.4}};
                s.filters = {{VideoFilterModel::FilterType::contrast, 1.1, std::nullopt}};
                s.clipEffects = {ClipEffectModel{QUuid::createUuid(), ClipEffectType::pulse, 0, 0.45,
                                                 {ClipEffectType::pulse, 0.5}}};
            });
        });
        select(*store.segment(clip.id));
        return *store.segment(clip.id);
    }
};

// The inspector pane is 360 to 440 wide: at each width every text of every section of every
// segment type shows whole (wrapped, or elided with the whole text in its tooltip), and the
// texts a user looks for are drawn.
TEST_F(InspectorWidthsTest, EveryTextShowsWholeAtThePanesWidths)
{
    const AssetModelType types[] = {AssetModelType::video, AssetModelType::image, AssetModelType::sticker,
                                    AssetModelType::audio, AssetModelType::text,  AssetModelType::caption,
                                    AssetModelType::subtitle};
    const QStringList looked = {QStringLiteral("Clean Voice"), QStringLiteral("Clip Out"), QStringLiteral("Add Filter")};
    QStringList drawn;
    for (const int width : {360, 400, 440}) {
        for (const AssetModelType type : types) {
            SCOPED_TRACE(toRaw(type).toStdString() + " at " + std::to_string(width));
            const SegmentModel segment = segmentOf(type);
            select(segment);
            SegmentInspectorView view(store, segment, nullptr, SegmentInspectorSections::standard());
            view.resize(width, 4000);
            view.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
            // Wrapped rows take their height once the posted layout requests have run.
            processEventsUntil([&] { return cutTexts(&view).isEmpty(); }, std::chrono::seconds(5));
            const QStringList cut = cutTexts(&view);
            EXPECT_TRUE(cut.isEmpty()) << cut.join(QStringLiteral("; ")).toStdString();

            const QImage grab = view.grab().toImage();
            for (QWidget *widget : view.findChildren<QWidget *>()) {
                const auto *label = qobject_cast<QLabel *>(widget);
                const auto *button = qobject_cast<QAbstractButton *>(widget);
                // A button whose title is led by a symbol is named by its plain title.
                const QString text = label    ? label->text()
                                     : button ? (button->accessibleName().isEmpty() ? button->text() : button->accessibleName())
                                              : QString();
                if (!looked.contains(text) || !widget->isVisibleTo(&view))
                    continue;
                const QRect rect = rectIn(&view, widget);
                EXPECT_GT(inkIn(grab, rect, grab.pixelColor(view.width() - 2, rect.center().y())), 20) << text.toStdString();
                drawn.append(text);
            }
        }
    }
    for (const QString &text : looked)
        EXPECT_TRUE(drawn.contains(text)) << text.toStdString() << " is in some inspector";
}

// A clip with retouch and clip effects, whose list headers each carry "Clear All", at the
// narrowest pane: every section's controls end inside the pane, so no value, unit or switch at a
// row's end is cut.
TEST_F(InspectorWidthsTest, ListHeadersFitTheNarrowestPaneAndNoSectionPassesItsEdge)
{
    const SegmentModel clip = clipWithEveryList();
    SegmentInspectorView view(store, clip, nullptr, SegmentInspectorSections::standard());
    view.resize(360, 4000);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    int clearAlls = 0;
    for (QWidget *widget : view.findChildren<QWidget *>()) {
        const auto *button = qobject_cast<QAbstractButton *>(widget);
        if (!button || !widget->isVisibleTo(&view))
            continue;
        clearAlls += button->text() == QStringLiteral("Clear All");
        EXPECT_LE(rectIn(&view, widget).right(), view.width() - 1)
            << (button->accessibleName().isEmpty() ? button->text() : button->accessibleName()).toStdString();
    }
    EXPECT_EQ(clearAlls, 3) << "the filter, clip effect and retouch headers";
}

// Short buttons are as wide as their titles and the button's own inset, not the style's least
// push-button width of 80: the flip toggles, the lists' "Clear All" (bordered) and the cards'
// borderless "Reset", which so ends where its card's content ends.
TEST_F(InspectorWidthsTest, ShortButtonsAreAsWideAsTheirTitles)
{
    SegmentInspectorView view(store, clipWithEveryList(), nullptr, SegmentInspectorSections::standard());
    view.resize(360, 4000);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    struct Case {
        QString title;
        int inset;
        int count;
    };
    const Case cases[] = {
        {QStringLiteral("H"), 10, 1},
        {QStringLiteral("V"), 10, 1},
        {QStringLiteral("Clear All"), 10, 3},
        {QStringLiteral("Reset"), 4, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        int seen = 0;
        for (QPushButton *button : view.findChildren<QPushButton *>()) {
            if (button->text() != c.title || !button->isVisibleTo(&view))
                continue;
            ++seen;
            EXPECT_EQ(button->width(), QFontMetrics(button->font()).horizontalAdvance(c.title) + 2 * c.inset);
            if (c.title == QStringLiteral("Reset")) {
                const QWidget *card = button->parentWidget();
                EXPECT_EQ(rectIn(&view, button).right(), rectIn(&view, card).right() - 8) << "at the card's padding";
            }
        }
        EXPECT_EQ(seen, c.count);
    }

    // The "Add" menus draw their arrow in the corner: the title's ink ends before it.
    const QImage grab = view.grab().toImage();
    int menus = 0;
    for (QToolButton *menu : view.findChildren<QToolButton *>()) {
        if (!menu->menu() || !menu->isVisibleTo(&view))
            continue;
        SCOPED_TRACE(menu->accessibleName().toStdString());
        ++menus;
        const QImage button = grab.copy(rectIn(&view, menu));
        const int arrow = menu->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, menu);
        // Ink is what stands out from the plate, the band's most common lightness.
        const int top = button.height() * 3 / 10;
        const int bottom = button.height() * 6 / 10;
        QList<int> lightness;
        for (int y = top; y < bottom; ++y)
            for (int x = 2; x < button.width() - 2; ++x)
                lightness.append(button.pixelColor(x, y).lightness());
        std::sort(lightness.begin(), lightness.end());
        const int plate = lightness.value(lightness.size() / 2);
        int inkRight = -1;
        for (int y = top; y < bottom; ++y)
            for (int x = 2; x < button.width() - 2; ++x)
                if (std::abs(button.pixelColor(x, y).lightness() - plate) > 70)
                    inkRight = std::max(inkRight, x);
        EXPECT_GT(inkRight, button.width() / 2) << "the title is drawn";
        EXPECT_LT(inkRight, button.width() - arrow) << "the title stays clear of the arrow";
    }
    EXPECT_EQ(menus, 3) << "the filter, retouch and clip effect menus";
}

// The cards' borderless buttons (the trash symbols and "Reset") change nothing under the pointer:
// no plate and no outline appear.
TEST_F(InspectorWidthsTest, BorderlessButtonsDrawNoPlateUnderThePointer)
{
    SegmentInspectorView view(store, clipWithEveryList(), nullptr, SegmentInspectorSections::standard());
    view.resize(360, 4000);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QList<QAbstractButton *> borderless;
    for (QAbstractButton *button : view.findChildren<QAbstractButton *>()) {
        const bool trash = button->text() == symbolGlyph(QStringLiteral("trash"));
        if ((trash || button->text() == QStringLiteral("Reset")) && button->isVisibleTo(&view))
            borderless.append(button);
    }
    EXPECT_EQ(borderless.size(), 5) << "a trash and a Reset on the filter and retouch cards, a trash on the clip effect's";
    for (QAbstractButton *button : borderless) {
        SCOPED_TRACE((button->text() + QLatin1Char(' ') + button->parentWidget()->metaObject()->className()).toStdString());
        const QImage resting = button->grab().toImage();
        button->setAttribute(Qt::WA_UnderMouse, true);
        pointerEnters(button);
        QCoreApplication::processEvents();
        const QImage hovered = button->grab().toImage();
        button->setAttribute(Qt::WA_UnderMouse, false);
        pointerLeaves(button);
        EXPECT_EQ(hovered, resting);
    }
}

} // namespace
} // namespace quorvel::testing
