/*
 * Puts together the standard section table: a header built here, followed by the layout, caption
 * and text style builders from their own installers. Only builders are registered, so widgets come
 * into being when one is called with a view and a parent. The installers share one table, in which
 * a later entry for a section takes the place of an earlier one, so their order is part of the
 * result.
 */
#include "Quorvel/editor/ui/segment-inspector/shell/SegmentInspectorSections.h"

#include "Quorvel/editor/ui/segment-inspector/SegmentInspectorLayoutSections.h"
#include "Quorvel/editor/ui/segment-inspector/captions/CaptionSections.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorRows.h"
#include "Quorvel/editor/ui/segment-inspector/sections/TextStyleSections.h"
#include "Quorvel/editor/ui/segment-inspector/shell/SegmentInspectorView.h"
#include "shared/ui-kit/TextStyles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

// The standard catalogue lives above every section folder, so the shell's SegmentInspectorSections
// (the builders' table) stays below the sections that fill it.

namespace quorvel {

namespace {

QLabel *headlineLabel(const QString &text, QWidget *parent)
{
    // The label's own font is the base for the headline style, so the style is applied on top of
    // what the widget starts with.
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(textStyleFont(label->font(), TextStyle::headline));
    return label;
}

} // namespace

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
        track->setTextFormat(Qt::PlainText);
        QFont font = track->font();
        // The size is set in pixels, which in Qt replaces a point size, so this line does not
        // scale with the screen's logical DPI as a point size would.
        font.setPixelSize(int(10));
        track->setFont(font);
        track->setPalette(InspectorRows::secondaryTextPalette(track));
        column->addWidget(track);
        layout->addLayout(column);
        layout->addStretch(1);
        // The header is built once and then kept current: selecting another segment changes the
        // state, and this handler rereads the track name from it. The label is the context object,
        // so the handler stops with it.
        QObject::connect(&view, &SegmentInspectorView::stateChanged, track, [track, &view] {
            track->setText(QStringLiteral("Track: ") + view.state().segment.trackName);
        });
        return content;
    });
    // Must come before the two installers below if they are to override a layout entry.
    installLayoutSections(sections);
    CaptionSections::install(sections);
    // The glow section holds the caption effect box, so it replaces the caption-only builder.
    TextStyleSection::install(sections);
    return sections;
}

} // namespace quorvel
