#include "Quorvel/editor/ui/segment-inspector/controls/InspectorTitleButton.h"

#include <algorithm>

namespace quorvel {

InspectorTitleButton::InspectorTitleButton(const QString &title, int inset, QWidget *parent)
    : QPushButton(title, parent)
    , m_inset(inset)
{
}

QSize InspectorTitleButton::sizeHint() const
{
    const QSize styled = QPushButton::sizeHint();
    const int natural = QFontMetrics(font()).horizontalAdvance(text()) + 2 * m_inset;
    return {std::min(styled.width(), natural), styled.height()};
}

} // namespace quorvel
