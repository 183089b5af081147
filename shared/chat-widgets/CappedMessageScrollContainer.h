#pragma once

// Keeps one very long chat message from taking over the message list: past a length threshold
// the message scrolls inside a bubble of capped height; below it the content is shown as made.
// The decision rests on the caller's character count alone, never on the rendered size.

#include <QScrollArea>
#include <QString>
#include <QWidget>

#include <optional>

namespace quorvel {

// A vertical scroll view as tall as its content up to a cap; past the cap the content scrolls.
// The cap lives in the size hint: a maximum height would let layouts stretch short content to it.
class CappedHeightScrollArea : public QScrollArea {
    Q_OBJECT
public:
    CappedHeightScrollArea(int cap, Qt::ScrollBarPolicy indicators, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    int m_cap;
};

class CappedMessageScrollContainer : public QWidget {
    Q_OBJECT
public:
    enum class Role { user, assistant };

    // The height the content is capped to, or none when it is shown whole.
    static std::optional<int> heightCap(Role role, qsizetype textCount, bool allowsInternalVerticalScroll);
    // What the callers count: user-perceived characters, not bytes or UTF-16 units.
    static qsizetype characterCount(const QString &text);
    // The same, counted no further than `limit` (a longer text gives `limit` + 1): enough to tell
    // whether a message is capped without walking the whole of a reply of megabytes.
    static qsizetype characterCount(const QString &text, qsizetype limit);
    // A limit past every capping threshold.
    static constexpr qsizetype cappingCountLimit = 10000;

    // Takes over `content`.
    CappedMessageScrollContainer(Role role, qsizetype textCount, bool allowsInternalVerticalScroll, QWidget *content,
                                 QWidget *parent = nullptr);

    Role role() const { return m_role; }
    QWidget *content() const { return m_content; }
    // The inner scroll view while the message is capped, else null.
    QScrollArea *scrollView() const { return m_scrollView; }

private:
    Role m_role;
    QWidget *m_content;
    QScrollArea *m_scrollView = nullptr;
};

} // namespace quorvel
