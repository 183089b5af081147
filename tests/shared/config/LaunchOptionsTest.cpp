/*
 * Runs a table of command lines through LaunchOptions::answerBeforeStart and compares the optional
 * number it returns: nothing lets the program start, 0 follows a request for help and 2 follows a
 * refused word. The accepted flags are put together once, from a few declared here plus those of
 * the shared configuration, and each row is judged against that same set.
 */
#include "shared/config/LaunchOptions.h"

#include <gtest/gtest.h>

using namespace quorvel;

// What a program answers before it starts, for the command lines a user or a launcher gives it:
// the shared configuration's flags in each of their forms start it, and a word of two dashes
// that none of them names (also one that only looks like a known flag) is refused.
TEST(LaunchOptionsTest, KnownFlagsInEveryFormStartTheProgramAndAnythingElseIsRefused)
{
    // followedBy gives the number of words a flag takes after it, whatever they look like. With
    // --pair at 2, the row "--pair --a --b" starts because both words are consumed, while "--pair
    // a b --c" gets 2 because --c is the third word and is judged on its own.
    LaunchOptions::Accepted accepted{.flags = {QStringLiteral("--background")},
                                     .followedBy = {{QStringLiteral("--capture-window"), 1}, {QStringLiteral("--pair"), 2}}};
    // The merge has to keep the flags declared above: one row gives --background together with
    // --development, which comes only from the shared configuration.
    accepted += LaunchOptions::sharedConfiguration();
    struct Case {
        const char *name;
        QStringList arguments;
        std::optional<int> answer;
    };
    const Case cases[] = {
        {"no arguments", {}, std::nullopt},
        {"an address and a folder", {QStringLiteral("quorvel://open"), QStringLiteral("out")}, std::nullopt},
        {"Qt's own options", {QStringLiteral("-platform"), QStringLiteral("offscreen")}, std::nullopt},
        {"a plain flag", {QStringLiteral("--background"), QStringLiteral("--development")}, std::nullopt},
        {"a value after equals", {QStringLiteral("--backend-port=5001")}, std::nullopt},
        {"a value as the next word, whatever it is", {QStringLiteral("--opencode-model-id"), QStringLiteral("--odd")}, std::nullopt},
        {"the flags that name a default", {QStringLiteral("--topleft-coordinates"), QStringLiteral("--enable-canonical-yaml")},
         std::nullopt},
        {"a family of flags", {QStringLiteral("--log-debug-opencode"), QStringLiteral("--no-log-debug-all")}, std::nullopt},
        {"the test filter", {QStringLiteral("--run-tests"), QStringLiteral("--test-filter=BasicTests")}, std::nullopt},
        {"a flag's own arguments", {QStringLiteral("--pair"), QStringLiteral("--a"), QStringLiteral("--b")}, std::nullopt},
        {"a file named like an option", {QStringLiteral("--capture-window"), QStringLiteral("--help")}, std::nullopt},
        {"help", {QStringLiteral("--development"), QStringLiteral("--help")}, 0},
        {"short help", {QStringLiteral("-h")}, 0},
        {"a misspelt flag", {QStringLiteral("--snapshots")}, 2},
        {"a plain flag given a value", {QStringLiteral("--background=1")}, 2},
        {"an unknown word after a value", {QStringLiteral("--backend-port"), QStringLiteral("5001"), QStringLiteral("--port")}, 2},
        {"an unknown word after a flag's own arguments",
         {QStringLiteral("--pair"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("--c")}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The program's path goes first, as in argv, so the rows hold only the words after it.
        EXPECT_EQ(LaunchOptions::answerBeforeStart(QStringList{QStringLiteral("/opt/q/Quorvel")} + c.arguments, accepted,
                                                   QStringLiteral("Usage: Quorvel\n")),
                  c.answer);
    }
}
