// The generate variant's card and the style chip, drawn offscreen and read back.

#include "ChatViewTestSupport.h"
#include "Quorvel/editor/ui/chat-view/generate/GenerateStatusPill.h"
#include "Quorvel/editor/ui/chat-view/generate/GenerateStyleChip.h"
#include "Quorvel/editor/ui/chat-view/generate/GenerateVariantPopover.h"
#include "shared/ui-kit/ContinuousCorners.h"
#include "shared/ui-kit/SystemColors.h"
#include "tests/shared/ui-kit/TestWidgets.h"
#include "tests/testkit/TestEnvironment.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using testing::countPixels;
using testing::processEventsUntil;
using testing::SteppedClock;

// Builds the job that each card below shows. seedIndex counts from zero, so 3 is titled "Variant
// 4". Without provenance the job is given no result, which is how the tests reach a card without
// metadata.
GenerateJob variantJob(qint64 seedIndex, GenerateJobStatus status, bool background, std::optional<GenerateProvenance> provenance)
{
    GenerateJob job;
    job.id = QUuid::createUuid();
    job.seedIndex = seedIndex;
    job.status = status;
    job.isBackground = background;
    job.error = QStringLiteral("the backend's error text");
    if (provenance)
        job.result = GenerateResult{QStringLiteral("/w/assets/image/a.png"), QStringLiteral("a.png"), AssetModelType::image, provenance};
    return job;
}

// The names of the metadata's items, top to bottom.
QStringList metadataItems(const GenerateVariantMetadata &metadata)
{
    // Walks the layout instead of searching the children, because the layout's index gives the
    // order on the card. Layout items without a widget, such as spacers, are skipped, and a row
    // without an object name is reported as "ids".
    QStringList names;
    for (int i = 0; i < metadata.layout()->count(); ++i)
        if (QWidget *item = metadata.layout()->itemAt(i)->widget())
            names.append(item->objectName().isEmpty() ? QStringLiteral("ids") : item->objectName());
    return names;
}

TEST(GenerateVariantPopoverTest, TheCardShowsTheVariantItsPillAndTheRecordedMetadataInOrder)
{
    GenerateProvenance provenance;
    provenance.toolId = QStringLiteral("text_to_image");
    provenance.modeId = QStringLiteral("image_detail");
    provenance.seed = 42;
    provenance.prompt = QStringLiteral("l1\nl2\nl3\nl4\nl5\nl6\nl7\nl8\nl9\nl10");
    provenance.inputAssetPaths = {{QStringLiteral("source"), QStringLiteral("assets/image/b.png")},
                                  {QStringLiteral("Mask"), QStringLiteral("assets/image/m.png")}};
    // The keys are given unsorted; the card is expected to list them as fifty, long, steps, style,
    // with the number and the short string as inline pairs.
    provenance.parameters = {{QStringLiteral("style"), DynamicJSONValue(QStringLiteral("noir"))},
                             {QStringLiteral("steps"), DynamicJSONValue(qint64(30))},
                             {QStringLiteral("fifty"), DynamicJSONValue(QString(50, QLatin1Char('x')))},
                             {QStringLiteral("long"), DynamicJSONValue(QString(51, QLatin1Char('y')))}};
    GenerateVariantPopover popover(variantJob(3, GenerateJobStatus::failed, true, provenance), std::nullopt, {});
    EXPECT_EQ(popover.findChild<QLabel *>(QStringLiteral("variantTitle"))->text(), QStringLiteral("Variant 4"));
    // The card's texts in the platform's text styles: a 13-pixel semibold headline, captions of 10.
    const struct {
        const char *label;
        int pixels;
        QFont::Weight weight;
    } styles[] = {{"variantTitle", 13, QFont::DemiBold}, {"metadataSection:Input Assets", 10, QFont::DemiBold}};
    for (const auto &style : styles) {
        SCOPED_TRACE(style.label);
        auto *label = popover.findChild<QLabel *>(QString::fromLatin1(style.label));
        ASSERT_TRUE(label);
        EXPECT_EQ(label->font().pixelSize(), style.pixels);
        EXPECT_EQ(label->font().weight(), style.weight);
    }
    auto *pill = popover.findChild<GenerateStatusPill *>();
    ASSERT_TRUE(pill);
    EXPECT_EQ(pill->text(), QStringLiteral("Error"));
    ASSERT_TRUE(popover.metadata());
    // Keys in code-point order ("Mask" before "source"); 50 characters stay inline, 51 become a block.
    EXPECT_EQ(metadataItems(*popover.metadata()),
              (QStringList{"metadataTextBlock:Prompt", "ids", "metadataSection:Input Assets", "metadataPair:Mask",
                           "metadataPair:source", "metadataSection:Parameters", "metadataPair:fifty", "metadataTextBlock:long",
                           "metadataPair:steps", "metadataPair:style"}));
    // The failed job carries an error text, but the card is expected to report the failure through
    // the pill, so no label may contain that text.
    for (QLabel *label : popover.findChildren<QLabel *>())
        EXPECT_FALSE(label->text().contains(QStringLiteral("the backend's error text")));

    // The prompt block shows four lines and copies all ten, confirming for 1.5 s.
    auto *prompt = popover.findChild<MetadataTextBlock *>(QStringLiteral("metadataTextBlock:Prompt"));
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->shownValue(), QStringLiteral("l1\nl2\nl3\nl4\u2026"));
    popover.show();
    {
        // The confirmation ends on this clock, which the test moves in 10 ms steps.
        SteppedClock clock;
        // Read before the click, so the measured time covers the whole confirmation. The stepped
        // clock lives only in this block and is gone before the card is drawn.
        const Clock::TimePoint pressed = clock.clock().now();
        QTest::mouseClick(prompt->copyButton(), Qt::LeftButton);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), *provenance.prompt);
        EXPECT_TRUE(prompt->showCopiedFeedback());
        // At most 300 steps of 10 ms, so 3 s of stepped time: a confirmation that does not end
        // leaves the loop and fails the assertion after it.
        for (int step = 0; step < 300 && prompt->showCopiedFeedback(); ++step)
            clock.advance(std::chrono::milliseconds(10));
        ASSERT_FALSE(prompt->showCopiedFeedback());
        // The lower bound sits 50 ms under the 1.5 s, and the loop gives the upper one. A
        // confirmation ending after 1 s would measure about 1000 and fail.
        EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(clock.clock().now() - pressed).count(), 1450);
    }

    const QImage image = popover.grab().toImage();
    // The grabbed image counts device pixels, while the rectangles below are in widget
    // coordinates; the two line up when the device pixel ratio is 1.
    EXPECT_EQ(image.width(), GenerateVariantPopover::width);
    // Titles and values in the primary label colour, white at 0.85: nothing is drawn full white.
    EXPECT_EQ(countPixels(image, image.rect(), [](QColor c) { return c.lightness() > 235; }), 0);
    // The red pill is drawn in the header.
    const QRect pillFrame(pill->mapTo(&popover, QPoint(0, 0)), pill->size());
    EXPECT_GT(countPixels(image, pillFrame, [](QColor c) { return c.red() > 150 && c.green() < 120 && c.blue() < 120; }), 5);
    // The prompt's field is the dark (0.14, 0.15, 0.18) fill.
    auto *field = prompt->findChild<QLabel *>(QStringLiteral("metadataBlockValue"));
    const QRect fieldFrame(field->mapTo(&popover, QPoint(0, 0)), field->size());
    // 0.14, 0.15 and 0.18 of 255 are 35.7, 38.25 and 45.9, which round to 36, 38 and 46. A third
    // of the field is enough because the prompt's text covers part of the fill.
    EXPECT_GT(countPixels(image, fieldFrame, [](QColor c) { return c.red() == 36 && c.green() == 38 && c.blue() == 46; }),
              fieldFrame.width() * fieldFrame.height() / 3);
}

TEST(GenerateVariantPopoverTest, LongValuesWrapToFourLinesAndCutWhatTheCardCannotHold)
{
    // 60 words of nine letters and 59 spaces make 599 characters without a line end, so the breaks
    // inside this text come from wrapping alone.
    const QString words = QStringList(60, QStringLiteral("cinematic")).join(QLatin1Char(' '));
    struct Case {
        const char *name;
        QString prompt;
        int shownLines;
        bool cut;
    };
    // Lines are counted after wrapping, and empty ones count. The last case has five lines, a,
    // empty, b, empty and c, so four are shown and the fourth, itself empty, ends in the ellipsis.
    // "dusk", an empty line and "rain" make three and stay whole.
    const QList<Case> cases{
        {"one long line wraps and stops at four", words, 4, true},
        {"two short lines stay whole", QStringLiteral("dusk\nrain"), 2, false},
        {"a fifth line is cut after the fourth", QStringLiteral("a\nb\nc\nd\ne"), 4, true},
        {"a long third paragraph fills the last line", QStringLiteral("a\nb\n") + words, 4, true},
        {"a blank line between paragraphs is one line", QStringLiteral("dusk\n\nrain"), 3, false},
        {"blank lines count towards the four", QStringLiteral("a\n\nb\n\nc"), 4, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GenerateProvenance provenance;
        provenance.toolId = QStringLiteral("t");
        provenance.modeId = QStringLiteral("m");
        provenance.prompt = c.prompt;
        GenerateVariantPopover popover(variantJob(0, GenerateJobStatus::completed, false, provenance), std::nullopt, {});
        popover.show();
        // Wrapping depends on the field's width, so the pending layout work has to run before the
        // lines and widths are read.
        QCoreApplication::processEvents();
        auto *prompt = popover.findChild<MetadataTextBlock *>(QStringLiteral("metadataTextBlock:Prompt"));
        ASSERT_TRUE(prompt);
        auto *field = prompt->findChild<QLabel *>(QStringLiteral("metadataBlockValue"));
        // shownValue holds the breaks made by wrapping as well as the prompt's own, which is why
        // splitting it gives the number of lines drawn.
        const QStringList lines = prompt->shownValue().split(QLatin1Char('\n'));
        EXPECT_EQ(lines.size(), c.shownLines);
        EXPECT_EQ(lines.last().endsWith(QChar(0x2026)), c.cut);
        for (const QString &line : lines)
            EXPECT_LE(field->fontMetrics().horizontalAdvance(line), field->contentsRect().width()) << line.toStdString();
        // The field's height follows the lines shown plus a fixed 16 pixels: with a line spacing
        // of 12, two lines would give 40 and four would give 64.
        EXPECT_EQ(field->height(), c.shownLines * field->fontMetrics().lineSpacing() + 16);
        EXPECT_EQ(popover.geometry().width(), GenerateVariantPopover::width);
    }

    // Copying takes the whole value as it is, its line ends too.
    MetadataTextBlock block(QStringLiteral("Prompt"), QStringLiteral("one\r\ntwo\rthree"), true);
    block.show();
    QTest::mouseClick(block.copyButton(), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("one\r\ntwo\rthree"));

    // Ids too long for the row are cut to what each column gets, with an ellipsis.
    GenerateProvenance ids;
    // Eighty letters without a space offer no place to wrap, so the id can only be shortened. The
    // seed of one digit is expected whole further down.
    ids.toolId = QString(80, QLatin1Char('t'));
    ids.modeId = QString(80, QLatin1Char('m'));
    ids.seed = 7;
    GenerateVariantPopover popover(variantJob(0, GenerateJobStatus::completed, false, ids), std::nullopt, {});
    popover.show();
    QCoreApplication::processEvents();
    for (const char *pair : {"metadataPair:Tool", "metadataPair:Mode"}) {
        SCOPED_TRACE(pair);
        auto *value = popover.findChild<QWidget *>(QString::fromLatin1(pair))->findChild<QLabel *>(QStringLiteral("metadataValue"));
        EXPECT_TRUE(value->text().endsWith(QChar(0x2026)));
        EXPECT_LE(value->fontMetrics().horizontalAdvance(value->text()), value->width());
        // The value's right edge, mapped into the card, has to stay at least 12 pixels inside the
        // card's edge, so a long tool id cannot push the mode out of view.
        EXPECT_LE(value->mapTo(&popover, QPoint(value->width(), 0)).x(), GenerateVariantPopover::width - 12);
        // What is cut stays cut: no tooltip under the pointer gives the whole id.
        QHelpEvent hover(QEvent::ToolTip, QPoint(4, 4), value->mapToGlobal(QPoint(4, 4)));
        // sendEvent delivers the event before it returns, so a tooltip would already be up at the
        // check. Hiding it afterwards keeps one pair's tooltip from being counted against the
        // next.
        QApplication::sendEvent(value, &hover);
        EXPECT_FALSE(QToolTip::isVisible()) << QToolTip::text().toStdString();
        QToolTip::hideText();
    }
    EXPECT_EQ(popover.findChild<QWidget *>(QStringLiteral("metadataPair:Seed"))->findChild<QLabel *>(QStringLiteral("metadataValue"))->text(),
              QStringLiteral("7"));

    // Ids that fit the row are shown whole, never cut by the fraction of a pixel.
    GenerateProvenance shortIds;
    shortIds.toolId = QStringLiteral("text_to_image");
    shortIds.modeId = QStringLiteral("image_detail");
    shortIds.seed = 42;
    GenerateVariantPopover fitting(variantJob(0, GenerateJobStatus::completed, false, shortIds), std::nullopt, {});
    fitting.show();
    QCoreApplication::processEvents();
    // Compares with the full id, so even one letter replaced by an ellipsis fails; a measured
    // width rounded down would be enough to cause that.
    for (const auto &[pair, id] : {std::pair{"metadataPair:Tool", shortIds.toolId}, std::pair{"metadataPair:Mode", shortIds.modeId}}) {
        SCOPED_TRACE(pair);
        EXPECT_EQ(fitting.findChild<QWidget *>(QString::fromLatin1(pair))->findChild<QLabel *>(QStringLiteral("metadataValue"))->text(), id);
    }
}

// Under the pointer the copy button sits on an accent plate with continuous corners of radius 4.
TEST(GenerateVariantPopoverTest, TheHoveredCopyButtonsPlateHasContinuousCorners)
{
    MetadataTextBlock block(QStringLiteral("Prompt"), QStringLiteral("dusk"), true);
    block.show();
    QWidget *button = block.copyButton();
    // The enter event is sent by hand, so the hover does not depend on where the real pointer is.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QCoreApplication::sendEvent(button, &enter);
    ASSERT_TRUE(block.isCopyHovered());
    QImage drawn(button->size(), QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    // Drawing without the window background onto a transparent image leaves the pixels outside the
    // plate transparent, as they are in the expected image.
    button->render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
    QImage expected(button->size(), QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::transparent);
    {
        QPainter painter(&expected);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(continuousRoundedRect(QRectF(QPointF(), QSizeF(button->size())), 4),
                         SystemColors::withOpacity(SystemColors::accent(), 0.1));
    }
    // The four corners, clear of the symbol and the word (6 points in from the sides).
    const int w = button->width(), h = button->height();
    // Four squares of 6 by 6 pixels, 144 in all, compared for exact equality: the antialiased edge
    // pixels must match too, so the plate has to have the same outline, colour and opacity.
    for (const QPoint &origin : {QPoint(0, 0), QPoint(w - 6, 0), QPoint(0, h - 6), QPoint(w - 6, h - 6)})
        for (int y = origin.y(); y < origin.y() + 6; ++y)
            for (int x = origin.x(); x < origin.x() + 6; ++x) {
                SCOPED_TRACE(::testing::Message() << "pixel " << x << "," << y);
                EXPECT_EQ(drawn.pixel(x, y), expected.pixel(x, y));
            }
}

TEST(GenerateVariantPopoverTest, MissingMetadataAndOptionalFieldsAreLeftOut)
{
    // No provenance means no result, so metadata() is null and the card shows the notice label in
    // its place.
    GenerateVariantPopover bare(variantJob(0, GenerateJobStatus::queued, true, std::nullopt), std::nullopt, {});
    EXPECT_EQ(bare.findChild<QLabel *>(QStringLiteral("variantTitle"))->text(), QStringLiteral("Variant 1"));
    EXPECT_EQ(bare.findChild<GenerateStatusPill *>()->text(), QStringLiteral("Queued (Background)"));
    EXPECT_FALSE(bare.metadata());
    EXPECT_EQ(bare.findChild<QLabel *>(QStringLiteral("metadataMissing"))->text(),
              QStringLiteral("Metadata not available for this variant yet."));

    GenerateProvenance plain;
    plain.toolId = QStringLiteral("t");
    plain.modeId = QStringLiteral("m");
    // Sets the optional to an empty string, which is not the same as leaving it unset: the card is
    // expected to leave the prompt block out here too.
    plain.prompt = QString();
    GenerateVariantPopover done(variantJob(1, GenerateJobStatus::completed, true, plain), std::nullopt, {});
    EXPECT_EQ(done.findChild<GenerateStatusPill *>()->text(), QStringLiteral("Done"));
    // With neither prompt, inputs nor parameters, the ids row is the only item; section titles
    // without content are left out as well.
    EXPECT_EQ(metadataItems(*done.metadata()), QStringList{"ids"});
    EXPECT_FALSE(done.findChild<QWidget *>(QStringLiteral("metadataPair:Seed")));
    // Three blanks are a non-empty value and are not trimmed away, so the block appears.
    plain.prompt = QStringLiteral("   ");
    GenerateVariantPopover blank(variantJob(1, GenerateJobStatus::completed, false, plain), std::nullopt, {});
    EXPECT_TRUE(blank.findChild<MetadataTextBlock *>(QStringLiteral("metadataTextBlock:Prompt"))) << "a prompt of blanks is shown";

    // Records the callback's calls in order; the final comparison fails if showing the card
    // already reports a hover or if one event is reported twice.
    QList<bool> hovers;
    GenerateVariantPopover hovered(variantJob(0, GenerateJobStatus::inProgress, false, std::nullopt), std::nullopt,
                                   [&](bool inside) { hovers.append(inside); });
    hovered.show();
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(&hovered, &enter);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&hovered, &leave);
    EXPECT_EQ(hovers, (QList<bool>{true, false}));
}

TEST(GenerateStyleChipTest, LooksFollowSelectionHoverAndDisabling)
{
    const QColor accent = SystemColors::accent();
    // Selection decides fill and stroke and wins over the hover tint. Hover adds the 1.02 scale
    // only on an enabled chip, and disabling sets the opacity to 0.6 whether the chip is selected
    // or not.
    const struct {
        const char *name;
        bool selected, disabled, hovered;
        QColor fill;
        double strokeWidth;
        double scale;
        double opacity;
    } table[] = {
        {"plain", false, false, false, QColor::fromRgbF(0.10f, 0.11f, 0.13f), 1, 1, 1},
        {"hovered", false, false, true, SystemColors::withOpacity(accent, 0.12), 1, 1.02, 1},
        {"selected and hovered", true, false, true, accent, 1.5, 1.02, 1},
        {"selected and disabled", true, true, true, accent, 1.5, 1, 0.6},
        {"disabled under the pointer", false, true, true, QColor::fromRgbF(0.10f, 0.11f, 0.13f), 1, 1, 0.6},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.name);
        const GenerateStyleChip::Look look = GenerateStyleChip::look(row.selected, row.disabled, row.hovered);
        EXPECT_EQ(look.fill, row.fill);
        EXPECT_EQ(look.strokeWidth, row.strokeWidth);
        EXPECT_EQ(look.scale, row.scale);
        EXPECT_EQ(look.opacity, row.opacity);
        // Checks both directions: a selected chip's text must be white, and an unselected one's
        // must be some other colour.
        EXPECT_EQ(look.text == QColor(Qt::white), row.selected);
    }

    GenerateStyleOption option{QStringLiteral("noir"), QStringLiteral("Film Noir"), QStringLiteral("noir"), AssetModelType::image, {}};
    // Both chips count into the same variable: the zero after the first click shows that the
    // disabled chip kept quiet, and the one after the second that an already selected chip still
    // reports a click.
    int taps = 0;
    GenerateStyleChip selected(option, true, false, [&] { ++taps; });
    GenerateStyleChip disabled(option, false, true, [&] { ++taps; });
    selected.resize(selected.sizeHint());
    disabled.resize(disabled.sizeHint());
    selected.show();
    disabled.show();
    QTest::mouseClick(&disabled, Qt::LeftButton);
    EXPECT_EQ(taps, 0);
    QTest::mouseClick(&selected, Qt::LeftButton);
    EXPECT_EQ(taps, 1);
    // The selected chip is filled with the accent; the disabled one is dark and faded.
    const QImage chip = selected.grab().toImage();
    EXPECT_GT(countPixels(chip, chip.rect(), [&](QColor c) { return std::abs(c.blue() - accent.blue()) < 12 && std::abs(c.red() - accent.red()) < 12; }),
              chip.width() * chip.height() / 3);
    const QImage faded = disabled.grab().toImage();
    // The unselected fill's blue is 0.13 of 255, about 33, so no pixel of a bright accent blue may
    // be found.
    EXPECT_EQ(countPixels(faded, faded.rect(), [&](QColor c) { return c.blue() > 200 && c.red() < 60; }), 0);
}

// Under the pointer an enabled chip takes the accent tint and grows once its hover has eased in;
// a disabled chip under the pointer is drawn exactly as at rest.
TEST(GenerateStyleChipTest, UnderThePointerOnlyAnEnabledChipGrowsAndTakesTheTint)
{
    GenerateStyleOption option{QStringLiteral("noir"), QStringLiteral("Film Noir"), QStringLiteral("noir"), AssetModelType::image, {}};
    GenerateStyleChip plain(option, false, false, {});
    GenerateStyleChip disabled(option, false, true, {});
    const QColor accent = SystemColors::accent();
    // The resting fill has about 25 red and 33 blue, a gap of 8, and so does not count as tinted;
    // the gap has to exceed 20.
    const auto tinted = [&](QColor c) { return c.blue() > c.red() + 20 && c.blue() > 40; };
    // The drawn chip's width along its middle row: the pixels that are not the widget's backdrop.
    const auto drawnWidth = [](const QImage &image) {
        // The corner pixel is taken as the backdrop, so the measure holds only while the chip
        // leaves that corner free. The comparison adds 1 for each pixel that differs.
        const QColor backdrop = image.pixelColor(0, 0);
        int width = 0;
        for (int x = 0; x < image.width(); ++x)
            width += image.pixelColor(x, image.height() / 2) != backdrop;
        return width;
    };
    for (GenerateStyleChip *chip : {&plain, &disabled}) {
        chip->resize(chip->sizeHint());
        chip->show();
    }
    // Taken before the pointer enters: these are the baselines for the growth and for the disabled
    // chip's unchanged picture.
    const QImage plainAtRest = plain.grab().toImage();
    const QImage disabledAtRest = disabled.grab().toImage();
    EXPECT_EQ(countPixels(plainAtRest, plainAtRest.rect(), tinted), 0);
    for (GenerateStyleChip *chip : {&plain, &disabled}) {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(chip, &enter);
    }
    EXPECT_TRUE(plain.isHovered());
    EXPECT_TRUE(disabled.isHovered()) << "hover is followed on a disabled chip too";
    QImage plainHovered;
    // The hover eases in, so the test polls. Being wider than at rest is not enough: two grabs in
    // a row must also be equal, which ends the wait on a settled frame. plainHovered keeps that
    // frame for the tint count.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        plainHovered = plain.grab().toImage();
        return drawnWidth(plainHovered) > drawnWidth(plainAtRest) && plain.grab().toImage() == plainHovered;
    })) << "the hovered chip grows to its end size";
    EXPECT_GT(countPixels(plainHovered, plainHovered.rect(), tinted), plainHovered.width() * plainHovered.height() / 4)
        << "tinted with the accent " << accent.name().toStdString();
    // Checked after the enabled chip has settled, so a disabled chip that eased would have had the
    // same time to change.
    EXPECT_EQ(disabled.grab().toImage(), disabledAtRest) << "a disabled chip neither grows nor takes the tint";
}

} // namespace
} // namespace quorvel
