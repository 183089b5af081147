/*
 * Decides from a character count whether a chat message is shown whole or inside a scroll area of
 * limited height. The container makes that choice once, while it is built, and places the content
 * either straight in its layout or in the scroll area. The scroll area then reports a height that
 * follows its content up to the cap.
 */
#include "shared/chat-widgets/CappedMessageScrollContainer.h"

#include "platform/foundation/TextUtilities.h"

#include <QFrame>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <QVBoxLayout>

namespace quorvel {

namespace {

struct CapRule {
    qsizetype threshold; // capping starts above this count
    int height;
};

// The comparison in heightCap is strict: a user message of 2000 characters is shown whole, one of
// 2001 is capped at a height of 400.
CapRule capRule(CappedMessageScrollContainer::Role role)
{
    return role == CappedMessageScrollContainer::Role::user ? CapRule{2000, 400} : CapRule{2500, 420};
}

} // namespace

CappedHeightScrollArea::CappedHeightScrollArea(int cap, Qt::ScrollBarPolicy indicators, QWidget *parent)
    : QScrollArea(parent)
    , m_cap(cap)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(indicators);
    // Maximum stops a layout from stretching the area past its size hint, and minimumSizeHint
    // returns the same height so that it is not squeezed below it either.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    viewport()->setAutoFillBackground(false);
}

QSize CappedHeightScrollArea::sizeHint() const
{
    QWidget *inner = widget();
    if (!inner)
        return QSize(0, 0);
    // Before the first layout the viewport has no useful width, so the content's preferred width
    // stands in. With a cap of 400, content 120 high gives 120 and content 650 high gives 400.
    const int width = viewport()->width() > 1 ? viewport()->width() : inner->sizeHint().width();
    const int contentHeight = inner->hasHeightForWidth() ? inner->heightForWidth(qMax(1, width)) : inner->sizeHint().height();
    const int bar = verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn ? verticalScrollBar()->sizeHint().width() : 0;
    return QSize(inner->sizeHint().width() + bar, qMin(m_cap, contentHeight));
}

QSize CappedHeightScrollArea::minimumSizeHint() const { return QSize(0, sizeHint().height()); }

std::optional<int> CappedMessageScrollContainer::heightCap(Role role, qsizetype textCount, bool allowsInternalVerticalScroll)
{
    const CapRule rule = capRule(role);
    if (!allowsInternalVerticalScroll || textCount <= rule.threshold)
        return std::nullopt;
    return rule.height;
}

qsizetype CappedMessageScrollContainer::characterCount(const QString &text) { return Text::graphemeCount(text); }

qsizetype CappedMessageScrollContainer::characterCount(const QString &text, qsizetype limit)
{
    // A grapheme takes at least one UTF-16 unit, so a text with no more units than the limit
    // cannot exceed it in characters.
    if (text.size() <= limit)
        return Text::graphemeCount(text);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // Stops one past the limit: with a limit of 3, "abcdef" counts to 4 and the rest is not
    // walked.
    while (count <= limit && finder.toNextBoundary() >= 0)
        ++count;
    return std::min(count, limit + 1);
}

CappedMessageScrollContainer::CappedMessageScrollContainer(Role role, qsizetype textCount,
                                                           bool allowsInternalVerticalScroll, QWidget *content,
                                                           QWidget *parent)
    : QWidget(parent)
    , m_role(role)
    , m_content(content)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const std::optional<int> cap = heightCap(role, textCount, allowsInternalVerticalScroll);
    if (!cap) {
        layout->addWidget(content);
        return;
    }
    // The indicators are the only sign that the message goes on.
    m_scrollView = new CappedHeightScrollArea(*cap, Qt::ScrollBarAlwaysOn, this);
    if (role == Role::user) {
        // A user's text runs the full width from the leading edge inside the scroll view.
        content->setSizePolicy(QSizePolicy::Expanding, content->sizePolicy().verticalPolicy());
    }
    m_scrollView->setWidget(content);
    // Must follow setWidget, which turns the content's background filling on.
    content->setAutoFillBackground(false); // the bubble shows through
    layout->addWidget(m_scrollView);
}

} // namespace quorvel
