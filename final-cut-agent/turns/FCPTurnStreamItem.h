#pragma once

// What a turn driver is given and what it streams back.

#include "final-cut-agent/intents/FCPTurnDriver.h"
#include "platform/foundation/AsyncChannel.h"
#include "shared/protocol/FCPThreadRecords.h"

#include <QMap>
#include <QString>
#include <QUuid>

#include <optional>
#include <variant>

namespace quorvel {

struct FCPOpenCodeTurnInput {
    QUuid jobID;
    QUuid threadID;
    QString workspacePath;
    QString prompt;
    std::optional<QString> displayPrompt;
    FCPThreadAgentBinding agentBinding;
    std::optional<QString> accessToken;
    std::optional<QString> userId;
    QMap<QString, QString> finalCutEnvironment;
    QString librarySnapshotPath;
    std::optional<QString> projectSnapshotPath;
    std::optional<qint64> maxToolSteps;
};

struct FCPOpenCodeTurnOutput {
    QString assistantText;
    QString openCodeSessionId;
    bool operator==(const FCPOpenCodeTurnOutput &) const = default;
};

namespace FCPOpenCodeStreamItems {
struct Status {
    QString text;
    bool operator==(const Status &) const = default;
};
struct Thinking {
    QString text;
    bool operator==(const Thinking &) const = default;
};
struct Error {
    QString text;
    bool operator==(const Error &) const = default;
};
struct Finished {
    FCPOpenCodeTurnOutput output;
    bool operator==(const Finished &) const = default;
};
} // namespace FCPOpenCodeStreamItems

using FCPOpenCodeStreamItem = std::variant<FCPOpenCodeStreamItems::Status, FCPOpenCodeStreamItems::Thinking,
                                           FCPOpenCodeStreamItems::Error, FCPOpenCodeStreamItems::Finished>;

// The items of one turn, in order; it ends normally, or with the error that ended the turn.
// A reader that cancels it (or drops it) cancels the turn.
using FCPTurnItemStream = AsyncChannel<FCPOpenCodeStreamItem>;

// A driver that runs one agent turn. startTurn is called once per driver and never throws:
// every failure arrives through the stream.
class FCPAgentTurnDriver : public FCPTurnDriver {
public:
    virtual FCPTurnItemStream startTurn(FCPOpenCodeTurnInput input) = 0;
};

} // namespace quorvel
