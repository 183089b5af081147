#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;

namespace quorvel {

class ChatStreamState;

// The few monospaced lines under a loading reply's "Thinking...." header that tell what the agent
// is doing: the last four non-empty lines of the running thought, the reply so far and the status
// label (left out when it repeats the line above it), drawn verbatim; "Working..." while there is
// none. It follows the stream state's thought and label as they change.
class StreamingDetailLogView : public QWidget {
    Q_OBJECT

public:
    static constexpr int maximumLines = 4;

    StreamingDetailLogView(ChatStreamState *streamState, QString messageText, QWidget *parent = nullptr);

    // The pieces joined a line apart, the label trimmed and left out when empty or when it repeats
    // the last line of the piece before it; then at most the last four non-empty lines.
    static QString logText(const QString &thought, const QString &messageText, const QString &label);
    // The text's lines without the empty ones (lines of blanks stay), at most the last four.
    static QString removingBlankLines(const QString &text);

    void setMessageText(const QString &messageText);
    // What the log shows now.
    QString shownText() const;

private:
    void refresh();

    QPointer<ChatStreamState> m_streamState;
    QString m_messageText;
    QLabel *m_text = nullptr;
};

} // namespace quorvel
