/*
 * Drives the library picker through the panel model: a test applies a list of libraries, builds
 * the picker over the chat state, hosts it at a fixed size and reads back rows, labels and scroll
 * position. Later changes go to the model and not to the widget, so the event loop is drained
 * before the picker is read again. The row tests also click rows and check which path reaches the
 * host's bind hook.
 */
#include "QuorvelDazovUreZezazadi/chat/FCPLibraryPickerList.h"
#include "QuorvelDazovUreZezazadi/chat/QuorvelFCPTranscriptSection.h"
#include "QuorvelDazovUreZezazadi/views/FCPAssetsAccordion.h"
#include "QuorvelDazovUreZezazadi/views/FCPStyledButton.h"

#include "shared/ui-kit/SymbolGlyph.h"
#include "TranscriptTestSupport.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

namespace quorvel::testing {
namespace {

class LibraryPickerListTest : public TranscriptTest {
protected:
    // The index feeds the path and the count alike: index 2 gives "Season 2/Show 2.fcpbundle" with
    // a count of 2. Tests lean on this when they spell out expected paths and subtitles. A count
    // of 0 applies an empty list.
    void setLibraries(int count, bool isLoading = false)
    {
        QList<FCPView::Libraries::Entry> entries;
        for (int index = 0; index < count; ++index)
            entries.append({QStringLiteral("/Users/ada/Movies/Season %1/Show %1.fcpbundle").arg(index), index, std::nullopt});
        model->applyLibraries(entries, isLoading);
    }
    FCPLibraryPickerList *makeList(bool showsHeader)
    {
        // The cast is unchecked, so it holds only while the factory really builds an
        // FCPLibraryPickerList.
        return static_cast<FCPLibraryPickerList *>(makeLibraryPickerList(*state, showsHeader));
    }
    // A missing label and an empty one both come back as an empty string, so a check for presence
    // has to use findChild itself.
    static QString labelText(QWidget *row, const char *name)
    {
        auto *label = row->findChild<QLabel *>(QString::fromLatin1(name));
        return label ? label->text() : QString();
    }
};

TEST_F(LibraryPickerListTest, WithoutLibrariesItShowsTheEmptyTextOrTheSpinner)
{
    struct Case {
        bool showsHeader;
        bool isLoading;
        bool header;
        bool loadingRow;
        bool emptyText;
    };
    // Columns are showsHeader and isLoading, then the expected header, loading row and empty text.
    // While loading, the separate loading row appears only when there is no header, and the empty
    // text is held back in both layouts because the answer is still open.
    const Case cases[] = {
        {true, false, true, false, true},
        {false, false, false, false, true},
        {true, true, true, false, false},
        {false, true, false, true, false},
    };
    for (const Case &c : cases) {
        setLibraries(0, c.isLoading);
        FCPLibraryPickerList *list = makeList(c.showsHeader);
        host(list, 280, 300);
        EXPECT_EQ(bool(list->header()), c.header);
        EXPECT_EQ(bool(list->loadingRow()), c.loadingRow);
        EXPECT_EQ(bool(list->noLibrariesText()), c.emptyText);
        if (c.emptyText) {
            EXPECT_EQ(list->noLibrariesText()->text(), QStringLiteral("No open libraries found. Open a library in Final Cut Pro."));
            EXPECT_FALSE(list->scrollView());
        } else {
            // A running discovery keeps an empty scroll view under its spinner.
            ASSERT_TRUE(list->scrollView());
            EXPECT_TRUE(list->rows().isEmpty());
        }
    }
}

TEST_F(LibraryPickerListTest, TwentyLibrariesScrollInsideTwoHundredFortyPoints)
{
    setLibraries(20);
    FCPLibraryPickerList *list = makeList(true);
    // The host is 600 high, so the height of 240 checked below comes from the list's own cap and
    // not from a lack of room.
    host(list, 280, 600);
    ASSERT_TRUE(list->scrollView());
    EXPECT_EQ(list->rows().size(), 20);
    EXPECT_EQ(list->scrollView()->height(), 240);
    EXPECT_GT(list->scrollView()->verticalScrollBar()->maximum(), 0);
    // A list of two is as tall as its rows.
    setLibraries(2);
    drain();
    ASSERT_TRUE(list->scrollView());
    EXPECT_LT(list->scrollView()->height(), 240);
    // The lower bound catches a scroll view that collapsed instead of shrinking to its two rows.
    EXPECT_GT(list->scrollView()->height(), 40);
}

TEST_F(LibraryPickerListTest, ADiscoveryThatBringsTheSameLibrariesKeepsTheRowsWhereTheUserScrolled)
{
    setLibraries(20);
    FCPLibraryPickerList *list = makeList(true);
    host(list, 280, 600);
    ASSERT_TRUE(list->scrollView());
    QScrollBar *bar = list->scrollView()->verticalScrollBar();
    bar->setValue(bar->maximum());
    const int scrolled = bar->value();
    ASSERT_GT(scrolled, 0);
    // A QPointer turns null when its object is destroyed, so it tells a row that was kept from one
    // that was rebuilt, even if the new row landed at the same address.
    const QPointer<FCPStyledButton> row = list->rows().last();

    // Opening the picker discovers again: the header turns its indicator, then the same answer.
    model->setIsLoadingLibraries(true);
    drain();
    ASSERT_TRUE(list->header());
    EXPECT_TRUE(list->header()->findChild<FCPMiniSpinner *>());
    setLibraries(20);
    drain();
    // Objects released through deleteLater may outlive an ordinary pass of the event loop.
    // Flushing those deletions here makes sure that a discarded spinner is gone and that a
    // replaced row would show up as a null pointer.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(list->header()->findChild<FCPMiniSpinner *>());
    ASSERT_FALSE(row.isNull());
    EXPECT_EQ(list->rows().last(), row.data());
    EXPECT_EQ(list->scrollView()->verticalScrollBar()->value(), scrolled);

    // A different answer lists anew.
    setLibraries(3);
    drain();
    EXPECT_EQ(list->rows().size(), 3);
}

TEST_F(LibraryPickerListTest, TheBoundRowIsMarkedAndEveryRowBindsItsLibrary)
{
    setLibraries(3);
    // This is the path setLibraries builds for index 1, so the middle row is the bound one and has
    // an unbound neighbour on each side.
    model->setCommittedLibraryPath(QStringLiteral("/Users/ada/Movies/Season 1/Show 1.fcpbundle"));
    QStringList bound;
    // The hook records paths in click order and binds nothing, so the committed library stays the
    // same between the two clicks.
    model->hostHooks().setBindLibraryRequest([&bound](const QString &path) { bound.append(path); });
    FCPLibraryPickerList *list = makeList(true);
    host(list, 280, 400);
    const QList<FCPStyledButton *> rows = list->rows();
    ASSERT_EQ(rows.size(), 3);
    for (int index = 0; index < 3; ++index) {
        const bool current = index == 1;
        FCPStyledButton *row = rows[index];
        EXPECT_EQ(row->buttonStyle(), FCPButtonStyle::libraryPickerRow(current)) << index;
        EXPECT_EQ(labelText(row, "libraryIcon"),
                  symbolGlyph(current ? QStringLiteral("books.vertical.fill") : QStringLiteral("books.vertical")));
        EXPECT_EQ(row->findChild<QLabel *>(QStringLiteral("libraryTitle"))->font().weight(),
                  current ? QFont::DemiBold : QFont::Medium);
        EXPECT_EQ(bool(row->findChild<QLabel *>(QStringLiteral("libraryCheckmark"))), current);
        EXPECT_TRUE(row->isEnabled());
    }
    // The bound row's look: the accent fill under the pointer-free row.
    EXPECT_NE(rows[1]->targetLook().fill, rows[0]->targetLook().fill);
    saveChatGrab(list, QStringLiteral("library-picker-bound"));

    rows[1]->click(); // the current row binds again like any other
    rows[2]->click();
    EXPECT_EQ(bound, (QStringList{QStringLiteral("/Users/ada/Movies/Season 1/Show 1.fcpbundle"),
                                  QStringLiteral("/Users/ada/Movies/Season 2/Show 2.fcpbundle")}));
    // The status text changes as soon as a row is clicked; the hook here gives no answer that
    // could have set it.
    EXPECT_EQ(model->assetAnalysisStatusText(), QStringLiteral("Switching library..."));
}

TEST_F(LibraryPickerListTest, TheSubtitleNamesTheFolderAndASingularOrPluralCount)
{
    setLibraries(3); // open file counts 0, 1 and 2
    FCPLibraryPickerList *list = makeList(false);
    host(list, 280, 400);
    const QList<FCPStyledButton *> rows = list->rows();
    ASSERT_EQ(rows.size(), 3);
    // Zero takes the plural, so 1 is the one count here that reads "item".
    EXPECT_EQ(labelText(rows[0], "librarySubtitle"), QStringLiteral("Season 0 \u00B7 0 items"));
    EXPECT_EQ(labelText(rows[1], "librarySubtitle"), QStringLiteral("Season 1 \u00B7 1 item"));
    EXPECT_EQ(labelText(rows[2], "librarySubtitle"), QStringLiteral("Season 2 \u00B7 2 items"));
}

} // namespace
} // namespace quorvel::testing
