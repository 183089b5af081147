/*
 * Checks that the sign-in card's title, detail and three buttons follow the session state held by
 * the model, both in their properties and as drawn. Tests set that state directly and read the
 * card, or press a button and read the state back. While the session is busy, the buttons are
 * disabled and dimmed, and presses must leave the state alone.
 */
#include "QuorvelDazovUreZezazadi/chat/FCPSignInCard.h"
#include "QuorvelDazovUreZezazadi/views/FCPStyledButton.h"

#include "TranscriptTestSupport.h"

namespace quorvel::testing {
namespace {

class SignInCardTest : public TranscriptTest {};

TEST_F(SignInCardTest, TitlesDetailsAndBusyButtonsFollowTheSession)
{
    // One session state with the texts and button state it must give; busy stands for both
    // disabled and drawn at half opacity.
    struct Case {
        Auth::State state;
        QString title;
        QString detail;
        bool busy;
    };
    const Case cases[] = {
        {Auth::State::expired(QStringLiteral("ada@example.com")), "Session expired", "Your Quorvel workflow session has expired.",
         false},
        {Auth::State::missing(), "Sign in", "Sign in to start editing with Quorvel.", false},
        {Auth::State::failed(QStringLiteral("The page closed.")), "Auth needs attention", "The page closed.", false},
        {Auth::State::checking(), "Checking session", "Checking your Quorvel session.", true},
        {Auth::State::signingIn(QStringLiteral("Discord")), "Signing in with Discord", "Opening Discord sign-in.", true},
        {Auth::State::signingOut({}), "Signing out", "Removing your Quorvel session.", true},
    };
    // Built once, ahead of the loop, so each case tests an existing card being updated and no text
    // may linger from the case before.
    FCPSignInCard card(model.get());
    ASSERT_EQ(card.buttons().size(), 3);
    for (const Case &c : cases) {
        model->workflowAuth().setState(c.state);
        EXPECT_EQ(card.titleText(), c.title);
        EXPECT_EQ(card.detailText(), c.detail);
        for (FCPStyledButton *button : card.buttons()) {
            EXPECT_EQ(button->isEnabled(), !c.busy) << c.title.toStdString();
            EXPECT_EQ(button->drawnOpacity(), c.busy ? 0.5 : 1.0);
        }
    }
    // The order is fixed here because another test picks "Open App" by its index, 2.
    EXPECT_EQ(card.buttons()[0]->objectName(), QStringLiteral("Google"));
    EXPECT_EQ(card.buttons()[1]->objectName(), QStringLiteral("Discord"));
    EXPECT_EQ(card.buttons()[2]->objectName(), QStringLiteral("Open App"));
}

TEST_F(SignInCardTest, BusyButtonsAreDrawnDimmed)
{
    // The brightest text of each button, as drawn.
    const auto textLevels = [](FCPSignInCard &card) {
        const QImage grab = card.grab().toImage();
        QList<int> levels;
        for (const FCPStyledButton *button : card.buttons()) {
            // The button's area is mapped into the card's coordinates, since it may sit inside
            // nested widgets, and clipped to the picture so that no pixel is read outside it.
            const QRect area = QRect(button->mapTo(&card, QPoint()), button->size()) & grab.rect();
            int level = 0;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    level = qMax(level, qGray(grab.pixel(x, y)));
            levels.append(level);
        }
        return levels;
    };
    model->workflowAuth().setState(Auth::State::missing());
    FCPSignInCard card(model.get());
    card.resize(400, card.sizeHint().height());
    const QList<int> ready = textLevels(card);
    model->workflowAuth().setState(Auth::State::checking());
    // Lets pending events run before the second picture is taken.
    drain();
    const QList<int> busy = textLevels(card);
    ASSERT_EQ(ready.size(), busy.size());
    for (qsizetype i = 0; i < ready.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(ready[i], 200);
        // A ready label of at least 200 must lose more than 50 levels: from 200 the busy one has
        // to fall below 150. This catches a button that reports half opacity but is still painted
        // in full.
        EXPECT_LT(busy[i], ready[i] - 50) << "a busy button draws at half strength";
    }
}

TEST_F(SignInCardTest, OpenAppWithoutTheDesktopApplicationShowsWhyOnTheCard)
{
    // The scratch home has no desktop entry for the application.
    model->workflowAuth().setState(Auth::State::missing());
    FCPSignInCard card(model.get());
    card.buttons()[2]->click();
    // The failure is read from the card after pending events have run; the session started as
    // missing, so the new title comes from the press.
    drain();
    EXPECT_EQ(card.titleText(), QStringLiteral("Auth needs attention"));
    EXPECT_EQ(card.detailText(), QStringLiteral("Could not open Quorvel. Install the manager app, then try again."));
}

TEST_F(SignInCardTest, ABusySessionIgnoresPresses)
{
    model->workflowAuth().setState(Auth::State::checking());
    FCPSignInCard card(model.get());
    for (FCPStyledButton *button : card.buttons())
        button->click();
    // Gives work queued by a press the chance to run, so the checks below would notice a late
    // change and not just an immediate one.
    drain();
    EXPECT_EQ(model->workflowAuth().state(), Auth::State::checking());
    EXPECT_TRUE(model->lastActionNote().isEmpty());
}

} // namespace
} // namespace quorvel::testing
