#pragma once

#include "Quorvel/companion/state/AppState.h"
#include "shared/broker-client/FCPClientBrokerClient.h"
#include "tests/fakes/FakePanelBroker.h"

#include <memory>

namespace quorvel::testing {

// An application state whose Final Cut checks answer at once (nothing installed, the agent not
// registered and unreachable) and whose background agent is a recording double.
struct ShellFixture {
    std::shared_ptr<FakePanelBroker> broker = std::make_shared<FakePanelBroker>();
    std::unique_ptr<AppState> app = std::make_unique<AppState>(parts());

    ~ShellFixture() { broker->answerAllPending(BrokerWireError::connectionFailed("test ended")); }

    AppState::Parts parts()
    {
        AppState::Parts parts;
        parts.finalCutChecks = {[] { return std::nullopt; },
                                [] { return BrokerRegistrationDetail{BrokerRegistrationState::notRegistered, "Not registered"}; },
                                [] { return BundledPayloadCheck{BundledPayloadCheck::Kind::notPackaged, {}}; },
                                [](double) { return unreachable(); },
                                [] { return ManagerExtensionElectionState::unavailable; }};
        parts.brokerClient = std::make_shared<const FCPClientBrokerClient>(broker);
        parts.repairPass = [](bool) { return FinalCutRepairReport{}; };
        return parts;
    }
    static QCoro::Task<BrokerHealthResult> unreachable()
    {
        co_return BrokerHealthResult{false, QStringLiteral("Connection invalidated"), {}, {}, {}};
    }
};

} // namespace quorvel::testing
