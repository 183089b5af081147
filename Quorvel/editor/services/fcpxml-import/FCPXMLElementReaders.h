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
// A time attribute as read: its time, or the text as written when that is no time an import
// can use (no time form, a zero denominator, numbers beyond 64 bits or a microsecond count).
struct TimeAttribute {
    std::optional<FCPXMLRationalTime> time;
    std::optional<QString> unreadable;

    std::optional<double> seconds() const { return time ? std::optional(time->seconds()) : std::nullopt; }
};
TimeAttribute timeAttribute(xmlNodePtr element, const char *attribute);
// Where a time was written but could not be read: one finding at the element that holds it,
// saying why and what was taken instead (`instead` completes "...; <instead>."). What is left out of
// the draft for it is `dropped`, so the report counts it among the lost content.
void reportUnreadableTime(const TimeAttribute &time, const char *attribute, const QString &path,
                          std::optional<double> timelineStart, const QString &instead,
                          QList<FCPXMLConversionFinding> &findings,
                          FCPXMLConversionFinding::Severity severity = FCPXMLConversionFinding::Severity::approximated);
// The numbers of a text split at spaces: (first, second), the one number twice, or nothing.
std::optional<std::pair<double, double>> numberPair(const std::optional<QString> &text);

std::pair<double, double> parseNumberPair(const std::optional<QString> &text);
FCPXMLImportModel::AdjustTransform readAdjustTransform(xmlNodePtr element, const QString &path, double itemStart,
                                                       QList<FCPXMLConversionFinding> &findings);
QList<FCPXMLImportModel::TransformKeyframe> readTransformKeyframes(xmlNodePtr param, const QString &path, double itemStart,
                                                                   QList<FCPXMLConversionFinding> &findings);
std::optional<FCPXMLImportModel::AdjustCrop> readAdjustCrop(xmlNodePtr element);
std::optional<double> parseVolumeAmount(const std::optional<QString> &text);
std::optional<FCPXMLImportModel::FadeEnvelope> readFadeEnvelope(xmlNodePtr element, const QString &path, double itemStart,
                                                                 QList<FCPXMLConversionFinding> &findings);
QList<FCPXMLImportModel::TimeMapPoint> readTimeMap(xmlNodePtr timeMap, const QString &itemPath,
                                                   QList<FCPXMLConversionFinding> &findings, double itemStart,
                                                   double itemDuration);
FCPXMLImportModel::VideoFilter readVideoFilter(xmlNodePtr element);
std::optional<FCPXMLImportModel::CaptionBlock> readCaptionBlock(xmlNodePtr element, const QString &path,
                                                                double parentTimelineStart, double parentSourceStart,
                                                                QList<FCPXMLConversionFinding> &findings);
std::optional<FCPXMLImportModel::TextStyleInfo> readTitleTextStyle(xmlNodePtr title);

// One story element and everything nested in it, placed on the model's timeline; nothing when
// the element is no story element.
std::optional<FCPXMLImportModel::StoryItem> parseStoryItem(xmlNodePtr element, const QString &path,
                                                           QList<FCPXMLConversionFinding> &findings,
                                                           double parentTimelineStart, double parentSourceStart,
                                                           double defaultOffset);

} // namespace quorvel::FCPXMLElementReaders
