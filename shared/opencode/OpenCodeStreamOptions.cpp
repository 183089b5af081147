/*
 * Decides which log lines are written and sends them under one category to the log sink. A line
 * passes one of three filters: the writesLog flag alone, that flag with a fixed list of
 * exceptions, or the verbose flag alone. The flags are read at each call, so a change takes effect
 * with the next line.
 */
#include "shared/opencode/OpenCodeStreamOptions.h"

#include "platform/foundation/LogSink.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/config/FeatureFlags.h"

#include <QSet>

namespace quorvel {

namespace {

const QString clientCategory = QStringLiteral("OpenCodeClient");

// The reader's and mapping's lines that the background agent leaves out, whole.
bool isLeftOutByBackgroundAgent(const QString &message)
{
    // Compared as whole texts, not as prefixes: a line with an id or a count added to it is not in
    // the set and is written. A change to the wording of one of these lines where it is logged has
    // to be repeated here, or the background agent starts to write it.
    static const QSet<QString> lines{
        QStringLiteral("[OpenCodeClient] ⚠️ Failed to parse SSE event JSON"),
        QStringLiteral("[OpenCodeClient] ✅ Message complete; ending SSE stream now"),
        QStringLiteral("[OpenCodeClient] ✅ SSE streaming complete"),
        QStringLiteral("[OpenCodeClient] ════════════════════════════════════════════════"),
        QStringLiteral("[OpenCodeClient] 🔌 Server connected"),
        QStringLiteral("[OpenCodeClient] 🚀 Step started"),
        QStringLiteral("[OpenCodeClient] 📊 Session idle"),
        QStringLiteral("[OpenCodeClient] ⚠️ session.idle before assistant text; draining for trailing error/text"),
        QStringLiteral("[OpenCodeClient] ✅ Session complete"),
        QStringLiteral("[OpenCodeClient] ⚠️ message.updated missing info.id, skipping"),
        QStringLiteral("[OpenCodeClient] ⚠️ message.part.updated missing messageId, skipping"),
        QStringLiteral("[OpenCodeClient] ⚠️ message.part.updated missing 'part'"),
        QStringLiteral("[OpenCodeClient] ⚠️ Part missing type field"),
        QStringLiteral("[OpenCodeClient] ⚠️ Tool missing ID field"),
        QStringLiteral("[OpenCodeClient] ⚠️ session.updated skipped (no extractable sessionId during concurrent streaming)"),
        QStringLiteral("[OpenCodeClient] ⚠️ session.diff skipped (no extractable sessionId during concurrent streaming)"),
        QStringLiteral("[OpenCodeClient] ⚠️ Title patch path found but value was not a string"),
    };
    return lines.contains(message);
}

} // namespace

bool OpenCodeStreamOptions::debugLogging() const
{
    // With writesLog false the switch is not even looked up.
    return writesLog
        && FeatureFlags::Developer::isDebugLoggingEnabled(FeatureFlags::Developer::Logging::Category::opencode, false);
}

void OpenCodeStreamOptions::clientLog(const QString &message) const
{
    if (writesLog)
        LogSink::info(clientCategory, message);
}

void OpenCodeStreamOptions::log(const QString &message) const
{
    // With writesLog true the set is not consulted. With it false, "🔌 Server connected" is
    // dropped, while a line the set does not hold is still written.
    if (writesLog || !isLeftOutByBackgroundAgent(message))
        LogSink::info(clientCategory, message);
}

// Depends on the verbose flag alone, so these lines appear even where writesLog is false.
void OpenCodeStreamOptions::gptLog(const QString &text) const
{
    if (verboseGPTBackendLogging)
        LogSink::info(clientCategory, QStringLiteral("[OpenCodeClient][GPT] ") + text);
}

// Writes two lines, the label with the length and then the text itself. For "Hi" followed by one
// emoji the length is 3, although the QString holds 4 UTF-16 units.
void OpenCodeStreamOptions::gptLog(const QString &label, const QString &text) const
{
    if (!verboseGPTBackendLogging)
        return;
    // Characters as the user reads them: an emoji counts once.
    LogSink::info(clientCategory, QStringLiteral("[OpenCodeClient][GPT] %1 (%2 chars)").arg(label).arg(Text::graphemeCount(text)));
    LogSink::info(clientCategory, QStringLiteral("[OpenCodeClient][GPT] ") + text);
}

} // namespace quorvel
