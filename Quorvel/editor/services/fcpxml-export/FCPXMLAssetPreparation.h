#pragma once

#include "Quorvel/editor/services/fcpxml-export/FCPXMLExportOptions.h"

#include "shared/timeline-model/SegmentModel.h"
#include "shared/workspace/Draft.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace quorvel {

struct CaptionOverlayAsset;

// An already rendered overlay of a caption segment, when the editor has one at hand.
using FCPXMLCaptionOverlayLookup = std::function<QCoro::Task<std::optional<CaptionOverlayAsset>>(SegmentModel)>;

// The media made before an FCPXML document is planned: every caption exported as a faithful
// overlay becomes a transparent ProRes 4444 movie, rendered exactly as the editor draws it into
// "<document name> Quorvel Generated Media" beside the document, one after another. A request to
// bake retouched segments is refused: this build has no retouch renderer.
namespace FCPXMLAssetPreparation {

// Throws what the caption conversion or the renderer throws, a FileSystemError when the folder
// cannot be made, and FCPXMLExportError::assetPreparationFailed for a caption without text or
// retouched segments under the bake policy. Movies already rendered stay when a later one fails.
QCoro::Task<FCPXMLAssetPreparationResult> prepare(Draft draft, FCPXMLSemanticExportOptions options, QUrl outputURL,
                                                  FCPXMLCaptionOverlayLookup lookup = {});
// The generated media folder of a document, made with its parents; throws FileSystemError.
QUrl generatedMediaFolder(const QUrl &outputURL);
QCoro::Task<FCPXMLAssetPreparationResult::PreparedMedia> renderCaptionOverlay(SegmentModel segment, Draft draft, QUrl folder);
// "Quorvel Caption Overlay " and the first 8 characters of the segment id's text.
QString overlayDisplayName(const QUuid &segmentID);

} // namespace FCPXMLAssetPreparation

} // namespace quorvel
