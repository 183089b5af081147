#include "Quorvel/editor/chat-widgets/CappedMessageScrollContainer.h"

#include "platform/foundation/TextUtilities.h"

#include <QFrame>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace quorvel {

namespace {

struct CapRule {
    qsizetype threshold; // capping starts above this count
    int height;
};

CapRule capRule(CappedMessageScrollContainer::Role role)
{
    return role == CappedMessageScrollContainer::Role::user ? CapRule{2000, 400} : CapRule{2500, 420};
}

// A scroll view that is as tall as its content up to the cap, and scrolls past it.
class CappedScrollArea : public QScrollArea {
public:
    CappedScrollArea(int cap, QWidget *parent) : QScrollArea(parent), m_cap(cap)
    {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The indicators are the only sign that the message goes on.
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        // The cap lives in the size hint: a maximum height would let layouts stretch short content to it.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
        viewport()->setAutoFillBackground(false);
    }

    QSize sizeHint() const override
    {
        QWidget *inner = widget();
        if (!inner)
            return QScrollArea::sizeHint();
        const int bar = verticalScrollBar()->sizeHint().width();
        const int width = qMax(1, viewport()->width() > 1 ? viewport()->width() : inner->sizeHint().width());
        const int contentHeight = inner->hasHeightForWidth() ? inner->heightForWidth(width) : inner->sizeHint().height();
        return QSize(inner->sizeHint().width() + bar, qMin(m_cap, contentHeight));
    }

private:
    int m_cap;
};

} // namespace

std::optional<int> CappedMessageScrollContainer::heightCap(Role role, qsizetype textCount, bool allowsInternalVerticalScroll)
{
    const CapRule rule = capRule(role);
    if (!allowsInternalVerticalScroll || textCount <= rule.threshold)
        return std::nullopt;
    return rule.height;
}

qsizetype CappedMessageScrollContainer::characterCount(const QString &text) { return Text::graphemeCount(text); }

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
    m_scrollView = new CappedScrollArea(*cap, this);
    if (role == Role::user) {
        // A user's text runs the full width from the leading edge inside the scroll view.
        content->setSizePolicy(QSizePolicy::Expanding, content->sizePolicy().verticalPolicy());
    }
    m_scrollView->setWidget(content);
    content->setAutoFillBackground(false); // the bubble shows through
    layout->addWidget(m_scrollView);
}

} // namespace quorvel
