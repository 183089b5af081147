/*
 * Runs one updater and one alert through a series of feeds scripted on a loopback server, and
 * compares the message box of each round with the expected text, details and buttons. The updater,
 * the alert and the list of opened links live through all the rounds, so a round first waits until
 * the updater takes a new check, then starts it and waits for its own message. The last round
 * clicks the download button and looks at the link that was handed on.
 */
#include "Quorvel/companion/shell/UpdateAlert.h"
#include "tests/fakes/FakeHostedServices.h"
#include "tests/testkit/TestEnvironment.h"

#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

// The interactive check against a feed on a loopback server, as the menu command starts it.
TEST(UpdateAlertTest, TheInteractiveCheckShowsWhatTheFeedOffers)
{
    FakeHostedServices services;
    AppcastUpdater::Settings settings;
    settings.feedURL = QUrl(services.baseURL().toString() + QStringLiteral("/appcast.json"));
    settings.currentVersion = QStringLiteral("0.1.0");
    AppcastUpdater updater(settings);
    QWidget window;
    QList<QUrl> opened;
    // Takes the place of the browser: the link is recorded and reported as opened, so the test can
    // compare it and nothing leaves the process.
    UpdateAlert alert(updater, &window, settings.currentVersion, [&](const QUrl &url) {
        opened.append(url);
        return true;
    });

    // In the first case 0.2.0 stands before 1.4.0 and both are above the running 0.1.0; expecting
    // 1.4.0 rules out taking the first entry. In the second case the version is still offered, but
    // its file link brings no "Download" button.
    const struct {
        const char *name;
        int status;
        std::string feed;
        QString text;
        QString details;
        QStringList buttons;
    } cases[] = {
        {"a newer version", 200,
         R"({"items": [{"version": "0.2.0", "url": "https://example.com/old"},
                       {"version": "1.4.0", "url": "https://example.com/quorvel-1.4.0", "notes": "<b>Faster</b> exports."}]})",
         "A new version of Quorvel is available!",
         "Quorvel 1.4.0 is now available \u2014 you have 0.1.0.\n\n<b>Faster</b> exports.", {"Download", "Remind Me Later"}},
        {"a newer version without a web page", 200, R"({"items": [{"version": "1.4.0", "url": "file:///tmp/x"}]})",
         "A new version of Quorvel is available!", "Quorvel 1.4.0 is now available \u2014 you have 0.1.0.",
         {"Remind Me Later"}},
        {"the same version", 200, R"({"items": [{"version": "0.1.0"}]})", "You\u2019re up to date!",
         "Quorvel 0.1.0 is currently the newest version available.", {"OK"}},
        {"a malformed feed", 200, R"({"items": [{"version": "latest"}]})", "Update Error!", "The update feed is malformed.",
         {"OK"}},
        {"no feed", 404, "", "Update Error!", "The update feed could not be loaded.", {"OK"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        services.script("/appcast.json", c.status, c.feed);
        ASSERT_TRUE(processEventsUntil([&] { return updater.canCheckForUpdates(); }));
        updater.checkForUpdates();
        // The previous round's box may still be the shown one, and two neighbouring rounds can
        // share a title. The details differ in all five cases, so they tell the new box from the
        // old.
        ASSERT_TRUE(processEventsUntil(
            [&] { return alert.shownMessage() && alert.shownMessage()->informativeText() == c.details; }));
        QMessageBox *message = alert.shownMessage();
        EXPECT_EQ(message->text(), c.text);
        EXPECT_EQ(message->informativeText(), c.details);
        EXPECT_EQ(message->textFormat(), Qt::PlainText) << "feed texts are never markup";
        QStringList buttons;
        for (QAbstractButton *button : message->buttons())
            buttons.append(button->text());
        // The box may order its buttons by platform style, so both lists are sorted and just the
        // set of titles counts.
        buttons.sort();
        QStringList expected = c.buttons;
        expected.sort();
        EXPECT_EQ(buttons, expected);
    }
    // The offered version's page opens from the first case's kind of message.
    services.script("/appcast.json", 200, R"({"items": [{"version": "1.4.0", "url": "https://example.com/quorvel-1.4.0"}]})");
    ASSERT_TRUE(processEventsUntil([&] { return updater.canCheckForUpdates(); }));
    updater.checkForUpdates();
    // The last case left an "Update Error!" box, so this prefix cannot match a leftover.
    ASSERT_TRUE(processEventsUntil([&] { return alert.shownMessage() && alert.shownMessage()->text().startsWith("A new"); }));
    for (QAbstractButton *button : alert.shownMessage()->buttons())
        if (button->text() == QLatin1String("Download"))
            button->click();
    EXPECT_EQ(opened, QList<QUrl>{QUrl("https://example.com/quorvel-1.4.0")});
}

} // namespace
