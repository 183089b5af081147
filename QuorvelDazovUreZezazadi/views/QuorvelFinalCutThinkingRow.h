#pragma once

// The progress card at the end of the transcript while a turn runs: a spinner, a headline of
// what the agent is doing, and the reasoning streamed so far (at most 12 lines, copyable whole).

#include "QuorvelDazovUreZezazadi/model/PanelValueTypes.h"

#include "shared/ui-kit/AppButton.h"
#include "shared/ui-kit/KitAnimation.h"

#include <QWidget>

#include <functional>

class QLabel;

namespace quorvel {

class HoverTooltipModifier;

// "Reasoning" while any reasoning text exists, else the trimmed status, else the default line.
QString thinkingRowHeadline(const QString &text, const QString &statusText);

// The text of every "Copy" of the panel: "\r\n", then each remaining "\r", become "\n".
QString copiedPlainText(const QString &text);
// Clears the clipboard and writes the text as plain text.
void copyPlainText(const QString &text);
// The one-item "Copy" context menu of the panel's text, at a global position, copying `text`.
void showCopyMenu(QWidget *owner, const QPoint &globalPos, const QString &text);

class QuorvelFinalCutThinkingRow : public QWidget {
    Q_OBJECT
public:
    QuorvelFinalCutThinkingRow(QString text, QString statusText, QWidget *parent = nullptr);

    QString headline() const;
    // The reasoning as shown (none while the text is empty).
    QLabel *reasoningLabel() const { return m_reasoning; }
    static constexpr int reasoningLineLimit = 12;

protected:
    void paintEvent(QPaintEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    QString m_text;
    QString m_statusText;
    QLabel *m_reasoning = nullptr;
};

// One button of the composer's quick-or-deep switch.
class FCPReasoningEffortSegment : public HoverTrackingButton {
    Q_OBJECT
public:
    FCPReasoningEffortSegment(QuorvelFinalCutReasoningEffortOption option, bool isSelected, bool isSending, bool iconOnly,
                              std::function<void()> action, QWidget *parent = nullptr);

    QString labelText() const;
    QString tooltipText() const;
    // The capsule's fill now asked for (the painted one eases towards it).
    QColor fill() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QuorvelFinalCutReasoningEffortOption m_option;
    bool m_isSelected;
    bool m_isSending;
    bool m_iconOnly;
    AnimatedValue m_hover{0};
    FrameTicker *m_ticker;
};

} // namespace quorvel
