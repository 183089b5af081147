#pragma once

// One fenced code block of a message: the language word when the fence named one, the code in a
// monospaced, selectable, wrapping text, and, when a copy action is given, a "Copy" control that
// hands over the code with line feeds only and confirms for 1.2 s.

#include "Quorvel/editor/ui/chat-view/CopyFeedback.h"

#include <QAbstractButton>
#include <QLabel>
#include <QWidget>

#include <functional>
#include <optional>

namespace quorvel {

class MarkdownCodeBlockView : public QWidget {
    Q_OBJECT
public:
    using CopyAction = std::function<void(const QString &)>;
    static constexpr std::chrono::milliseconds copiedFeedbackDuration{1200};

    MarkdownCodeBlockView(const QString &code, const std::optional<QString> &language, CopyAction onCopy,
                          QWidget *parent = nullptr);

    // The copy control's action.
    void copyCode();

    QLabel *languageLabel() const { return m_languageLabel; }
    QLabel *codeLabel() const { return m_codeLabel; }
    // Null without a copy action.
    QAbstractButton *copyButton() const { return m_copyButton; }
    bool showsCopiedFeedback() const { return m_feedback.isShowing(); }
    bool isCopyHovered() const { return m_isCopyHovered; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeCopyButton();

    QString m_code;
    CopyAction m_onCopy;
    QLabel *m_languageLabel = nullptr;
    QLabel *m_codeLabel = nullptr;
    QAbstractButton *m_copyButton = nullptr;
    bool m_isCopyHovered = false;
    CopyFeedback m_feedback;
};

} // namespace quorvel
