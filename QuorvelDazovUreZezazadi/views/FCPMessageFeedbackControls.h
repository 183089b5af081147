#pragma once

// The strip under a transcript message: a copy button that confirms for a moment, and under
// answers two thumbs and a note button whose popover files a written report. Selections and
// reports live in the panel model; the controls only show and ask.

#include "QuorvelDazovUreZezazadi/model/QuorvelFCPFeedbackClient.h"
#include "QuorvelDazovUreZezazadi/views/FCPStyledButton.h"

#include <QPointer>
#include <QUuid>

#include <QCoroTask>

class QPlainTextEdit;
class QLabel;

class QAbstractButton;

namespace quorvel {

class HoverTooltipModifier;
class QuorvelDazovUreZezazadiModel;

struct FCPThumbLook {
    QString symbol;
    QString tooltip;
    bool accent = false; // the accent colour at 90 %, else secondary
    double opacity = 1;
    bool operator==(const FCPThumbLook &) const = default;
};
FCPThumbLook thumbLook(QuorvelFCPFeedbackClient::Sentiment sentiment, bool isSelected, bool isEnabled);

// Send is usable only for a note with text, while nothing is in flight and before delivery.
bool canSendFeedbackNote(const QString &noteText, bool isSubmitting, bool didSubmit);

class FCPClipboardFeedbackButton : public FCPStyledButton {
    Q_OBJECT
public:
    FCPClipboardFeedbackButton(QString text, QString tooltip, QString copiedTooltip, double size, double iconFontSize,
                               QFont::Weight iconWeight, QWidget *parent = nullptr);

    bool showCopiedState() const { return m_showCopiedState; }
    QString tooltipText() const { return m_showCopiedState ? m_copiedTooltip : m_tooltip; }
    static constexpr std::chrono::milliseconds confirmation{1100};

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void copy();
    void retooltip();

    QString m_text;
    QString m_tooltip;
    QString m_copiedTooltip;
    double m_iconFontSize;
    QFont::Weight m_iconWeight;
    bool m_showCopiedState = false;
    QUuid m_feedbackToken = QUuid::createUuid();
    DelayedCall m_reset;
    HoverTooltipModifier *m_tooltipModifier = nullptr;
};

class FCPMessageThumbButton : public FCPStyledButton {
    Q_OBJECT
public:
    FCPMessageThumbButton(QuorvelFCPFeedbackClient::Sentiment sentiment, bool isSelected, bool isEnabled,
                          std::function<void()> action, QWidget *parent = nullptr);
    FCPThumbLook look() const { return m_look; }
    // A new selection or sign-in state, shown by the same button.
    void setState(bool isSelected, bool isEnabled);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QuorvelFCPFeedbackClient::Sentiment m_sentiment;
    FCPThumbLook m_look;
    HoverTooltipModifier *m_tooltip = nullptr;
};

// The report form of the note popover; each opening makes a fresh one.
class FCPMessageFeedbackNoteForm : public QWidget {
    Q_OBJECT
public:
    FCPMessageFeedbackNoteForm(QuorvelDazovUreZezazadiModel *model, QUuid messageID, std::function<void()> dismiss,
                               QWidget *parent = nullptr);

    QPlainTextEdit *editor() const { return m_editor; }
    FCPStyledButton *sendButton() const { return m_send; }
    // The send button's face, as drawn.
    QWidget *sendFace() const { return m_sendFace; }
    FCPStyledButton *cancelButton() const { return m_cancel; }
    QuorvelFCPFeedbackClient::ReportCategory category() const { return m_category; }
    void setCategory(QuorvelFCPFeedbackClient::ReportCategory category);
    bool isSubmitting() const { return m_isSubmitting; }
    bool didSubmit() const { return m_didSubmit; }
    std::optional<QString> submitErrorText() const { return m_submitErrorText; }
    static constexpr std::chrono::milliseconds closeDelay{900};

private:
    void refresh();
    void send();
    QCoro::Task<> sendReport(QString note);

    QPointer<QuorvelDazovUreZezazadiModel> m_model;
    QUuid m_messageID;
    std::function<void()> m_dismiss;
    QuorvelFCPFeedbackClient::ReportCategory m_category = QuorvelFCPFeedbackClient::ReportCategory::general;
    bool m_isSubmitting = false;
    bool m_didSubmit = false;
    std::optional<QString> m_submitErrorText;
    QPlainTextEdit *m_editor;
    QLabel *m_error;
    QWidget *m_sendFace;
    FCPStyledButton *m_send;
    FCPStyledButton *m_cancel;
    QList<QAbstractButton *> m_categoryButtons;
    DelayedCall m_close;
};

class FCPMessageFeedbackNoteButton : public FCPStyledButton {
    Q_OBJECT
public:
    FCPMessageFeedbackNoteButton(QuorvelDazovUreZezazadiModel *model, QUuid messageID, bool isEnabled,
                                 QWidget *parent = nullptr);

    bool isPresentingForm() const;
    FCPMessageFeedbackNoteForm *form() const { return m_form; }
    QString tooltipText() const;
    // A new sign-in state, shown by the same button; an open form stays open.
    void setFeedbackEnabled(bool isEnabled);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void present();

    QPointer<QuorvelDazovUreZezazadiModel> m_model;
    QUuid m_messageID;
    QWidget *m_popover;
    QPointer<FCPMessageFeedbackNoteForm> m_form;
    HoverTooltipModifier *m_tooltip = nullptr;
};

} // namespace quorvel
