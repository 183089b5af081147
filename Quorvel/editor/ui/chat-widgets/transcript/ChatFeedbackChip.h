#pragma once

#include "shared/protocol/ChatModels.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <optional>

namespace quorvel {

// One thumb of the feedback chip: the filled thumb symbol, in the accent colour when its
// sentiment is the recorded one, bright while hovered. Hovering shows the pointing hand.
class ChatFeedbackButton : public QAbstractButton {
    Q_OBJECT
public:
    ChatFeedbackButton(QString icon, ChatFeedbackSentimentModel sentiment, QWidget *parent = nullptr);
    ~ChatFeedbackButton() override;

    void setSelected(bool isSelected);
    bool isSelected() const { return m_isSelected; }
    bool isHovered() const { return m_isHovered; }
    ChatFeedbackSentimentModel sentiment() const { return m_sentiment; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void setHovered(bool hovered);

    QString m_icon;
    ChatFeedbackSentimentModel m_sentiment;
    bool m_isSelected = false;
    bool m_isHovered = false;
};

// The thumbs up and down under a message. It keeps nothing: it shows the sentiment the host
// passes and reports every click, also on the sentiment already recorded.
class ChatFeedbackChip : public QWidget {
    Q_OBJECT
public:
    ChatFeedbackChip(std::optional<ChatFeedbackSentimentModel> selection, std::function<void(ChatFeedbackSentimentModel)> onSelect,
                     QWidget *parent = nullptr);

    void setSelection(std::optional<ChatFeedbackSentimentModel> selection);
    ChatFeedbackButton *upButton() const { return m_up; }
    ChatFeedbackButton *downButton() const { return m_down; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::function<void(ChatFeedbackSentimentModel)> m_onSelect;
    ChatFeedbackButton *m_up;
    ChatFeedbackButton *m_down;
};

} // namespace quorvel
