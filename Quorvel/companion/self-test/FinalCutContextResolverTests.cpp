// The companion's Final Cut context as its windows resolve it: every refresh numbers its checks,
// and an answer counts only for the window that asked and only while its refresh is the newest.
// Each case opens real status pages over the application's state, holds the health pings the
// checks send, answers them in the order the case chooses and reads the cards the user reads.
#include "Quorvel/companion/self-test/CompanionSelfTestSuites.h"

#include "Quorvel/companion/screens/PageScaffold.h"
#include "Quorvel/companion/shell/CompanionPages.h"
#include "Quorvel/companion/state/AppState.h"
#include "shared/config/SelfTestExpect.h"
#include "platform/foundation/OneShot.h"
#include "platform/foundation/TaskScope.h"

#include <QLabel>

#include <memory>

namespace quorvel::FinalCutContextResolverTests {

// The generation number of the newest refresh a window's checks were asked for: each refresh's
// health ping raises it, and the ping's held answer keeps the number it was asked under.
class GenerationGate {
public:
    quint64 current = 0;
};

} // namespace quorvel::FinalCutContextResolverTests

namespace quorvel::CompanionSelfTestSuites {

namespace {

using FinalCutContextResolverTests::GenerationGate;

// Names the window a held answer belongs to; only its identity counts.
class WindowToken {};

QCoro::Task<BrokerHealthResult> heldAnswer(OneShot<BrokerHealthResult> answer)
{
    auto waiting = answer.wait();
    co_return co_await std::move(waiting);
}

// The health pings the windows sent, each held with its window and its generation until the
// case answers it.
class HeldPings {
public:
    QCoro::Task<BrokerHealthResult> ask(std::shared_ptr<const WindowToken> window, quint64 generation)
    {
        m_pings.push_back({std::move(window), generation, OneShot<BrokerHealthResult>()});
        return heldAnswer(m_pings.back().answer);
    }

    // Answers the ping `window` sent under `generation`; false when it sent no such ping.
    bool answer(const std::shared_ptr<const WindowToken> &window, quint64 generation, const BrokerHealthResult &result)
    {
        for (const Held &ping : m_pings) {
            if (ping.window == window && ping.generation == generation)
                return ping.answer.resume(result);
        }
        return false;
    }

    // Lets every ping still held end, so no check waits past its case.
    void answerAll()
    {
        for (const Held &ping : m_pings)
            ping.answer.resume({false, QStringLiteral("The case ended."), {}, {}, {}});
    }

private:
    struct Held {
        std::shared_ptr<const WindowToken> window;
        quint64 generation;
        OneShot<BrokerHealthResult> answer;
    };
    std::vector<Held> m_pings;
};

BrokerHealthResult trusted()
{
    return {true, QStringLiteral("Broker responded to health ping."), 5, 12, true};
}

BrokerHealthResult notTrusted()
{
    return {true, QStringLiteral("Broker responded to health ping."), 7, 12, false};
}

BrokerHealthResult unreachable()
{
    return {false, QStringLiteral("Timed out after 3s waiting for the broker."), {}, {}, {}};
}

// One companion window: the application's state over checks that find Final Cut Pro, the
// extension and the agent's registration at once and hold the health ping, and its status page.
class CompanionWindow {
public:
    explicit CompanionWindow(const std::shared_ptr<HeldPings> &pings)
    {
        AppState::Parts parts;
        parts.finalCutChecks.locateFinalCutPro = [] { return std::optional(QStringLiteral("/Applications/Final Cut Pro.app")); };
        parts.finalCutChecks.registrationDetail = [] {
            return BrokerRegistrationDetail{BrokerRegistrationState::registeredToThisBundle, QStringLiteral("Registered to this app")};
        };
        parts.finalCutChecks.missingBundledPayload = [] { return BundledPayloadCheck{}; };
        parts.finalCutChecks.pingHealth = [pings, window = m_token, gate = m_gate](double) {
            return pings->ask(window, ++gate->current);
        };
        parts.finalCutChecks.extensionElectionState = [] { return ManagerExtensionElectionState::electedToThisBundle; };
        m_app = std::make_unique<AppState>(std::move(parts));
        m_page.reset(makeCompanionPage(NavItem::of(NavItem::Page::status), *m_app, true));
        m_page->resize(1100, 760);
        m_page->show();
    }

    const std::shared_ptr<const WindowToken> &token() const { return m_token; }
    const GenerationGate &gate() const { return *m_gate; }
    FinalCutManagerState &finalCut() { return m_app->fcp(); }
    void refresh() { m_app->fcp().refresh(); }

    // The status line of the card `cardId` ("agent", "permission" …) as the page shows it.
    QString cardStatus(const QString &cardId) const
    {
        for (QWidget *card : m_page->findChildren<QWidget *>(QStringLiteral("StatusHealthCard"))) {
            if (card->property("cardId").toString() != cardId)
                continue;
            if (const auto *label = card->findChild<QLabel *>(QStringLiteral("statusLabel")))
                return label->text();
        }
        return {};
    }

    // The window goes, and its state with it, whatever its checks still wait for.
    void close()
    {
        m_page.reset();
        m_app.reset();
    }

private:
    std::shared_ptr<const WindowToken> m_token = std::make_shared<const WindowToken>();
    std::shared_ptr<GenerationGate> m_gate = std::make_shared<GenerationGate>();
    std::unique_ptr<AppState> m_app;
    std::unique_ptr<PageScaffold> m_page; // after the state: it goes first
};

QCoro::Task<> expectEventually(std::function<bool()> condition, const QString &what)
{
    return SelfTestExpect::eventually(std::move(condition), what, 20'000);
}

// Ends the case's held pings and waits until every ping has ended, so no check of this case
// still runs when the next one starts.
QCoro::Task<> endPings(HeldPings &pings)
{
    pings.answerAll();
    QCoro::Task<> ending = expectEventually([] { return handedOnWorkRunning() == 0; }, "a held ping never ended");
    co_await ending;
}

const QString granted = QStringLiteral("Granted");
const QString needsPermission = QStringLiteral("Needs permission");
const QString checking = QStringLiteral("Checking…");

QCoro::Task<> olderRefreshNeverOverwritesNewer()
{
    struct Row {
        const char *name;
        bool olderAnswersFirst;
    };
    const std::vector<Row> rows{{"the older refresh answers last", false}, {"the older refresh answers first", true}};
    for (const Row &row : rows) {
        const QString name = QString::fromUtf8(row.name);
        auto pings = std::make_shared<HeldPings>();
        CompanionWindow window(pings);
        window.refresh();
        window.refresh();
        SelfTestExpect::equal(window.gate().current, window.finalCut().refreshGeneration(),
                              name + ": the generation the newest ping was asked under");
        if (row.olderAnswersFirst) {
            SelfTestExpect::that(pings->answer(window.token(), 1, unreachable()), name + ": no ping of the first refresh");
            // Only the newest refresh's ping is left: the older answer has been taken and dropped.
            QCoro::Task<> dropped = expectEventually([&] { return window.finalCut().checksRunning() == 1; },
                                                     name + ": the older answer was never taken");
            co_await dropped;
            SelfTestExpect::equal(window.cardStatus(QStringLiteral("permission")), checking,
                                  name + ": the permission card while the newest ping waits");
            SelfTestExpect::that(pings->answer(window.token(), 2, trusted()), name + ": no ping of the second refresh");
        } else {
            SelfTestExpect::that(pings->answer(window.token(), 2, trusted()), name + ": no ping of the second refresh");
            QCoro::Task<> landed = expectEventually([&] { return window.cardStatus(QStringLiteral("permission")) == granted; },
                                                    name + ": the newest answer never reached the page");
            co_await landed;
            SelfTestExpect::that(pings->answer(window.token(), 1, unreachable()), name + ": no ping of the first refresh");
        }
        QCoro::Task<> settled = expectEventually([&] { return window.finalCut().checksRunning() == 0; },
                                                 name + ": a check never came back");
        co_await settled;
        SelfTestExpect::equal(window.cardStatus(QStringLiteral("permission")), granted, name + ": the permission card");
        SelfTestExpect::equal(window.cardStatus(QStringLiteral("agent")), QStringLiteral("Ready"), name + ": the agent card");
        SelfTestExpect::equal(window.finalCut().brokerHealthDetail, QStringLiteral("Responded in 5 ms"),
                              name + ": the health detail");
        QCoro::Task<> ending = endPings(*pings);
        co_await ending;
    }
}

QCoro::Task<> windowTokenNamesTheWindowAnAnswerBelongsTo()
{
    auto pings = std::make_shared<HeldPings>();
    CompanionWindow first(pings);
    CompanionWindow second(pings);
    first.refresh();
    second.refresh();
    // Both pings were asked under generation 1: only the window's token tells them apart.
    SelfTestExpect::equal(first.gate().current, second.gate().current, "the two windows' generations");
    SelfTestExpect::that(pings->answer(second.token(), 1, notTrusted()), "the second window sent no ping");
    QCoro::Task<> secondLanded = expectEventually(
        [&] { return second.finalCut().checksRunning() == 0 && second.cardStatus(QStringLiteral("permission")) == needsPermission; },
        "the second window's answer never reached its page");
    co_await secondLanded;
    SelfTestExpect::equal(first.cardStatus(QStringLiteral("permission")), checking,
                          "the first window's permission card while its own ping waits");
    SelfTestExpect::that(pings->answer(first.token(), 1, trusted()), "the first window sent no ping");
    QCoro::Task<> firstLanded = expectEventually(
        [&] { return first.finalCut().checksRunning() == 0 && first.cardStatus(QStringLiteral("permission")) == granted; },
        "the first window's answer never reached its page");
    co_await firstLanded;
    SelfTestExpect::equal(second.cardStatus(QStringLiteral("permission")), needsPermission,
                          "the second window's permission card after the first one's answer");
    QCoro::Task<> ending = endPings(*pings);
    co_await ending;
}

QCoro::Task<> closedWindowsLateAnswerIsDropped()
{
    auto pings = std::make_shared<HeldPings>();
    CompanionWindow closing(pings);
    CompanionWindow staying(pings);
    closing.refresh();
    staying.refresh();
    SelfTestExpect::that(pings->answer(staying.token(), 1, trusted()), "the staying window sent no ping");
    QCoro::Task<> landed = expectEventually(
        [&] { return staying.finalCut().checksRunning() == 0 && staying.cardStatus(QStringLiteral("permission")) == granted; },
        "the staying window's answer never reached its page");
    co_await landed;

    const std::shared_ptr<const WindowToken> closedWindow = closing.token();
    closing.close();
    // The closed window's ping answers late: it runs to its end and reaches no window.
    SelfTestExpect::that(pings->answer(closedWindow, 1, notTrusted()), "the closed window sent no ping");
    QCoro::Task<> ended = expectEventually([] { return handedOnWorkRunning() == 0; }, "the late answer never ended");
    co_await ended;
    SelfTestExpect::equal(staying.cardStatus(QStringLiteral("permission")), granted,
                          "the staying window's permission card after the closed window's answer");

    // The staying window goes on resolving under its next generation.
    staying.refresh();
    SelfTestExpect::equal(staying.gate().current, quint64(2), "the staying window's next generation");
    SelfTestExpect::that(pings->answer(staying.token(), 2, notTrusted()), "the staying window's second refresh sent no ping");
    QCoro::Task<> next = expectEventually([&] { return staying.cardStatus(QStringLiteral("permission")) == needsPermission; },
                                          "the staying window's next answer never reached its page");
    co_await next;
    QCoro::Task<> ending = endPings(*pings);
    co_await ending;
}

} // namespace

std::vector<TestCase> FinalCutContextResolverTests()
{
    return {
        {QStringLiteral("testAnOlderRefreshsAnswerNeverOverwritesTheNewest"), olderRefreshNeverOverwritesNewer},
        {QStringLiteral("testAWindowTokenNamesTheWindowAnAnswerBelongsTo"), windowTokenNamesTheWindowAnAnswerBelongsTo},
        {QStringLiteral("testAClosedWindowsLateAnswerIsDropped"), closedWindowsLateAnswerIsDropped},
    };
}

} // namespace quorvel::CompanionSelfTestSuites
