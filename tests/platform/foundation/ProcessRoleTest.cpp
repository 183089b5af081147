/*
 * Checks which roles tag their log lines, that a role once set is read back through the global
 * getter, and that HOME points to a test directory. The role is state shared by the whole process.
 */
#include "platform/foundation/ProcessRole.h"

#include <gtest/gtest.h>

using namespace quorvel;

TEST(ProcessRole, TaggedLinesOnlyForExtensionAndAgent)
{
    struct Case { ProcessRole role; bool tagged; };
    const Case cases[] = {
        {ProcessRole::application, false},
        {ProcessRole::extension, true},
        {ProcessRole::backgroundAgent, true},
        {ProcessRole::commandLineTool, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(usesTaggedLogLines(c.role), c.tagged) << toRaw(c.role).toStdString();
}

TEST(ProcessRole, SetRoleIsProcessWide)
{
    const ProcessRole before = processRole();
    setProcessRole(ProcessRole::backgroundAgent);
    EXPECT_EQ(processRole(), ProcessRole::backgroundAgent);
    EXPECT_TRUE(usesTaggedLogLines());
    // Puts the old role back, or later tests in this process would run as a background agent.
    setProcessRole(before);
}

TEST(TestKit, HomeIsIsolated)
{
    const QByteArray home = qgetenv("HOME");
    EXPECT_TRUE(home.contains("quorvel-test-home-"));
    EXPECT_TRUE(qgetenv("XDG_CONFIG_HOME").startsWith(home));
}
