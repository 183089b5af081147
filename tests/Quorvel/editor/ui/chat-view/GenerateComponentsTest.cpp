// The generate variant's pieces: the status pill's text and colour for every job state, drawn
// offscreen and read back, and the text of the recorded generation parameters.

#include "ChatViewTestSupport.h"
#include "Quorvel/editor/ui/chat-view/generate/GenerateParameterText.h"
#include "Quorvel/editor/ui/chat-view/generate/GenerateStatusPill.h"
#include "shared/ui-kit/SystemColors.h"
#include "shared/ui-kit/Theme.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using testing::countPixels;

TEST(GenerateStatusPillTest, EveryStateHasItsTextAndColour)
{
    const QColor gray(142, 142, 147);
    // The background flag changes the text of queued and running jobs only: the three finished
    // states are passed with the flag set and still expect the bare "Done", "Error" and
    // "Cancelled".
    const struct {
        GenerateJobStatus status;
        bool background;
        const char *text;
        QColor color;
    } table[] = {
        {GenerateJobStatus::queued, false, "Queued", gray},
        {GenerateJobStatus::queued, true, "Queued (Background)", gray},
        {GenerateJobStatus::inProgress, false, "Running", SystemColors::accent()},
        {GenerateJobStatus::inProgress, true, "Running (Background)", SystemColors::accent()},
        {GenerateJobStatus::completed, true, "Done", SystemColors::green()},
        {GenerateJobStatus::failed, true, "Error", SystemColors::red()},
        {GenerateJobStatus::cancelled, true, "Cancelled", SystemColors::orange()},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(generateStatusLabel(row.status, row.background), (GenerateStatusLabel{QString::fromLatin1(row.text), row.color}));
    }
}

TEST(GenerateStatusPillTest, ThePillIsDrawnInItsColourOverItsFaintFill)
{
    GenerateStatusPill pill(generateStatusLabel(GenerateJobStatus::failed, false));
    pill.resize(pill.sizeHint());
    QImage image(pill.size(), QImage::Format_ARGB32_Premultiplied);
    // Black adds nothing to a blend, so what is read back from the fill is the pill's colour times
    // its opacity alone.
    image.fill(Qt::black);
    // DrawChildren without DrawWindowBackground leaves the widget's own background out; it could
    // otherwise cover the black, and the corner check would read the window colour.
    pill.render(&image, {}, {}, QWidget::DrawChildren);
    const QColor red = SystemColors::red();
    // The fill: red at 0.12 over black, beside the text inside the padding.
    const QColor fill = image.pixelColor(GenerateStatusPill::horizontalPadding / 2 + 1, image.height() / 2);
    // The tolerance of 3 absorbs rounding: a channel of 255 would give 30.6, so values from 28 to
    // 33 would pass.
    EXPECT_NEAR(fill.red(), red.red() * 0.12, 3);
    EXPECT_NEAR(fill.green(), red.green() * 0.12, 3);
    // The corners stay clear of the fill.
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::black));
    // The text: strongly red pixels where the label is.
    const int strong = countPixels(image, image.rect(), [&](QColor c) { return c.red() > 160 && c.green() < 120 && c.blue() < 120; });
    EXPECT_GT(strong, 10);
    // Compares "Queued (Background)" with "Error"; a size hint that ignored the text would make
    // the two widths equal.
    GenerateStatusPill wider(generateStatusLabel(GenerateJobStatus::queued, true));
    EXPECT_GT(wider.sizeHint().width(), pill.sizeHint().width()) << "the pill grows with its text";
}

TEST(GenerateParameterTextTest, ValuesReadAsTheyWereRecorded)
{
    using List = DynamicJSONValue::List;
    using Object = DynamicJSONValue::Object;
    // The qint64 casts keep whole numbers integers: 30 reads "30", while the double 2.0 keeps its
    // ".0". Object keys come out sorted: b is given before a, yet the text is {a: null, b: 2}.
    const struct {
        const char *name;
        DynamicJSONValue value;
        const char *text;
    } table[] = {
        {"a string, bare", DynamicJSONValue("noir"), "noir"},
        {"an integer", DynamicJSONValue(qint64(30)), "30"},
        {"a negative integer", DynamicJSONValue(qint64(-7)), "-7"},
        {"a whole double", DynamicJSONValue(2.0), "2.0"},
        {"a fraction", DynamicJSONValue(0.1), "0.1"},
        {"true", DynamicJSONValue(true), "true"},
        {"null", DynamicJSONValue(), "null"},
        {"a list", DynamicJSONValue(List{qint64(1), "a", false}), "[1, a, false]"},
        {"an object, sorted", DynamicJSONValue(Object{{"b", qint64(2)}, {"a", DynamicJSONValue()}}), "{a: null, b: 2}"},
        {"nested", DynamicJSONValue(List{Object{{"a", qint64(1)}, {"b", "x"}}, Object{{"a", qint64(2)}, {"b", "y"}}}),
         "[{a: 1, b: x}, {a: 2, b: y}]"},
        {"empty ones", DynamicJSONValue(List{List{}, Object{}}), "[[], {}]"},
    };
    // A default-constructed QLocale takes the current default, which the end of the test puts
    // back. The checks in between are EXPECTs, which do not return early, so the restore is
    // reached after a mismatch too.
    const QLocale before;
    // German writes a decimal comma, so formatting through the default locale would turn 0.1 into
    // "0,1" and fail.
    QLocale::setDefault(QLocale(QLocale::German));
    for (const auto &row : table) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(formatParameterValue(row.value), QString::fromUtf8(row.text));
    }
    QLocale::setDefault(before);
}

} // namespace
} // namespace quorvel
