#pragma once

// One fenced code block of a message: the language word when the fence named one, the code in a
// monospaced, selectable, wrapping text, and, when a copy action is given, a "Copy" control that
// hands over the code with line feeds only and confirms for 1.2 s.

#include "Quorvel/editor/ui/chrome/CopyFeedback.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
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
    ~MarkdownCodeBlockView() override;

    // The copy control sits this far above the block's top, its label 14 points in from the
    // block's trailing edge, so it is drawn by the widget the block scrolls with rather than
    // clipped by the block. The 6 points past the label's trailing edge count as over the control
    // (its hover and tooltip) but take no clicks.
    static constexpr int copyControlRise = 17;
    static constexpr int copyControlTrailingInset = 14;
    static constexpr int copyControlHoverRoom = 6;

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
    void moveEvent(QMoveEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeCopyButton();
    // The widget that draws the copy control: the content of the scroller the block is in, or the
    // block's top-level widget; the ancestors up to it are watched for moves.
    QWidget *copyControlHost();

    QString m_code;
    CopyAction m_onCopy;
    QLabel *m_languageLabel = nullptr;
    QLabel *m_codeLabel = nullptr;
    QPointer<QAbstractButton> m_copyButton;
    QList<QPointer<QWidget>> m_watchedAncestors;
    bool m_isCopyHovered = false;
    CopyFeedback m_feedback;
};

} // namespace quorvel
