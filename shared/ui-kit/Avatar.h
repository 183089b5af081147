#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>
#include <utility>

namespace quorvel {

// A round badge with a person's initials on a two-colour gradient derived from the name (the
// same name always gets the same colours), with an optional status dot at its lower right.
class Avatar : public QWidget {
    Q_OBJECT
public:
    Avatar(QString name, double size, std::optional<QColor> status, QWidget *parent = nullptr);

    // "?" without words; the first character of a single word; the first characters of the
    // first and the last word. Words are split at U+0020 only; letters are upper-cased.
    static QString initials(const QString &name);
    // Indices into Theme::Gradients::avatarColors: hash mod 8 and (hash / 3 + 4) mod 8, where
    // the hash is the wrapping sum of the name's Unicode scalars.
    static std::pair<int, int> gradientIndices(const QString &name);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_name;
    double m_size;
    std::optional<QColor> m_status;
};

// A capsule label (text with an optional leading symbol) in one of three styles.
class Badge : public QWidget {
    Q_OBJECT
public:
    enum class Style { soft, solid, outline };

    Badge(QString text, std::optional<QString> icon, QColor color, Style style, QWidget *parent = nullptr);
    QSize sizeHint() const override;

    // What a style draws: the text colour, the fill and the border.
    struct Look {
        QColor foreground;
        QColor fill;
        QColor border;
    };
    static Look look(Style style, const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    std::optional<QString> m_icon;
    QColor m_color;
    Style m_style;
};

} // namespace quorvel
