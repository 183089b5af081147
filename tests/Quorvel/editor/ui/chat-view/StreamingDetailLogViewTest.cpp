// The loading reply's detail log: its text from the stream state's thought and label and the
// reply so far, and the lines it draws offscreen as the state changes.

#include "ChatViewTestSupport.h"
#include "Quorvel/editor/services/chat-store/ChatViewStates.h"
#include "Quorvel/editor/ui/chat-view/StreamingDetailLogView.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// The bands of rows holding ink: one per drawn line of text.
int inkedBands(const QImage &image)
{
    // The top-left pixel stands for the background, so the count holds only while no text reaches
    // that corner.
    const QColor background = image.pixelColor(0, 0);
    int bands = 0;
    bool inBand = false;
    for (int y = 0; y < image.height(); ++y) {
        bool inked = false;
        for (int x = 0; x < image.width() && !inked; ++x) {
            const QColor c = image.pixelColor(x, y);
            // The three channel differences must add up to more than 90 of a possible 765, so
            // faint smoothing is ignored: a grey 25 levels off on each channel sums to 75 and is
            // not ink.
            inked = std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) + std::abs(c.blue() - background.blue()) > 90;
        }
        // A band is counted on its first inked row and closed by the first clear one. Two lines of
        // text with no clear row between them would count as one.
        if (inked && !inBand)
            ++bands;
        inBand = inked;
    }
    return bands;
}

TEST(StreamingDetailLogViewTest, TheLogKeepsTheLastFourLinesAndNeverRepeatsTheStatus)
{
    // Lines come from the thought, then the message, then the trimmed label, and the cut to four
    // comes last. With "one\ntwo\nthree" and "four\nfive\nsix" there are six lines, so "one" and
    // "two" drop out.
    const struct {
        const char *name;
        const char *thought;
        const char *message;
        const char *label;
        const char *text;
    } table[] = {
        {"nothing yet", "", "", "", ""},
        {"the label alone, trimmed", "", "", "  Reading files\n", "Reading files"},
        {"a repeated status is left out", "Plan the cut\nReading files", "", " Reading files ", "Plan the cut\nReading files"},
        {"a new status is added", "Plan the cut", "", "Rendering", "Plan the cut\nRendering"},
        {"a blank label adds nothing", "Plan", "Draft", "   \n", "Plan\nDraft"},
        {"empty lines go, blank ones stay", "a\n\n  \nb", "", "", "a\n  \nb"},
        {"only the last four", "one\ntwo\nthree", "four\nfive\nsix", "", "three\nfour\nfive\nsix"},
        {"the status counts among the four", "one\ntwo\nthree\nfour", "", "five", "two\nthree\nfour\nfive"},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(StreamingDetailLogView::logText(QString::fromUtf8(row.thought), QString::fromUtf8(row.message),
                                                  QString::fromUtf8(row.label)),
                  QString::fromUtf8(row.text));
    }
}

TEST(StreamingDetailLogViewTest, TheViewDrawsWhatTheStreamStateHolds)
{
    ChatStreamState state;
    StreamingDetailLogView log(&state, QString());
    // For the same empty input logText gives an empty string, so the placeholder belongs to the
    // view's shown text and not to the log itself.
    EXPECT_EQ(log.shownText(), QStringLiteral("Working..."));
    EXPECT_EQ(inkedBands(testing::shownAndGrabbed(log, 360)), 1);

    ChatStreamState::Values values;
    values.streamingThought = QStringLiteral("Looking at the timeline\n**Finding** the cut\nTrimming clip 2");
    values.streamingLabel = QStringLiteral("Rendering preview");
    state.update(values);
    log.setMessageText(QStringLiteral("Done with the first pass"));
    // Three thought lines, one message line and the label make five, so the first thought line
    // goes.
    EXPECT_EQ(log.shownText(), QStringLiteral("**Finding** the cut\nTrimming clip 2\nDone with the first pass\nRendering preview"))
        << "drawn verbatim, the oldest line gone";
    EXPECT_EQ(inkedBands(testing::shownAndGrabbed(log, 360)), 4);

    values.streamingThought.clear();
    values.streamingLabel.clear();
    state.update(values);
    // The message is set on the view, not through the state, so clearing the state's values alone
    // would leave it in the log.
    log.setMessageText(QString());
    EXPECT_EQ(log.shownText(), QStringLiteral("Working..."));
}

} // namespace
} // namespace quorvel
