/*
 * Checks the row shown while the assistant works, and the segments that choose its reasoning
 * effort. Headline choice and copied text are tested as plain functions; wrapping and line limits
 * are tested on rows laid out in a shown parent, by label geometry or by counting drawn lines in a
 * grabbed image. The segments are driven by simulated hovering and clicks, with a counter in the
 * callback showing whether a click went through.
 */
#include "QuorvelDazovUreZezazadi/views/FCPButtonStyles.h"
#include "QuorvelDazovUreZezazadi/views/FCPStyledButton.h"
#include "QuorvelDazovUreZezazadi/views/QuorvelFinalCutThinkingRow.h"
#include "tests/QuorvelDazovUreZezazadi/views/PanelViewsTestSupport.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace quorvel;
using namespace quorvel::testing;

TEST(QuorvelFinalCutThinkingRowTest, HeadlineAndReasoningText)
{
    struct Case {
        QString text;
        QString status;
        QString headline;
    };
    // Any reasoning text, even a single space, wins over the status and gives "Reasoning". Without
    // it the trimmed status is used, and a status that is blank after trimming falls back to the
    // default sentence.
    const Case cases[] = {
        {"", "", "Working on your Final Cut context"},
        {"", " \n\t", "Working on your Final Cut context"},
        {"", "  Exporting the timeline\n", "Exporting the timeline"},
        {" ", "Exporting", "Reasoning"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(thinkingRowHeadline(c.text, c.status), c.headline) << c.status.toStdString();

    // With no reasoning text the row has no label for it, so callers must expect a null pointer.
    QuorvelFinalCutThinkingRow idle(QString(), QStringLiteral("Exporting"));
    EXPECT_EQ(idle.reasoningLabel(), nullptr);

    QStringList lines;
    for (int i = 1; i <= 30; ++i)
        lines.append(QStringLiteral("line %1 <i>kept</i>").arg(i));
    const QString reasoning = lines.join(QStringLiteral("\r\n"));
    QuorvelFinalCutThinkingRow row(reasoning, QString());
    ASSERT_NE(row.reasoningLabel(), nullptr);
    // The thirty lines are joined with \r\n but counted by \n, so this covers both the normalised
    // line endings and the cut to the limit.
    EXPECT_EQ(row.reasoningLabel()->text().split('\n').size(), QuorvelFinalCutThinkingRow::reasoningLineLimit);
    EXPECT_EQ(row.reasoningLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(copiedPlainText(reasoning), lines.join('\n')) << "Copy takes all thirty lines";
    EXPECT_EQ(copiedPlainText(QStringLiteral("a\r\nb\rc")), QStringLiteral("a\nb\nc"));
    row.resize(360, row.sizeHint().height());
    EXPECT_TRUE(saveGrab(&row, QStringLiteral("thinking-row")));
}

TEST(QuorvelFinalCutThinkingRowTest, ALongStatusWrapsBetweenWordsInsideTheRow)
{
    QWidget transcript;
    auto *column = new QVBoxLayout(&transcript);
    column->setContentsMargins(0, 0, 0, 0);
    auto *row = new QuorvelFinalCutThinkingRow(
        QString(), QStringLiteral("Reading the timeline of the second interview and matching every caption to its clip"));
    column->addWidget(row);
    // The stretch takes the spare height; without it the row could be drawn taller than its
    // content asks for.
    column->addStretch(1);
    transcript.resize(300, 300);
    transcript.show();
    QApplication::processEvents();
    auto *headline = row->findChild<QLabel *>(QStringLiteral("headline"));
    ASSERT_NE(headline, nullptr);
    const QRect drawn(headline->mapTo(&transcript, QPoint(0, 0)), headline->size());
    EXPECT_LE(drawn.right(), 300 - 12) << "the headline keeps inside the row's padding";
    EXPECT_GE(headline->height(), 2 * headline->fontMetrics().lineSpacing()) << "it wraps onto more lines";
    // Measures the wrapped text at the label's width with 1000 extra pixels of height. If that
    // needs more than the label has, its last line would be cut off.
    EXPECT_LE(headline->fontMetrics().boundingRect(drawn.adjusted(0, 0, 0, 1000).translated(-drawn.topLeft()),
                                                   Qt::TextWordWrap, headline->text()).height(),
              headline->height())
        << "every wrapped line is drawn";
    EXPECT_TRUE(saveGrab(&transcript, QStringLiteral("thinking-row-long-status")));
}

// The bands of pixel rows of an image that hold drawn text, top to bottom.
int drawnTextLines(const QImage &image, const QColor &ground)
{
    // Counts changes from an empty pixel row to an inked one: rows empty, ink, ink, empty, ink
    // give 2. Lines whose letters touch vertically would merge into one band.
    int bands = 0;
    bool inBand = false;
    for (int y = 0; y < image.height(); ++y) {
        // A lightness difference above 40 is needed, so faint edge smoothing and small shifts of
        // the background do not count as ink.
        bool ink = false;
        for (int x = 0; x < image.width() && !ink; ++x)
            ink = std::abs(image.pixelColor(x, y).lightness() - ground.lightness()) > 40;
        bands += ink && !inBand ? 1 : 0;
        inBand = ink;
    }
    return bands;
}

TEST(QuorvelFinalCutThinkingRowTest, ALongParagraphOfReasoningShowsTwelveLinesAtMost)
{
    const QString sentence = QStringLiteral("The second interview runs long, so I will trim the pauses and keep the answers. ");
    struct Case {
        int sentences;
        int expectedLines; // 0: fewer than twelve, all shown
    };
    // The text is a single paragraph without line breaks, so the limit of twelve has to act on
    // wrapped lines; counting breaks in the source would let forty sentences through.
    for (const Case c : {Case{2, 0}, Case{40, 12}}) {
        SCOPED_TRACE(c.sentences);
        QWidget transcript;
        auto *column = new QVBoxLayout(&transcript);
        column->setContentsMargins(0, 0, 0, 0);
        auto *row = new QuorvelFinalCutThinkingRow(sentence.repeated(c.sentences).trimmed(), QString());
        column->addWidget(row);
        column->addStretch(1);
        transcript.resize(320, 900);
        transcript.show();
        QApplication::processEvents();
        QLabel *reasoning = row->reasoningLabel();
        ASSERT_NE(reasoning, nullptr);
        const int lineSpacing = reasoning->fontMetrics().lineSpacing();
        const int lines = drawnTextLines(reasoning->grab().toImage(), QColor::fromRgbF(0.075f, 0.078f, 0.088f));
        if (c.expectedLines) {
            EXPECT_EQ(lines, c.expectedLines);
            EXPECT_LE(reasoning->height(), 12 * lineSpacing);
            // Twelve lines of reasoning leave less than four line heights for the headline and the
            // padding.
            EXPECT_LT(row->height(), 16 * lineSpacing) << "the row stays in bounds";
        } else {
            EXPECT_GE(lines, 2);
            EXPECT_LT(lines, 12);
        }
        EXPECT_TRUE(saveGrab(&transcript, QStringLiteral("thinking-row-reasoning-%1").arg(c.sentences)));
    }
}

TEST(QuorvelFinalCutThinkingRowTest, EffortSegmentsSelectAndStayStillWhileSending)
{
    struct Case {
        const char *name;
        bool selected;
        bool sending;
        bool hovering;
        QColor fill;
        bool clickRuns;
    };
    QColor accent = panelAccent();
    accent.setAlphaF(0.72f);
    // Selection outranks hovering, so a selected segment keeps the accent fill under the pointer.
    // Sending removes the hover tint and blocks clicks but leaves the selected fill in place.
    const Case cases[] = {
        {"resting", false, false, false, Qt::transparent, true},
        {"hovered", false, false, true, whiteAt(0.06), true},
        {"selected and hovered", true, false, true, accent, true},
        {"sending and hovered", false, true, true, Qt::transparent, false},
        {"selected while sending", true, true, false, accent, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts at 0 for each case and is declared before the segment, so it outlives the
        // callback that refers to it.
        int runs = 0;
        FCPReasoningEffortSegment segment(QuorvelFinalCutReasoningEffortOption::high, c.selected, c.sending, false,
                                          [&runs] { ++runs; });
        hover(&segment, c.hovering);
        EXPECT_EQ(segment.fill(), c.fill);
        segment.click();
        EXPECT_EQ(runs, c.clickRuns ? 1 : 0);
        EXPECT_EQ(segment.labelText(), QStringLiteral("Deep"));
        EXPECT_EQ(segment.height(), 20);
    }
    // Built with an empty callback, so this segment is only measured and not clicked.
    FCPReasoningEffortSegment quick(QuorvelFinalCutReasoningEffortOption::low, true, false, true, {});
    EXPECT_EQ(quick.width(), 28) << "an 18-point symbol with 5 points each side";
    EXPECT_EQ(quick.tooltipText(), QStringLiteral("Quick: faster replies, less thinking"));
}
