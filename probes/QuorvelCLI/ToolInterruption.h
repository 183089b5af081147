#pragma once

#include <QString>

#include <memory>

namespace quorvel {

class ChildProcess;

// What a command does when it is told to end (SIGTERM, SIGINT, SIGHUP: the agent's tool stopped,
// its turn ended) while a framework tool works for it. Each tool leads a process group of its own
// and starts more below it (a render's ffmpeg), which no signal to this command's group reaches:
// without this, a render went on writing its movie after everyone had given up on it. Armed, the
// command ends the running tool with everything below it, removes the output the command was
// writing afresh, and exits with 128 plus the signal's number.
namespace ToolInterruption {

// Installs the handlers; from then on for the life of the process.
void arm();
// The tool now running for the command, or none.
void setRunningTool(std::shared_ptr<const ChildProcess> tool);
// The file the command is making, which was not there before it began, or none (an empty path).
void setUnfinishedOutput(const QString &path);

} // namespace ToolInterruption

} // namespace quorvel
