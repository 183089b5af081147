#pragma once

#include "Quorvel/editor/store/state/CaptionOverlayCache.h"

#include <QByteArray>
#include <QSizeF>
#include <QString>

#include <nlohmann/json_fwd.hpp>

namespace quorvel {

// The names of rendered caption overlays. A token is the SHA-256, as 64 lower-case hexadecimal
// digits, of a compact JSON description of everything that shows in the overlay: the caption's
// text, words (text and times), render groups (without ids), effects, style, transform position
// and opacity and duration, and the draft's width, height and frame rate. Equal captions share a
// token; a change of any of these gives a new one. The id, the place on the timeline, the track,
// speakers and the canvas size take no part. Pure, callable on any thread.
namespace CaptionOverlayKey {

// The description the token hashes: members of every object in ascending key order, numbers in
// the shortest form that reads back the same (never touched by the locale), "/" unescaped.
nlohmann::json cacheDescriptor(const SegmentModel &segment, const CaptionOverlayDraftSpec &draft);
QByteArray descriptorJSON(const SegmentModel &segment, const CaptionOverlayDraftSpec &draft);

// Logs "[CaptionOverlayCache] Generated token …" while DEBUG logging of "playback" is on.
QString makeToken(const SegmentModel &segment, const CaptionOverlayDraftSpec &draft);

// Two lower-case hexadecimal digits per byte, in byte order.
QString sha256HexString(const QByteArray &digest);

// The display size of the file's first video track (natural size turned by its rotation), each
// side at least 1; 1 × 1 with a warning in category "CaptionOverlay" when there is none. Reads the
// file: not for the main thread.
QSizeF videoSize(const QString &path);

} // namespace CaptionOverlayKey

} // namespace quorvel
