/*
 * Fixed sizes, z values, colours, timings and track type sets, all inline, so the source files
 * that include them share a single definition of each. The plain numbers are compile-time
 * constants, while the colours, the dash list and the type sets are objects built during static
 * initialisation and constant from then on. Nothing here picks a look: trackRowSpacing, for one,
 * chooses between classicRowSpacing and reskinRowSpacing when it is called.
 */
#pragma once

#include "shared/ui-kit/SystemColors.h"

#include <QColor>
#include <QList>
#include <QSet>
#include <QString>

namespace quorvel {

// The one table of lane layout and styling constants (points unless stated) that all lane code
// shares. Values that differ between the classic look and the magnetic timeline are given twice.
namespace TimelineLaneLayout {

// Read as one scale, the z values in this table run: story gap -1, guides 10, track container 20,
// trim indicator 30, hover edge 34, story anchor 35, selected edge highlight 36, transition badge
// 60, playhead 90, interaction overlay 100, HUD 140, dragged track 200. They are spread over the
// table, so compare a new value with all of them.
inline constexpr double guidesZPosition = 10;
inline constexpr double trackContainerZPosition = 20;
inline constexpr double interactionOverlayZPosition = 100;
inline constexpr double classicRowSpacing = 0;
inline constexpr double reskinRowSpacing = 5;
inline constexpr double compactRowMinimumHeight = 24;
inline constexpr double laneTailPadding = 240;
inline constexpr double playheadHitTolerance = 4;
inline constexpr double segmentDragActivationThreshold = 3;
inline constexpr double trackDragActivationThreshold = 3;
inline constexpr double segmentBorderWidth = 1;
inline constexpr double reskinSegmentCornerRadiusCap = 3;
inline constexpr double selectedTrackBorderWidth = 2;
inline constexpr double snapDistance = 6;
// Larger than snapDistance, which leaves a band of 4 points between the two distances; equal
// values would leave none.
inline constexpr double snapReleaseDistance = 10;
inline constexpr double snapSwitchMargin = 3;
inline constexpr double snapGuideWidth = 2;
// The same components as playheadColor below and the magnetic look's segmentSelectionColor, each
// written out on its own, so a change to one does not carry over.
inline const QColor snapGuideColor = QColor::fromRgbF(0.93f, 0.71f, 0.26f, 1);
inline constexpr double playheadZPosition = 90;
// The two line heights and sidebarLineGap add up to the 32 point label block that
// sidebarControlFrame centres in the sidebar.
inline constexpr double sidebarNameLineHeight = 16;
inline constexpr double sidebarTypeLineHeight = 12;
inline constexpr double sidebarLineGap = 4;
inline constexpr double sidebarMinimumTopInset = 8;
inline constexpr double sidebarHorizontalPadding = 12;
inline constexpr double sidebarNameFontSize = 11;
inline constexpr double sidebarTypeFontSize = 9;
inline constexpr double sidebarControlSize = 15;
// Equal to sidebarHorizontalPadding but written separately. The control ends at 12 + 15 = 27, and
// sidebarControlLabelGap takes that to 33.
inline constexpr double sidebarControlX = 12;
inline constexpr double sidebarControlLabelGap = 6;
// Exceeds sidebarControlSize by 7, so a hit area centred on the control reaches 3.5 points past
// each side.
inline constexpr double sidebarControlHitSize = 22;
inline constexpr double segmentTopInset = 0;
inline constexpr double previewLineWidth = 2;
// Qt counts dash entries in pen widths, so on a pen of previewLineWidth these give 12 points drawn
// and 8 left open.
inline const QList<qreal> previewDashPattern{6, 4};
inline constexpr double previewVerticalInset = 6;
// Added to any z value listed here, this outranks the whole list, whose highest entry is 200.
inline constexpr double draggedSegmentZBoost = 1000;
inline constexpr double trimEdgeZoneWidth = 8;
inline constexpr double trimDeadZone = 4;
inline constexpr double hudHorizontalPadding = 10;
inline constexpr double hudVerticalPadding = 5;
inline constexpr double hudCornerRadius = 11;
inline constexpr double hudGap = 10;
inline constexpr double hudZPosition = 140;
inline constexpr double hudFontSize = 12;
inline constexpr double storyAnchorLineWidth = 1;
inline constexpr double storyAnchorKnobRadius = 2;
inline constexpr double storyAnchorZPosition = 35;
inline constexpr double connectedEmphasisBorderWidth = 1;
inline constexpr double selectedEdgeHighlightWidth = 3;
inline constexpr double selectedEdgeHighlightZPosition = 36;
inline constexpr double trimIndicatorBarThickness = 3;
inline constexpr double trimIndicatorWidth = 9;
inline constexpr double trimIndicatorZPosition = 30;
// The system colours are read once, when this constant is initialised, so these two do not follow
// a later change of the palette.
inline const QColor trimLimitColor = SystemColors::yellow();
inline const QColor trimLimitPinnedColor = SystemColors::red();
inline constexpr double hoverEdgeBarThickness = 3;
inline constexpr double hoverEdgeZPosition = 34;
inline constexpr double storyGapZPosition = -1;
inline constexpr double storyGapBorderWidth = 1;
inline constexpr double selectedStoryGapBorderWidth = 2;
inline constexpr double draggedTrackZPosition = 200;
inline constexpr double draggedTrackOpacity = 0.75;
inline constexpr double playheadAutoScrollEdge = 36;
inline constexpr double playheadAutoScrollBaseStep = 9;
inline constexpr double playheadAutoScrollMaxStep = 28;
inline constexpr double playheadAutoScrollGain = 0.28;
inline constexpr double trimAutoScrollEdge = 40;
inline constexpr double trimAutoScrollBaseStep = 8;
inline constexpr double trimAutoScrollMaxStep = 36;
inline constexpr double trimAutoScrollGain = 0.35;
inline constexpr double transitionBadgeSize = 18;
inline constexpr double transitionBadgeCornerRadius = 4;
inline constexpr double transitionBadgeBorderWidth = 1;
inline constexpr double transitionBadgeFontSize = 10;
inline constexpr double transitionBadgeZPosition = 60;
inline constexpr double transitionBadgeTextInset = 2;
inline constexpr double recordingOverlayOpacity = 0.85;
inline constexpr double playheadWidthClassic = 2;
inline constexpr double playheadWidthReskin = 1;
inline constexpr double trackReorderAnimationDuration = 0.35;
inline constexpr double dragSeamAnimationDuration = 0.18;
inline constexpr double trackRowPreviewSlideDuration = 0.15;
inline constexpr double segmentSettleAnimationDuration = 0.18;

// Zoom levels the lanes ask the store for.
inline constexpr double minimumZoomLevel = 0.005;
// The two bounds span a factor of 1000.
inline constexpr double maximumZoomLevel = 5;

// Track types drawn as compact rows with the magnetic timeline.
inline const QSet<QString> compactTrackTypes{QStringLiteral("text"), QStringLiteral("caption"), QStringLiteral("subtitle")};
// Track types of the overlay band, above the video and audio lanes.
inline const QSet<QString> overlayTrackTypes{QStringLiteral("image"), QStringLiteral("text"), QStringLiteral("subtitle"),
                                             QStringLiteral("sticker"), QStringLiteral("caption")};

// Playhead colours, normal and snapped to a clip boundary.
inline const QColor playheadColor = QColor::fromRgbF(0.93f, 0.71f, 0.26f, 1);
inline const QColor snappedPlayheadColor = QColor::fromRgbF(0.98f, 0.95f, 0.6f, 1);
// The lanes' own background behind every row.
inline const QColor laneBackgroundColor = QColor::fromRgbF(0.10f, 0.11f, 0.13f, 1);

// TimelineLaneView decodes this with fromLatin1, so the text must stay within Latin-1.
inline constexpr const char *placeholderText = "To get started, click on Open or New Project";

} // namespace TimelineLaneLayout

} // namespace quorvel
