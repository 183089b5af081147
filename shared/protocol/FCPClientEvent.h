#pragma once

// One event of a running job, streamed by the background agent to the client that
// started the job: a status line, the agent's thinking, an error, a passing note or a
// view patch.

#include "platform/foundation/StringEnum.h"

#include "shared/protocol/FCPViewPatch.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace quorvel {

struct FCPClientEvent {
    enum class Kind { status, thinking, error, viewPatch, transient };

    QUuid jobID;
    std::optional<QUuid> threadID; // absent for job-wide events
    Kind kind = Kind::status;
    std::optional<QString> text;
    std::optional<FCPViewPatch> patch;

    template <class C> void code(C &c)
    {
        c.required("jobID", jobID);
        c.optional("threadID", threadID);
        c.required("kind", kind);
        c.optional("text", text);
        c.optional("patch", patch);
    }
    bool operator==(const FCPClientEvent &) const = default;
};

} // namespace quorvel

template <> struct quorvel::coding::StringEnum<quorvel::FCPClientEvent::Kind> {
    using Kind = FCPClientEvent::Kind;
    static constexpr const char *typeName = "Kind";
    static constexpr std::pair<Kind, const char *> cases[] = {{Kind::status, "status"},
                                                              {Kind::thinking, "thinking"},
                                                              {Kind::error, "error"},
                                                              {Kind::viewPatch, "viewPatch"},
                                                              {Kind::transient, "transient"}};
};

// Built once, in FCPClientEvent.cpp: written in the order of its fields.
QUORVEL_DECLARE_WRITTEN_CODEC(quorvel::FCPClientEvent)
