#pragma once

#include "tests/Quorvel/editor/services/fcpxml-export/FCPXMLExportTestIds.h"

#include "shared/timeline-model/AssetModel.h"
#include "shared/timeline-model/SegmentModel.h"
#include "shared/timeline-model/TrackRowModel.h"
#include "shared/workspace/Draft.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <optional>

namespace quorvel::testing {

// A small draft to export: a temporary media folder, assets whose files exist there (empty
// files unless a test writes them), and tracks built segment by segment.
class FCPXMLDraftFixture {
public:
    FCPXMLDraftFixture()
    {
        draft.name = QStringLiteral("Fixture");
        draft.fps = 30;
        draft.width = 1920;
        draft.height = 1080;
        draft.duration = 0;
    }

    QString mediaPath(const QString &name) const { return QDir(media.path()).filePath(name); }

    // An asset with key idOf(n) whose file `name` exists in the media folder.
    AssetModel &addAsset(int n, AssetModelType type, const QString &name, double duration = 10,
                         std::optional<bool> hasAudioTrack = std::nullopt, bool createFile = true)
    {
        if (createFile) {
            QFile file(mediaPath(name));
            if (!file.exists() && file.open(QIODevice::WriteOnly))
                file.close();
        }
        AssetModel fields;
        fields.assetKey = idOf(n);
        fields.type = type;
        fields.fileURL = QUrl::fromLocalFile(mediaPath(name));
        fields.duration = duration;
        fields.hasAudioTrack = hasAudioTrack;
        draft.timeline.assets.append(AssetModel::make(fields));
        return draft.timeline.assets.last();
    }

    // A segment with id idOf(n); media types show the asset idOf(assetN) when given.
    static SegmentModel segment(int n, AssetModelType type, double start, double duration, std::optional<int> assetN = std::nullopt)
    {
        SegmentModel fields;
        fields.id = idOf(n);
        fields.type = type;
        fields.targetStart = start;
        fields.duration = duration;
        if (assetN)
            fields.assetKey = idOf(*assetN);
        return SegmentModel::make(fields);
    }

    static SegmentModel text(int n, double start, double duration, const QString &words)
    {
        SegmentModel fields = segment(n, AssetModelType::text, start, duration);
        fields.text = words;
        return SegmentModel::make(fields);
    }

    // A caption whose words follow each other every `step` seconds from the segment's start.
    static SegmentModel caption(int n, double start, double duration, const QStringList &words, double step = 0.5,
                                QList<CaptionRenderGroupModel> groups = {})
    {
        SegmentModel fields = segment(n, AssetModelType::caption, start, duration);
        CaptionTranscriptModel transcript;
        for (qsizetype index = 0; index < words.size(); ++index)
            transcript.words.append({words.at(index), double(index) * step, double(index + 1) * step, std::nullopt, std::nullopt});
        transcript.renderGroups = std::move(groups);
        fields.caption = transcript;
        fields.text = words.join(QLatin1Char(' '));
        return SegmentModel::make(fields);
    }

    TrackRowModel &addTrack(int n, std::optional<AssetModelType> type, const QString &name, QList<SegmentModel> segments,
                            std::optional<double> zIndex = std::nullopt)
    {
        draft.timeline.tracks.append(TrackRowModel::make(idOf(n), type, name, zIndex, std::nullopt, std::move(segments)));
        return draft.timeline.tracks.last();
    }

    QTemporaryDir media;
    Draft draft;
};

} // namespace quorvel::testing
