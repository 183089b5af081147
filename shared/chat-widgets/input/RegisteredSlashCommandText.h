#pragma once

// A user message as text, with a leading registered slash command drawn in the registry's
// spelling, semibold and in the command colour, and the rest after it as typed. The text is laid
// in as text: nothing in it is read as markup.

#include <QColor>
#include <QTextDocument>
#include <QWidget>

#include <optional>

namespace quorvel {

// The message split at its registered leading command, or none when it has none.
struct RegisteredSlashCommandParts {
    QString command; // as the registry spells it
    QString rest;    // from the first white-space character on
    bool operator==(const RegisteredSlashCommandParts &) const = default;
};
std::optional<RegisteredSlashCommandParts> registeredSlashCommandParts(const QString &text);

class RegisteredSlashCommandText : public QWidget {
    Q_OBJECT
public:
    RegisteredSlashCommandText(const QString &text, const QColor &commandColor, const QColor &textColor,
                               double pointSize, QWidget *parent = nullptr);

    // The text as drawn (the command in the registry's spelling).
    QString shownText() const { return m_document.toPlainText(); }
    QTextDocument &document() { return m_document; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QTextDocument m_document;
};

} // namespace quorvel
