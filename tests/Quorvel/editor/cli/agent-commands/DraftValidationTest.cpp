// "quorvel draft validate" answers with the report of its own run of export_to_video_impl, even
// while another validation of the same user runs: the application log both runners write to
// holds the other's lines too.

#include "AgentCommandsTestSupport.h"
#include "Quorvel/editor/cli/agent-commands/DraftCommands.h"

#include <QFile>

#include <future>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace quorvel;

namespace {

// export_to_video_impl behind a script that, once the runner has ended, waits until the other
// run's runner has ended too, so that each of the two runs ends after both runners wrote.
QString meetingExporter(const quorvel::testing::ScratchDir &scratch)
{
    // Both runs share this folder. Each script leaves one empty file in it, named after its
    // shell's process id, so two files mean that both runners have ended.
    const QString ended = scratch.filePath("ended");
    EXPECT_TRUE(QDir().mkpath(ended));
    const QString script = scratch.filePath("exporter.sh");
    QFile file(script);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    // The runner's status is saved before the waiting, as each later command overwrites $?, and it
    // becomes the script's own exit status. The wait is bounded: 3000 rounds of 0.1 seconds, about
    // five minutes, after which a run whose partner never came ends alone.
    file.write(QStringLiteral("#!/bin/sh\n'%1' \"$@\"\nstatus=$?\n: > '%2/'$$\nn=0\n"
                              "while [ \"$(ls '%2' | wc -l)\" -lt 2 ] && [ $n -lt 3000 ]; do sleep 0.1; n=$((n+1)); done\n"
                              "exit $status\n")
                   .arg(quorvel::testing::builtResources() + QStringLiteral("/export_to_video_impl"), ended)
                   .toUtf8());
    // Flushes the script and gives up the write handle before anything executes it.
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return script;
}

// Both validations share one context and thus one support folder, which makes a mixed-up report
// possible in the first place.
TEST(DraftValidationTest, TwoValidationsAtOnceEachAnswerWithTheirOwnReport)
{
    quorvel::testing::ScratchDir scratch;
    const QString workspace = scratch.filePath("workspace");
    // The first draft is a map with a size and a frame rate. The second is well-formed YAML too,
    // but its draft is a list, so it fails in decoding and not in parsing.
    quorvel::testing::writeWorkspaceBytes(workspace + QStringLiteral("/drafts/good.yaml"), "draft: {width: 320, height: 180, fps: 30}\n");
    quorvel::testing::writeWorkspaceBytes(workspace + QStringLiteral("/drafts/broken.yaml"), "draft: [1]\n");
    DraftCommands::Context context;
    context.environment = quorvel::testing::toolEnvironment();
    // The data home and the support folder below name the same scratch location, "data" and
    // "data/Quorvel", so the runs work in the test's own folder.
    context.environment.insert(QStringLiteral("XDG_DATA_HOME"), scratch.filePath("data"));
    context.environment.insert(QStringLiteral("QUORVEL_WORKSPACE_PATH"), workspace);
    context.supportFolder = scratch.filePath("data") + QStringLiteral("/Quorvel");
    context.exportExecutable = meetingExporter(scratch);

    const auto validate = [&](const char *draft) {
        // The context is captured by reference and must outlive both runs. It does: the futures
        // are declared after it, and a future from std::async waits for its task when destroyed.
        return std::async(std::launch::async, [&context, draft] {
            return DraftCommands::run({QStringLiteral("validate"), QStringLiteral("--yaml-file"), QString::fromLatin1(draft)}, context);
        });
    };
    // Both runs have to be started before either result is fetched. Calling get() on the first one
    // earlier would leave its exporter waiting for a partner that has not begun.
    std::future<CommandOutcome> goodRun = validate("drafts/good.yaml");
    std::future<CommandOutcome> brokenRun = validate("drafts/broken.yaml");
    const CommandOutcome good = goodRun.get();
    const CommandOutcome broken = brokenRun.get();

    EXPECT_EQ(good.exitCode, 0) << good.output.toStdString();
    const nlohmann::json goodAnswer = nlohmann::json::parse(good.output.toStdString(), nullptr, false);
    // The lookups below need an object; text that did not parse is stopped here with the raw
    // output in the message.
    ASSERT_TRUE(goodAnswer.is_object()) << good.output.toStdString();
    EXPECT_EQ(goodAnswer["success"], true);
    EXPECT_EQ(goodAnswer["report"]["isValid"], true) << good.output.toStdString();

    EXPECT_EQ(broken.exitCode, 1) << broken.output.toStdString();
    const nlohmann::json brokenAnswer = nlohmann::json::parse(broken.output.toStdString(), nullptr, false);
    ASSERT_TRUE(brokenAnswer.is_object()) << broken.output.toStdString();
    EXPECT_EQ(brokenAnswer["success"], false);
    EXPECT_FALSE(brokenAnswer.contains("report")) << "the other run's report: " << broken.output.toStdString();
    // Searched in the raw output, so the check does not depend on which field carries the runner's
    // message.
    EXPECT_TRUE(broken.output.contains("[Export] YAML decoding failed: ")) << broken.output.toStdString();
    EXPECT_FALSE(broken.output.contains("isValid")) << broken.output.toStdString();
}

} // namespace
