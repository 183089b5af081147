#include "final-cut-agent/turns/FCPAgentEventFolder.h"

#include "final-cut-agent/turns/FCPTurnDriverError.h"
#include "platform/foundation/TextUtilities.h"

#include <QHash>

#include <chrono>

namespace quorvel {

namespace {

using Text::trimmingWhitespaceAndNewlines;

const QHash<QString, QString> &toolStatusLabels()
{
    static const QHash<QString, QString> labels = [] {
        QHash<QString, QString> table;
        const auto plain = [&](std::initializer_list<const char *> names, const char *text) {
            for (const char *name : names)
                table.insert(QString::fromUtf8(name), QString::fromUtf8(text));
        };
        // Tools served by a server of the same name are also called "<server>_<tool>".
        const auto served = [&](const char *name, const char *server, const char *text) {
            table.insert(QString::fromUtf8(name), QString::fromUtf8(text));
            table.insert(QString::fromUtf8(server) + QLatin1Char('_') + QString::fromUtf8(name), QString::fromUtf8(text));
        };
        plain({"bash"}, "Using terminal…");
        plain({"read"}, "Reading files…");
        plain({"write"}, "Writing files…");
        plain({"edit"}, "Editing files…");
        plain({"search", "grep", "rg"}, "Searching files…");
        plain({"find", "glob"}, "Finding files…");
        plain({"list", "ls"}, "Listing files…");
        plain({"open"}, "Opening…");
        plain({"click"}, "Clicking…");
        plain({"screenshot"}, "Taking screenshot…");
        plain({"image_query"}, "Searching images…");
        plain({"todo_write"}, "Updating to-do list…");
        plain({"todo_read"}, "Reading to-do list…");
        const std::pair<const char *, const char *> sameServer[] = {
            {"edit_draft", "Editing draft…"},
            {"get_draft", "Reading draft…"},
            {"validate_draft", "Validating draft…"},
            {"normalize_fcpxml_times", "Normalizing FCPXML times…"},
            {"validate_fcpxml", "Validating FCPXML…"},
            {"list_fcpxml_projects", "Listing FCPXML projects…"},
            {"get_fcpxml", "Reading FCPXML…"},
            {"render_fcpxml_project", "Rendering FCPXML project…"},
            {"propose_fcpxml_project", "Preparing Final Cut proposal…"},
            {"captions_to_fcpxml_titles", "Converting captions to FCPXML titles…"},
            {"add_asset_to_fcp_event", "Adding asset to Final Cut event…"},
            {"multimodal_summarizer", "Analyzing multimedia…"},
            {"render_draft", "Rendering draft…"},
            {"lakefs_control", "Applying cloud changes…"},
            {"clean_voice", "Cleaning voice…"},
        };
        for (const auto &[name, text] : sameServer)
            served(name, name, text);
        served("ffmpeg_edit", "ffmpeg", "Processing media…");
        return table;
    }();
    return labels;
}

std::uint64_t steadyNanoseconds()
{
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

} // namespace

FCPAgentEventFolder::FCPAgentEventFolder(Emit sink, MonotonicNanoseconds now)
    : m_emit(std::move(sink)), m_now(now ? std::move(now) : MonotonicNanoseconds(steadyNanoseconds))
{
}

QString FCPAgentEventFolder::toolStatusLabel(const QString &toolName)
{
    const QString trimmed = trimmingWhitespaceAndNewlines(toolName);
    if (auto found = toolStatusLabels().constFind(trimmed); found != toolStatusLabels().constEnd())
        return *found;
    return QStringLiteral("Using ") + (trimmed.isEmpty() ? toolName : trimmed) + QStringLiteral("…");
}

QString FCPAgentEventFolder::composeThinkingText(const QStringList &finishedMessages, const QString &currentThinking,
                                                 const QString &messageText)
{
    QStringList parts;
    if (const QString thinking = trimmingWhitespaceAndNewlines(currentThinking); !thinking.isEmpty())
        parts.append(thinking);
    QStringList messages;
    for (const QString &message : finishedMessages)
        if (QString trimmed = trimmingWhitespaceAndNewlines(message); !trimmed.isEmpty())
            messages.append(std::move(trimmed));
    if (!messages.isEmpty())
        parts.append(messages.mid(std::max<qsizetype>(0, messages.size() - 3)).join(QStringLiteral("\n\n")));
    if (const QString current = trimmingWhitespaceAndNewlines(messageText); !current.isEmpty())
        parts.append(current);
    return parts.join(QStringLiteral("\n\n"));
}

QString FCPAgentEventFolder::composedThinkingText() const
{
    return composeThinkingText(m_earlierMessages, m_thinkingText, m_currentText);
}

void FCPAgentEventFolder::flushThinking(bool force)
{
    const std::uint64_t now = m_now();
    if (!force && now - m_lastThinkingEmission < thinkingIntervalNanoseconds)
        return;
    m_lastThinkingEmission = now;
    m_emit(FCPOpenCodeStreamItems::Thinking{composedThinkingText()});
}

void FCPAgentEventFolder::handle(const AgentEvent &event)
{
    std::visit(
        [this](const auto &value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, AgentEvents::MessageStart>) {
                const QString finished = trimmingWhitespaceAndNewlines(m_currentText);
                m_currentText.clear();
                if (!finished.isEmpty()) {
                    m_earlierMessages.append(finished);
                    flushThinking(true);
                }
            } else if constexpr (std::is_same_v<T, AgentEvents::MessageContent>) {
                m_currentText += value.content;
                if (narrateMessageContent)
                    flushThinking(false);
            } else if constexpr (std::is_same_v<T, AgentEvents::Thinking>) {
                m_thinkingText = trimmingWhitespaceAndNewlines(value.content);
                flushThinking(!throttleThinking);
            } else if constexpr (std::is_same_v<T, AgentEvents::ToolStart>) {
                emitStatus(toolStatusLabel(value.toolName));
            } else if constexpr (std::is_same_v<T, AgentEvents::ToolOutput>) {
                if (const QString output = trimmingWhitespaceAndNewlines(value.output); !output.isEmpty())
                    emitStatus(Text::graphemePrefix(output, toolOutputStatusLength));
            } else if constexpr (std::is_same_v<T, AgentEvents::Error>) {
                std::optional<QString> text = errorText ? errorText(value) : std::nullopt;
                if (!text)
                    text = value.code ? value.message + QStringLiteral(" (code: ") + *value.code + QLatin1Char(')')
                                      : value.message;
                m_emit(FCPOpenCodeStreamItems::Error{*text});
                m_lastErrorText = *text;
            } else if constexpr (std::is_same_v<T, AgentEvents::Status>) {
                emitStatus(statusText ? statusText(value.status) : value.status);
            }
        },
        event);
}

void FCPAgentEventFolder::finish(const QString &noContentMessage, const std::function<QString()> &beforeAnswer)
{
    flushThinking(true);
    const QString sessionId = beforeAnswer();
    finishWithAnswer(trimmingWhitespaceAndNewlines(m_currentText), noContentMessage, sessionId);
}

void FCPAgentEventFolder::finishWithAnswer(const QString &answer, const QString &noContentMessage,
                                           const QString &sessionId)
{
    QString text = answer;
    if (text.isEmpty()) {
        if (m_lastErrorText) {
            text = QStringLiteral("Error: ") + *m_lastErrorText;
        } else {
            // An agent that ended with neither words nor an error did not answer: the turn
            // failed, and its reason is kept as such, not as an answer "Error: …".
            m_emit(FCPOpenCodeStreamItems::Error{noContentMessage});
            throw FCPTurnDriverError::agentFailed(noContentMessage);
        }
    }
    m_emit(FCPOpenCodeStreamItems::Finished{{text, sessionId}});
}

} // namespace quorvel
