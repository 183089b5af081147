#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace quorvel::ClaudeCodeSessionStore {

// What a session's listing and its history take from one line of a transcript: its "type"
// (Claude Code's) or "role" (the Cursor agent's), whether it is a sidechain line, its "uuid" and
// "timestamp" texts, the "model" text of its "message" object and that object's text parts (the
// "content" string, or the "text" of its blocks of type "text" when "content" is an array of
// objects). A key whose value is not a string gives no text.
struct TranscriptLineSummary {
    std::optional<QString> type;
    std::optional<QString> role;
    bool isSidechain = false;
    std::optional<QString> uuid;
    std::optional<QString> timestamp;
    std::optional<QString> model;
    QList<QString> textParts;
};

// Reads the transcript at `path` from its start to its end, line by line, and hands `line` the
// summary of every non-empty line that is a JSON object, in file order; other lines are skipped.
// However long a transcript or one of its lines, no line is held whole: the file is read in
// pieces and each line parsed as its bytes arrive, so what is held at a time is one piece and the
// string values a summary keeps. notAnObject, when given, is told the number of each non-empty
// line (counted from 1) that is no JSON object. Returns false when the file is not UTF-8 text
// (what was handed on until then is of no use); throws FileSystemError when it cannot be opened
// or read.
bool scanTranscript(const QString &path, const std::function<void(const TranscriptLineSummary &)> &line,
                    const std::function<void(int)> &notAnObject = {});

} // namespace quorvel::ClaudeCodeSessionStore
