/*
 * Checks the empty-state view: when it offers a button, how a long message wraps, and the exact
 * vertical spacing. Labels are found by their text and the medallion by its size, so a change to
 * those values has to be made in the lookups too.
 */
#include "shared/ui-kit/AppButton.h"
#include "shared/ui-kit/EmptyStateView.h"
#include "tests/testkit/TestEnvironment.h"

#include <QCoreApplication>
#include <QLabel>

#include <gtest/gtest.h>

using namespace quorvel;

TEST(EmptyStateViewTest, ButtonOnlyWithTitleAndAction)
{
    struct Case {
        const char *name;
        std::optional<QString> actionTitle;
        bool withAction;
        bool button;
    };
    const Case cases[] = {
        {"both", QStringLiteral("Open Final Cut"), true, true},
        {"title without action", QStringLiteral("Open Final Cut"), false, false},
        {"action without title", std::nullopt, true, false},
        {"neither", std::nullopt, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int runs = 0;
        // Left unassigned, the function is empty, which is how the view is told that there is no
        // action.
        std::function<void()> action;
        if (c.withAction)
            action = [&] { ++runs; };
        EmptyStateView view("tray", "No activity yet", "Runs show up here.", c.actionTitle, action);
        // The assertion also guards the calls below, which would otherwise go through a null
        // button.
        ASSERT_EQ(view.actionButton() != nullptr, c.button);
        if (c.button) {
            EXPECT_EQ(view.actionButton()->text(), *c.actionTitle);
            EXPECT_EQ(view.actionButton()->kind(), AppButtonKind::primary);
            view.actionButton()->click();
            EXPECT_EQ(runs, 1);
        }
    }
}

TEST(EmptyStateViewTest, LongMessageWrapsWithin380AndStaysCentred)
{
    // Six repeats make nearly 300 characters, too long for two lines at the maximum width.
    const QString message = QString("Nothing has been analyzed in this workspace yet. ").repeated(6);
    EmptyStateView view("photo.stack.fill", "<b>No assets</b>", message, std::nullopt, {});
    view.resize(900, 500);
    view.show();
    QLabel *explanation = nullptr;
    QLabel *title = nullptr;
    // A label's text() returns the string as set, markup included, so the title is matched with
    // its tags.
    for (QLabel *label : view.findChildren<QLabel *>()) {
        if (label->text() == message)
            explanation = label;
        else if (label->text() == "<b>No assets</b>")
            title = label;
    }
    ASSERT_NE(explanation, nullptr);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->textFormat(), Qt::PlainText) << "texts are shown as given";
    EXPECT_LE(explanation->width(), EmptyStateView::messageMaxWidth);
    // Taller than two line heights means that the text really wrapped onto a third line.
    EXPECT_GT(explanation->height(), explanation->fontMetrics().height() * 2);
    EXPECT_NEAR(explanation->geometry().center().x(), view.width() / 2, 2);
    // Saving returns false when the file can't be written, so the output folder must exist for
    // this to pass.
    EXPECT_TRUE(view.grab().toImage().save(quorvel::testing::binaryDir() + "/tests/shared/ui-kit/empty-state.png"));
}

// The column top to bottom: 40 of padding, the 92-point medallion, 16, the title, 6, the
// message, 16 and 2 more, the button, and 40 below it.
TEST(EmptyStateViewTest, TheColumnKeepsItsSpacing)
{
    EmptyStateView view("tray", "No activity", "Quorvel's work shows up here.", QStringLiteral("New workspace"), [] {});
    // At exactly the hinted height there is no spare space for the layout to spread, which would
    // upset the gaps measured below.
    view.resize(700, view.sizeHint().height());
    view.show();
    // Lets pending layout work finish before positions are read.
    QCoreApplication::processEvents();
    const QLabel *title = nullptr;
    const QLabel *message = nullptr;
    for (const QLabel *label : view.findChildren<QLabel *>()) {
        if (label->text() == "No activity")
            title = label;
        if (label->text() == "Quorvel's work shows up here.")
            message = label;
    }
    ASSERT_TRUE(title && message && view.actionButton());
    QWidget *medallion = nullptr;
    // Searching direct children only keeps a nested widget of the same size from being taken for
    // the medallion.
    for (QWidget *child : view.findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (child->size() == QSize(92, 92))
            medallion = child;
    ASSERT_TRUE(medallion);
    EXPECT_EQ(medallion->y(), 40);
    // QRect's bottom() is y + height - 1, hence the extra - 1. The medallion fills rows 40 to 131,
    // so a title at 148 gives 148 - 131 - 1 = 16.
    EXPECT_EQ(title->y() - medallion->geometry().bottom() - 1, 16);
    EXPECT_EQ(message->y() - title->geometry().bottom() - 1, 6);
    EXPECT_EQ(view.actionButton()->y() - message->geometry().bottom() - 1, 18);
    EXPECT_EQ(view.height() - view.actionButton()->geometry().bottom() - 1, 40);
}
