#pragma once

// What a host that renders the chat under test hands in to observe it: every evaluation of an
// ordinary assistant bubble leaves the record of its layout here. Shared by reference between the
// chat view, its stream area and every bubble; without one nothing is recorded.

#include <QUuid>

#include <optional>

namespace quorvel {

class ChatViewTestingHook {
public:
    struct AssistantLayoutRecord {
        QUuid messageId;
        qint64 textCount = 0; // user-perceived characters
        bool usesScrolledLayout = false;
        bool operator==(const AssistantLayoutRecord &) const = default;
    };

    std::optional<AssistantLayoutRecord> lastAssistantLayoutRecord;
};

} // namespace quorvel
