#pragma once

// The card of one generated variant: "Variant N" with its status pill over the metadata recorded
// with the produced asset (prompt, tool, mode, seed, input assets and parameters), with copy
// buttons on the prompt and on long parameter values. It only reads the job it is given.

#include "Quorvel/editor/services/generate/GenerateRecords.h"
#include "Quorvel/editor/ui/chrome/CopyFeedback.h"

#include <QAbstractButton>
#include <QUrl>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class QLabel;

namespace quorvel {

// A labelled value of up to four lines on a dark rounded field, with an optional copy button
// that copies the whole value and says "Copied" for 1.5 s from each click.
class MetadataTextBlock : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds copiedFeedbackDuration{1500};
    static constexpr int maximumLines = 4;

    MetadataTextBlock(QString label, QString value, bool showCopyButton, QWidget *parent = nullptr);

    const QString &label() const { return m_label; }
    const QString &value() const { return m_value; }
    bool showCopiedFeedback() const { return m_feedback.isShowing(); }
    bool isCopyHovered() const { return m_isCopyHovered; }
    QAbstractButton *copyButton() const { return m_copyButton; }
    // The value as drawn, wrapped at the field's width: its first four lines, the last one
    // ending in "…" when more follow.
    QString shownValue() const;
    void copyValue();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refreshCopyButton();

    QString m_label;
    QString m_value;
    bool m_isCopyHovered = false;
    QAbstractButton *m_copyButton = nullptr;
    QLabel *m_valueLabel = nullptr;
    CopyFeedback m_feedback;
};

// The provenance of a produced asset, section by section; keys in ascending code-point order.
class GenerateVariantMetadata : public QWidget {
    Q_OBJECT
public:
    static constexpr qsizetype inlineValueLimit = 50;

    explicit GenerateVariantMetadata(const GenerateProvenance &provenance, QWidget *parent = nullptr);
    // The blocks with a copy button (the prompt, long parameter values), in order.
    QList<MetadataTextBlock *> textBlocks() const { return findChildren<MetadataTextBlock *>(); }
};

class GenerateVariantPopover : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 380;

    GenerateVariantPopover(GenerateJob job, std::optional<QUrl> workspaceURL, std::function<void(bool)> onHoverChanged,
                           QWidget *parent = nullptr);

    // "Variant " and the one-based variant number.
    static QString title(qint64 seedIndex);
    const GenerateJob &job() const { return m_job; }
    GenerateVariantMetadata *metadata() const { return m_metadata; }

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    GenerateJob m_job;
    std::optional<QUrl> m_workspaceURL;
    std::function<void(bool)> m_onHoverChanged;
    GenerateVariantMetadata *m_metadata = nullptr;
};

} // namespace quorvel
