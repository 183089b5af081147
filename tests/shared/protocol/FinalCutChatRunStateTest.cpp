/*
 * Pins value semantics of the chat run state types: raw names and hashes of their enums, and what
 * counts as equal. The helpers build otherwise identical values, so that each comparison turns on
 * the one part a test changes. The distinctions that matter are absent against empty, and sets
 * against ordered lists.
 */
#include "shared/protocol/FCPChatCoordinator.h"
#include "shared/protocol/FinalCutChatRunState.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

const QUuid kFirst = QUuid::fromString(QStringLiteral("{5B0F8B0E-7D1A-4C1E-9F57-0A7F2C2B9A01}"));
const QUuid kSecond = QUuid::fromString(QStringLiteral("{5B0F8B0E-7D1A-4C1E-9F57-0A7F2C2B9A02}"));

// The ID, role and status are fixed, so two calls with the same text give equal messages.
FCPChatMessage message(QString text = QStringLiteral("hello"))
{
    return FCPChatMessage{kFirst, FCPChatMessage::Role::user, std::move(text), ChatInterruptionStatus::healthy};
}

FCPChatThreadRecord record(const QUuid &id, const QString &title)
{
    FCPChatThreadRecord result;
    result.thread.id = id;
    result.thread.title = title;
    result.agentBinding.backendIdentifier = QStringLiteral("claudecodePTY");
    return result;
}

// Just the job ID varies, so a difference between two results comes from it alone.
FCPChatThreadRunState runState(std::optional<QString> jobID)
{
    return FCPChatThreadRunState{3, std::move(jobID), FCPChatThreadRunPhase::runningAgent, QStringLiteral("/w"),
                                 QStringLiteral("cut the intro")};
}

} // namespace

TEST(FCPChatThreadRunPhase, RawValuesEqualCaseNames)
{
    const std::pair<FCPChatThreadRunPhase, const char *> phases[] = {
        {FCPChatThreadRunPhase::preparingWorkspace, "preparingWorkspace"},
        {FCPChatThreadRunPhase::runningAgent, "runningAgent"},
        {FCPChatThreadRunPhase::cancelling, "cancelling"},
    };
    for (const auto &[phase, raw] : phases) {
        EXPECT_EQ(toRaw(phase), QLatin1String(raw));
        EXPECT_EQ(fromRaw<FCPChatThreadRunPhase>(QString::fromLatin1(raw)), phase);
        // The hash of a phase equals the hash of its raw string under the same seed.
        EXPECT_EQ(qHash(phase, 7), qHash(QString::fromLatin1(raw), 7));
    }
    // Parsing is exact: wrong case, a shortened name, the empty string and a leading space all
    // give nullopt.
    for (const char *raw : {"RunningAgent", "running", "", " cancelling"})
        EXPECT_EQ(fromRaw<FCPChatThreadRunPhase>(QString::fromLatin1(raw)), std::nullopt) << raw;
}

TEST(FCPChatMessage, ComparesAllFourFields)
{
    EXPECT_EQ(message(), message());
    // Each variant changes one field, so dropping that field from the comparison would make the
    // loop below fail.
    FCPChatMessage otherText = message(QStringLiteral("hi"));
    FCPChatMessage otherRole = message();
    otherRole.role = FCPChatMessage::Role::status;
    FCPChatMessage otherStatus = message();
    otherStatus.interruptionStatus = ChatInterruptionStatus::interrupted;
    for (const FCPChatMessage &other : {otherText, otherRole, otherStatus})
        EXPECT_NE(message(), other);
    // Roles, unlike phases, hash as integers: assistant as 0 and status as 2. Reordering the
    // enumerators could change these values.
    EXPECT_EQ(qHash(FCPChatMessage::Role::assistant, 0), qHash(0, 0));
    EXPECT_EQ(qHash(FCPChatMessage::Role::status, 0), qHash(2, 0));
}

TEST(FCPChatThreadRunState, AbsentJobIDDiffersFromEmpty)
{
    // QString() inside the optional is a present, empty job ID, which must not be mistaken for no
    // job ID.
    EXPECT_NE(runState(std::nullopt), runState(QString()));
    EXPECT_EQ(runState(QStringLiteral("job-1")), runState(QStringLiteral("job-1")));
}

TEST(FCPChatThreadLocalState, AbsentRunStatesCompareEqual)
{
    FCPChatThreadLocalState a{QStringLiteral("draft"), std::nullopt, {message()}, 2, std::nullopt, {}, {}};
    FCPChatThreadLocalState b = a;
    EXPECT_EQ(a, b);
    // A run state without a job ID is still a run state, so it differs from the absent one in a.
    b.runState = runState(std::nullopt);
    EXPECT_NE(a, b);
}

TEST(FCPChatThreadStateStore, SetsByMembershipListsByOrder)
{
    FCPChatThreadStateStore a;
    // The two stores receive the same IDs in opposite order and must still be equal.
    a.unseenThreadIDs = {kFirst};
    a.unseenThreadIDs.insert(kSecond);
    FCPChatThreadStateStore b;
    b.unseenThreadIDs = {kSecond};
    b.unseenThreadIDs.insert(kFirst);
    EXPECT_EQ(a, b);

    // Records form an ordered list: the same two threads swapged make the stores unequal until b
    // takes over the order of a.
    a.threadRecords = {record(kFirst, QStringLiteral("Intro")), record(kSecond, QStringLiteral("Outro"))};
    b.threadRecords = {record(kSecond, QStringLiteral("Outro")), record(kFirst, QStringLiteral("Intro"))};
    EXPECT_NE(a, b);
    b.threadRecords = a.threadRecords;
    EXPECT_EQ(a, b);
}
