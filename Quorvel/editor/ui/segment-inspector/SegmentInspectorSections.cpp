/*
 * Assembles the standard set of inspector section builders and implements the table that holds
 * them. standard() adds the header builder itself and then lets the layout, caption and text style
 * installers add theirs, in an order that matters because a later entry for a section replaces an
 * earlier one. The inspector can then look up a section with builder() and call what it finds to
 * create the widget.
 */
#include "Quorvel/editor/ui/segment-inspector/SegmentInspectorSections.h"

#include "Quorvel/editor/ui/segment-inspector/CaptionSections.h"
#include "Quorvel/editor/ui/segment-inspector/InspectorRows.h"
#include "Quorvel/editor/ui/segment-inspector/SegmentInspectorLayoutSections.h"
#include "Quorvel/editor/ui/segment-inspector/SegmentInspectorView.h"
#include "Quorvel/editor/ui/segment-inspector/TextStyleSections.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace quorvel {

namespace {

QLabel *headlineLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPointSizeF(13);
    font.setWeight(QFont::Bold);
    label->setFont(font);
    return label;
}

} // namespace

// Returns the table by value, so a caller can change its own copy with set() without affecting
// later calls.
SegmentInspectorSections SegmentInspectorSections::standard()
{
    SegmentInspectorSections sections;
    sections.set(InspectorSection::header, [](SegmentInspectorView &view, QWidget *parent) -> QWidget * {
        auto *content = new QWidget(parent);
        auto *layout = new QHBoxLayout(content);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *column = new QVBoxLayout;
        column->setSpacing(InspectorMetrics::headerSpacing);
        column->addWidget(headlineLabel(QStringLiteral("Inspector"), content));
        auto *track = new QLabel(QStringLiteral("Track: ") + view.state().segment.trackName, content);
        // Track names are data, so they are shown as plain text; otherwise QLabel could interpret
        // a name that looks like markup.
        track->setTextFormat(Qt::PlainText);
        QFont font = track->font();
        font.setPointSizeF(10);
        track->setFont(font);
        track->setPalette(InspectorRows::secondaryTextPalette(track));
        column->addWidget(track);
        layout->addLayout(column);
        layout->addStretch(1);
        // With the label as context, the connection ends when the label is destroyed. The captured
        // view is the sender, so it exists whenever the lambda runs.
        QObject::connect(&view, &SegmentInspectorView::stateChanged, track, [track, &view] {
            track->setText(QStringLiteral("Track: ") + view.state().segment.trackName);
        });
        return content;
    });
    installLayoutSections(sections);
    CaptionSections::install(sections);
    // The glow section holds the caption effect box, so it replaces the caption-only builder.
    TextStyleSection::install(sections);
    return sections;
}

SegmentInspectorSections &SegmentInspectorSections::set(InspectorSection section, Builder builder)
{
    // Inserts or overwrites, so the last builder set for a section wins. Returning the table
    // allows calls to be chained.
    m_builders[section] = std::move(builder);
    return *this;
}

// Null means that no builder was set. Otherwise the pointer refers into the table itself and must
// not be used after the table is gone.
const SegmentInspectorSections::Builder *SegmentInspectorSections::builder(InspectorSection section) const
{
    const auto found = m_builders.find(section);
    return found == m_builders.end() ? nullptr : &found->second;
}

} // namespace quorvel
