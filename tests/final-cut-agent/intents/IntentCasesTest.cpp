#include "final-cut-agent/intents/FCPBrokerRuntimeDataStore.h"
#include "final-cut-agent/intents/FCPIntentHandler.h"
#include "final-cut-agent/intents/FCPIntentServices.h"
#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QSet>

#include <utility>
#include <variant>

namespace quorvel {
namespace {

using testing::ScratchDir;

template <class Record>
void pointAt(Record &record, const QString &workspacePath)
{
    if constexpr (requires { record.workspacePath; })
        record.workspacePath = workspacePath;
}

// The case with default values, its workspace (where it has one) a scratch folder.
template <class Case>
FCPIntent intentFor(const QString &workspacePath)
{
    Case selected{};
    if constexpr (requires { selected.value; })
        pointAt(selected.value, workspacePath);
    else
        pointAt(selected, workspacePath);
    return FCPIntent(std::move(selected));
}

template <std::size_t... Index>
QList<FCPIntent> everyCase(const QString &workspacePath, std::index_sequence<Index...>)
{
    return {intentFor<std::variant_alternative_t<Index, FCPIntent::Value>>(workspacePath)...};
}

// The preparation and prompt intents are installed by the turn machinery above this library
// (the agent's main; its tests call them over the socket); every other case has its handler here.
const QSet<QString> turnMachineryCases{"pressRefresh", "analyzeAssets", "submitPrompt", "abortAnalysis"};

TEST(IntentCasesTest, EveryCaseReachesItsHandler)
{
    FCPBrokerRuntimeDataStore::shared().resetForTesting();
    ScratchDir workspace;
    // Nothing of this machine's own sign-ins or tools is touched.
    FCPIntentServices services;
    services.providers.signIn.locateOpenCodeBinary = [] { return std::optional<QString>(); };
    services.providers.locateClaudeBinary = [] { return std::optional<QString>(); };
    const auto handler = makeFCPIntentHandler(std::move(services));

    const QList<FCPIntent> intents =
        everyCase(workspace.path(), std::make_index_sequence<std::variant_size_v<FCPIntent::Value>>());
    ASSERT_EQ(intents.size(), 36);
    QStringList unhandled;
    for (const FCPIntent &intent : intents) {
        QString answer;
        try {
            const FCPIntentReply reply = handler->handle(FCPIntentEnvelope{intent, std::nullopt}, {});
            answer = reply.errorText.value_or(QString());
        } catch (const std::exception &error) {
            answer = QString::fromUtf8(error.what());
        }
        if (answer.contains(QLatin1String("cannot handle")) && !turnMachineryCases.contains(intent.caseName()))
            unhandled << intent.caseName();
    }
    EXPECT_TRUE(unhandled.isEmpty()) << unhandled.join(", ").toStdString();
}

} // namespace
} // namespace quorvel
