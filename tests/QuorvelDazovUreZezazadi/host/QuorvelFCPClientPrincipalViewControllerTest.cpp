#include "QuorvelDazovUreZezazadi/host/QuorvelFCPClientPrincipalViewController.h"
#include "platform/finalcut/FinalCutHostState.h"
#include "platform/foundation/ManualClock.h"
#include "platform/notify/DistributedNotificationCenter.h"
#include "shared/protocol/FinalCutIdentifiers.h"
#include "tests/QuorvelDazovUreZezazadi/host/HostTestSupport.h"
#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QApplication>

std::unique_ptr<QCoreApplication> quorvel::testing::makeTestApplication(int &argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QApplication>(argc, argv);
}

namespace quorvel {
namespace {

using testing::processEventsUntil;

struct ManagerDouble {
    bool running = false;
    std::optional<QString> location;
    QStringList launched;
};

class PrincipalViewControllerTest : public ::testing::Test {
protected:
    QuorvelFCPClientPrincipalViewController::Environment environment()
    {
        QuorvelFCPClientPrincipalViewController::Environment environment;
        environment.machServiceName = agent.name;
        environment.hostStatePath = scratch.filePath("no-host.json");
        environment.clock = clock;
        environment.isManagerRunning = [this] { return manager.running; };
        environment.managerLocation = [this] { return manager.location; };
        environment.launchManagerInBackground = [this](const QString &location) { manager.launched.append(location); };
        return environment;
    }
    std::size_t viewRequests() const { return agent.calls("viewRequest").size(); }

    testing::ScratchDir scratch;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    testing::FakeSocketBroker agent{[](const QByteArray &) { return QByteArray("{\"success\":true}"); }};
    ManagerDouble manager;
};

TEST_F(PrincipalViewControllerTest, ShowingAndHidingDrivesTheSensorAndTheFullView)
{
    QuorvelFCPClientPrincipalViewController controller(environment());
    EXPECT_EQ(controller.sensor(), nullptr);
    controller.model().setActiveWorkspacePath(scratch.path());  // the model asks for a view of a workspace only
    controller.show();
    ASSERT_NE(controller.sensor(), nullptr);
    EXPECT_TRUE(controller.sensor()->isRunning());
    // Once on load and once on appearance.
    ASSERT_TRUE(processEventsUntil([&] { return viewRequests() == 2; }));

    controller.hide();
    EXPECT_FALSE(controller.sensor()->isRunning());
    EXPECT_FALSE(controller.sensor()->hasPendingRefresh());
    controller.model().hostContextRefreshRequest()();  // the model's re-read request reaches the sensor
    EXPECT_TRUE(controller.sensor()->hasPendingRefresh());
    controller.model().setHasHydratedFirstView(true);
    controller.show();
    EXPECT_TRUE(controller.sensor()->isRunning());
    EXPECT_FALSE(controller.model().hasHydratedFirstView());
    ASSERT_TRUE(processEventsUntil([&] { return viewRequests() == 3; }));
}

TEST_F(PrincipalViewControllerTest, UpdateCheckNotifiesARunningManagerOrLaunchesAnInstalledOne)
{
    int notified = 0;
    QObject context;
    auto observer = DistributedNotificationCenter::observe(QString(managerUpdateCheckNotification), &context,
                                                           [&] { ++notified; });
    QuorvelFCPClientPrincipalViewController controller(environment());

    manager.running = true;
    manager.location = QStringLiteral("/opt/Quorvel");
    controller.requestManagerUpdateCheck();
    ASSERT_TRUE(processEventsUntil([&] { return notified == 1; }));
    EXPECT_TRUE(manager.launched.isEmpty());

    manager.running = false;
    controller.requestManagerUpdateCheck();
    EXPECT_EQ(manager.launched, QStringList{QStringLiteral("/opt/Quorvel")});

    manager.location.reset();
    controller.requestManagerUpdateCheck();
    processEventsUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(manager.launched.size(), 1);
}

} // namespace
} // namespace quorvel
