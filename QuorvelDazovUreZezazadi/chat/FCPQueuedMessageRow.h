#pragma once

// The follow-up waiting behind a running turn: a "Queued" caption over a grey bubble at the
// trailing edge, with a button that withdraws it. It keeps no state; the transcript makes a new
// one whenever the queued text changes.

#include <QWidget>

class QAbstractButton;
class QLabel;

namespace quorvel {

class QuorvelDazovUreZezazadiModel;

inline constexpr int queuedBubbleMaxWidth = 260;

class FCPQueuedMessageRow : public QWidget {
    Q_OBJECT
public:
    FCPQueuedMessageRow(const QString &text, QuorvelDazovUreZezazadiModel *model, QWidget *parent = nullptr);

    QLabel *caption() const { return m_caption; }
    QWidget *bubble() const { return m_bubble; }
    QLabel *textLabel() const { return m_text; }
    QAbstractButton *removeButton() const { return m_remove; }

private:
    QLabel *m_caption;
    QWidget *m_bubble;
    QLabel *m_text;
    QAbstractButton *m_remove;
};

} // namespace quorvel
