/*
 * Checks how shared Final Cut assets are named, created by a make command and reached through the
 * service's socket. A make command validates the object class, adds an asset to the shared
 * registry and returns a specifier whose index locates it there. The registry lives as long as the
 * process, so the tests use returned indexes and do not assume that it starts empty. The service
 * test sends the same kinds of request as JSON and reads the results the same way.
 */
#include "Quorvel/companion/finalcut/QuorvelFinalCutShare.h"
#include "platform/xpc/XpcConnection.h"
#include "tests/platform/foundation/ScopedEnvironment.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;

// Checks cleanedName() on given names and on the time-stamped name used when nothing usable is
// given.
TEST(QuorvelFinalCutShareTest, BaseNames)
{
    const QRegularExpression stamp("^quorvel-final-cut-\\d{8}-\\d{6}$");
    struct Case {
        const char *name;
        std::optional<QString> given;
        std::optional<QString> cleaned; // absent: a time-stamped name
    };
    // Outer white space is trimmed first, then each unsupported character becomes one "-". So
    // "\n🎬\n" gives a single "-": the line breaks are gone by then, and the emoji counts once
    // although it takes two UTF-16 units.
    const Case cases[] = {
        {"colon and slash", QStringLiteral("Trailer: cut/final"), QStringLiteral("Trailer- cut-final")},
        {"spaces only", QStringLiteral("   "), std::nullopt},
        {"no name", std::nullopt, std::nullopt},
        {"question marks", QStringLiteral("??"), QStringLiteral("--")},
        {"emoji between line breaks", QString::fromUtf8("\n\U0001F3AC\n"), QStringLiteral("-")},
        {"letters of any script", QString::fromUtf8("Caf\u00E9 \u65E5\u672C_1"), QString::fromUtf8("Caf\u00E9 \u65E5\u672C_1")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString cleaned = QuorvelFinalCutShareRegistry::cleanedName(c.given);
        if (c.cleaned)
            EXPECT_EQ(cleaned, *c.cleaned);
        else
            EXPECT_TRUE(stamp.match(cleaned).hasMatch()) << cleaned.toStdString();
    }
}

// Runs the command directly, first with unusable object classes and then twice with the right one.
TEST(QuorvelFinalCutShareTest, MakeCommand)
{
    using Make = QuorvelFinalCutShareMakeCommand;
    const auto missing = Make::performDefaultImplementation({});
    EXPECT_EQ(missing.scriptErrorNumber, -1715);
    EXPECT_EQ(missing.scriptErrorText, "Final Cut did not provide an object class for the share asset.");
    // The class has to be a number; text is refused with the same error as a missing class.
    EXPECT_EQ(Make::performDefaultImplementation({{"ObjectClass", "aset"}}).scriptErrorNumber, -1715);
    EXPECT_EQ(Make::performDefaultImplementation({{"ObjectClass", true}}).scriptErrorNumber, -1715) << "a flag is no number";
    EXPECT_NE(Make::performDefaultImplementation({{"ObjectClass", 0x646f6375}}).scriptErrorNumber, 0) << "another class";

    // Deleting the folder first proves that the command creates it and does not rely on an earlier
    // run.
    QDir(QuorvelFinalCutShareRegistry::exportFolder()).removeRecursively();
    const auto first = Make::performDefaultImplementation({{"ObjectClass", Make::assetClassCode}});
    const auto second = Make::performDefaultImplementation(
        {{"ObjectClass", Make::assetClassCode}, {"KeyDictionary", QVariantMap{{"name", 7}, {"metadata", QVariantMap{{"k", "v"}}}}}});
    ASSERT_EQ(first.scriptErrorNumber, 0);
    // Both specifiers are optional and are read below, so the test must stop here if one is
    // absent.
    ASSERT_TRUE(first.objectSpecifier && second.objectSpecifier);
    EXPECT_TRUE(QDir(QuorvelFinalCutShareRegistry::exportFolder()).exists()) << "the folder is made again";

    // Fetched after both commands, so the list already holds both assets.
    const auto assets = QuorvelFinalCutShareRegistry::shared().assets();
    const int firstIndex = first.objectSpecifier->value("index").toInt();
    const int secondIndex = second.objectSpecifier->value("index").toInt();
    EXPECT_EQ(secondIndex, firstIndex + 1) << "each specifier resolves to its own asset";
    const auto &made = assets[secondIndex];
    EXPECT_NE(made->uniqueID(), assets[firstIndex]->uniqueID());
    EXPECT_TRUE(made->uniqueID().startsWith("QVFC-"));
    EXPECT_EQ(made->metadata(), (QVariantMap{{"k", "v"}}));
    EXPECT_TRUE(made->name().startsWith("quorvel-final-cut-")) << "a name of the wrong type counts as absent";
    EXPECT_EQ(made->locationInfo().value("hasMedia"), false);
    EXPECT_EQ(made->locationInfo().value("hasDescription"), true);
    EXPECT_EQ(made->libraryInfo().value("hasArchive"), false);
    EXPECT_EQ(made->libraryInfo().value("hasDescription"), false);
    EXPECT_EQ(first.objectSpecifier->value("key"), "finalCutShareAssets");
}

// Sends make, get and set requests through a real connection, carrying the index from make into
// the later ones.
TEST(QuorvelFinalCutShareTest, RequestsOnTheApplicationsSocket)
{
    const SocketDir sockets;
    // Must be in place before the service starts and before a client connects, since both find the
    // socket through this folder.
    ScopedEnvironment folder("QUORVEL_XPC_DIR", sockets.path().toLocal8Bit());
    QuorvelFinalCutShareService service;
    service.resume();

    // Opens a connection for a single event, sends it as JSON bytes, waits for the reply and
    // closes again. State that survives from one call to the next is therefore held on the
    // service's side.
    const auto call = [](const QVariantMap &event) {
        auto connection = XpcConnection::connectToService(QuorvelFinalCutShareService::serviceName);
        connection->setRemoteObjectInterface({"QuorvelScripting", {XpcMethod{"handleEvent:withReply:", {XpcArgumentKind::data},
                                                                              QList<XpcArgumentKind>{XpcArgumentKind::data}}}});
        connection->resume();
        const XpcReply reply = runTask(connection->callAsync(
            "handleEvent:withReply:", {QJsonDocument(QJsonObject::fromVariantMap(event)).toJson()}));
        connection->invalidate();
        EXPECT_TRUE(reply.succeeded());
        // std::get throws if the first reply argument is not a byte array, so a reply of the wrong
        // kind fails the test.
        return QJsonDocument::fromJson(std::get<QByteArray>(reply.arguments.value(0))).object().toVariantMap();
    };
    const QVariantMap made = call({{"event", "make"}, {"ObjectClass", 0x61736574},
                                   {"KeyDictionary", QVariantMap{{"name", "Trailer: cut/final"}}}});
    const int index = made.value("result").toMap().value("index").toInt();
    const QVariantMap listed = call({{"event", "get"}, {"key", "finalCutShareAssets"}});
    // The index from the make reply is also the asset's position in the list returned by get.
    const QVariantMap asset = listed.value("result").toList().value(index).toMap();
    EXPECT_EQ(asset.value("name"), "Trailer- cut-final");
    EXPECT_EQ(asset.value("locationInfo").toMap().value("basename"), "Trailer- cut-final");
    const QVariantMap set = call({{"event", "set"}, {"index", index}, {"property", "dataOptions"}, {"value", QVariantMap{{"a", 1}}}});
    // A set request answers with the asset's values after the change, so no second get is needed.
    EXPECT_EQ(set.value("result").toMap().value("dataOptions").toMap().value("a"), 1);
    // The error number of the direct command also comes back through the socket.
    EXPECT_EQ(call({{"event", "make"}}).value("errorNumber"), -1715);
    service.invalidate();
}
