#pragma once

#include "Quorvel/editor/services/fcpxml-import/FCPXMLImportModel.h"

#include <libxml/tree.h>

#include <optional>
#include <utility>

// Readers of the FCPXML elements inside a story element, and of the numbers and times in their
// attributes. Internal to the import.
namespace quorvel::FCPXMLElementReaders {

// The whole text as a decimal number ("." as the point, optional sign, fraction and exponent):
// no blanks, units, hexadecimal forms, "inf" or "nan".
std::optional<double> decimalNumber(const std::optional<QString> &text);
// The whole text as a signed 64-bit decimal integer.
std::optional<qint64> decimalInteger(const std::optional<QString> &text);
// A time attribute as read: its time, none when it is absent or no time an import can use (no
// time form, a zero denominator, numbers beyond 64 bits or a microsecond count).
struct TimeAttribute {
    std::optional<FCPXMLRationalTime> time;

    std::optional<double> seconds() const { return time ? std::optional(time->seconds()) : std::nullopt; }
};
TimeAttribute timeAttribute(xmlNodePtr element, const char *attribute);
// The numbers of a text split at spaces: (first, second), the one number twice, or nothing.
std::optional<std::pair<double, double>> numberPair(const std::optional<QString> &text);

std::pair<double, double> parseNumberPair(const std::optional<QString> &text);
FCPXMLImportModel::AdjustTransform readAdjustTransform(xmlNodePtr element);
QList<FCPXMLImportModel::TransformKeyframe> readTransformKeyframes(xmlNodePtr param);
std::optional<FCPXMLImportModel::AdjustCrop> readAdjustCrop(xmlNodePtr element);
std::optional<double> parseVolumeAmount(const std::optional<QString> &text);
std::optional<FCPXMLImportModel::FadeEnvelope> readFadeEnvelope(xmlNodePtr element);
// The keyframes of an adjustment's first animated "amount" param (the course of a blend's opacity).
QList<FCPXMLImportModel::TransformKeyframe> readAmountKeyframes(xmlNodePtr element);
QList<FCPXMLImportModel::TimeMapPoint> readTimeMap(xmlNodePtr timeMap, const QString &itemPath,
                                                   QList<FCPXMLConversionFinding> &findings, double itemStart,
                                                   double itemDuration);
FCPXMLImportModel::VideoFilter readVideoFilter(xmlNodePtr element);
std::optional<FCPXMLImportModel::CaptionBlock> readCaptionBlock(xmlNodePtr element, const QString &path,
                                                                double parentTimelineStart, double parentSourceStart);
std::optional<FCPXMLImportModel::TextStyleInfo> readTitleTextStyle(xmlNodePtr title);

// One story element and everything nested in it, placed on the model's timeline; nothing when
// the element is no story element.
std::optional<FCPXMLImportModel::StoryItem> parseStoryItem(xmlNodePtr element, const QString &path,
                                                           QList<FCPXMLConversionFinding> &findings,
                                                           double parentTimelineStart, double parentSourceStart,
                                                           double defaultOffset);

} // namespace quorvel::FCPXMLElementReaders
