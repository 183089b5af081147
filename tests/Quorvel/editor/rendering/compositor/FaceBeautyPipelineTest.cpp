/*
 * Runs face detection, region masks, beauty effects and landmark smoothing on a photograph and on
 * hand-made geometry. Most picture tests take the landmarks of detectFace as reference, call apply
 * with a segment id, and judge the result by image identity or by counting changed pixels inside
 * and outside a region. Landmarks are fractions of the frame with y pointing up, while the pixel
 * counts work in screen coordinates. Smoothing state stays in the pipeline under a key of segment
 * id and a sideways flag, so a fresh id keeps one case from blending into another. The application
 * log outlives a single test, so the tests that read it clear it before they call the pipeline.
 */
#include "Quorvel/editor/rendering/compositor/FaceBeautyPipeline.h"

#include "Quorvel/editor/rendering/compositor/BeautyEffects.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "shared/process/LoggingService.h"
#include "tests/Quorvel/editor/rendering/compositor/BeautyTestSupport.h"
#include "tests/testkit/ClearedLog.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace quorvel;
using namespace quorvel::testing;
using BeautyType = BeautyFilterModel::BeautyEffectType;

namespace {

QList<BeautyFilterModel> beautyOnly(BeautyType type, double intensity) { return {BeautyFilterModel{type, intensity}}; }

// Compares the five point lists point by point, and the bounding box by its x and width. The
// default tolerance of 1e-9 leaves room for rounding in double arithmetic but not for any blending
// of two frames.
void expectSameGeometry(const FaceGeometry &a, const FaceGeometry &b, double tolerance = 1e-9)
{
    // The size assertion returns from this lambda only: it keeps the loop from indexing past a
    // shorter list, and the remaining lists are still compared.
    auto same = [&](const QList<QPointF> &x, const QList<QPointF> &y) {
        ASSERT_EQ(x.size(), y.size());
        for (qsizetype i = 0; i < x.size(); ++i) {
            EXPECT_NEAR(x[i].x(), y[i].x(), tolerance);
            EXPECT_NEAR(x[i].y(), y[i].y(), tolerance);
        }
    };
    same(a.faceContour, b.faceContour);
    same(a.leftEye, b.leftEye);
    same(a.rightEye, b.rightEye);
    same(a.outerLips, b.outerLips);
    same(a.innerLips, b.innerLips);
    EXPECT_NEAR(a.boundingBox.x(), b.boundingBox.x(), tolerance);
    EXPECT_NEAR(a.boundingBox.width(), b.boundingBox.width(), tolerance);
}

// The photograph moved right by `dx` pixels on a canvas of its own size, edges in grey.
QImage beautyShifted(const QImage &photo, int dx)
{
    // A new QImage has undefined pixels, so the fill must come before the drawing. With dx = 24,
    // columns 0 to 23 keep the grey and the photograph's last 24 columns fall off the canvas.
    QImage shifted(photo.size(), photo.format());
    shifted.fill(QColor(90, 100, 110));
    QPainter painter(&shifted);
    painter.drawImage(dx, 0, photo);
    return shifted;
}

// The application log's lines of the beauty pipeline so far.
QStringList beautyLogLines()
{
    // Drained before the file is opened, so that lines still waiting to be written are part of
    // what is read.
    LoggingService::drain();
    QFile log(LoggingService::logFilePath());
    // A log that cannot be opened counts as having no lines, so a test that expects silence also
    // passes when no log file exists.
    if (!log.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n')).filter(QStringLiteral("[BeautyFilterPipeline]"));
}

} // namespace

// Checks the detector's raw output before other tests use it as their reference: the length of
// each point list, the relative position of the regions, and the 0 to 1 range of x.
TEST(FaceBeautyPipelineTest, FindsTheFaceAndItsRegionsInThePhotograph)
{
    const FaceBeautyPipeline pipeline;
    const auto face = pipeline.detectFace(CIImage::fromQImage(beautyPhoto()));
    ASSERT_TRUE(face) << "no face or no landmarks in the photograph";
    // With 17 points the contour's middle is index 8, which the chin check below reads directly.
    EXPECT_EQ(face->faceContour.size(), 17);
    EXPECT_EQ(face->leftEye.size(), 6);
    EXPECT_EQ(face->rightEye.size(), 6);
    EXPECT_EQ(face->outerLips.size(), 12);
    EXPECT_EQ(face->innerLips.size(), 8);
    // The person's left eye is on the picture's right; in y-up coordinates the eyes lie above
    // the mouth, and the chin (the contour's middle point) below it.
    const QPointF left = beautyCentre(face->leftEye), right = beautyCentre(face->rightEye);
    const QPointF mouth = beautyCentre(face->outerLips);
    EXPECT_GT(left.x(), right.x());
    EXPECT_GT(std::min(left.y(), right.y()), mouth.y());
    EXPECT_LT(face->faceContour[8].y(), mouth.y());
    // The box is grown by 0.02 of the frame on each side, since the eye centre may lie slightly
    // outside the detected box; the mouth has to lie inside the box as it is.
    EXPECT_TRUE(face->boundingBox.adjusted(-0.02, -0.02, 0.02, 0.02).contains(left));
    EXPECT_TRUE(face->boundingBox.contains(mouth));
    for (const QPointF &p : face->faceContour + face->leftEye + face->outerLips) {
        EXPECT_GE(p.x(), 0.0);
        EXPECT_LE(p.x(), 1.0);
    }
}

// The result must be the very same image, not merely equal pixels, and no landmarks may be stored
// for the segment. This holds whether the filters are inactive, no face is found or the frame is
// too narrow.
TEST(FaceBeautyPipelineTest, UnusableFramesAndInactiveListsHandBackTheInput)
{
    const CIImage photo = CIImage::fromQImage(beautyPhoto());
    const CIImage solid = CIImage::color(0.5, 0.4, 0.3, 1).cropped(QRectF(0, 0, 640, 360));
    const CIImage thin = photo.cropped(QRectF(0, 0, 1, 375));
    // The second case uses a tiny positive and a tiny negative intensity, so an effect counts as
    // inactive by the size of its value and not by its sign.
    struct Case {
        const char *name;
        CIImage image;
        QList<BeautyFilterModel> filters;
    } cases[] = {
        {"no face in a solid frame", solid, beautyOnly(BeautyType::skinSmoothing, 1)},
        {"every intensity 0.00005", photo, {{BeautyType::skinSmoothing, 0.00005}, {BeautyType::eyeBrightening, -0.00005}}},
        {"an empty list", photo, {}},
        {"a frame one pixel wide", thin, beautyOnly(BeautyType::skinToneCorrection, 1)},
    };
    FaceBeautyPipeline pipeline;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new id for each case means that any history found afterwards could only come from this
        // call.
        const QUuid segment = QUuid::createUuid();
        EXPECT_TRUE(pipeline.apply(c.filters, c.image, segment).isSameImage(c.image));
        EXPECT_FALSE(pipeline.landmarkHistory({segment, false}));
    }
}

// Three frames with three different segment ids plus one measurement still give a single warning,
// so the warning is not repeated per frame or per segment.
TEST(FaceBeautyPipelineTest, MissingLandmarkModelLeavesFramesUnchangedWithOneLogLine)
{
    // The count at the end covers the whole log file, so lines from earlier tests have to go
    // first.
    clearApplicationLog();
    QTemporaryDir scratch;
    FaceBeautyPipeline pipeline(scratch.filePath(QStringLiteral("absent.dat")));
    const CIImage photo = CIImage::fromQImage(beautyPhoto());
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_TRUE(pipeline.apply(beautyOnly(BeautyType::skinSmoothing, 1), photo, QUuid::createUuid()).isSameImage(photo));
    // Called before the log is read, so that a second warning from this path would also be
    // counted.
    EXPECT_FALSE(pipeline.measureEffect(photo));

    LoggingService::drain();
    QFile log(LoggingService::logFilePath());
    // Here the log must exist, because a line is expected in it; a failed open ends the test
    // instead of passing as silence.
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(log.readAll()).count(QStringLiteral("[BeautyFilterPipeline] ⚠️ face landmark model missing")), 1);
}

// A landmark model that cannot be read, or a detector that cannot be loaded (as for a program in
// a bundle without its modules folder), finds no face: the frame comes back unchanged and nothing
// is logged.
TEST(FaceBeautyPipelineTest, AnUnreadableModelOrAMissingDetectorLeavesFramesUnchangedSilently)
{
    const CIImage photo = CIImage::fromQImage(beautyPhoto());
    clearApplicationLog();
    // In a bundle copy the default model path is used and the detector is what cannot be loaded,
    // so the test ends here without trying the unreadable model.
    if (inBundleCopy()) {
        FaceBeautyPipeline pipeline;
        EXPECT_TRUE(pipeline.apply(beautyOnly(BeautyType::skinSmoothing, 1), photo, QUuid::createUuid()).isSameImage(photo));
        EXPECT_EQ(beautyLogLines(), QStringList());
        return;
    }
    QTemporaryDir scratch;
    const QString garbage = scratch.filePath(QStringLiteral("garbage.dat"));
    QFile model(garbage);
    ASSERT_TRUE(model.open(QIODevice::WriteOnly));
    // The file exists and has content but is no landmark model, which sets this case apart from
    // the absent file that logs a warning. It is closed before the pipeline is built so that the
    // bytes have reached the disk.
    model.write(QByteArray(4096, 'x'));
    model.close();
    FaceBeautyPipeline unreadable(garbage);
    EXPECT_TRUE(unreadable.apply(beautyOnly(BeautyType::skinSmoothing, 1), photo, QUuid::createUuid()).isSameImage(photo));
    EXPECT_EQ(beautyLogLines(), QStringList());
}

// Every effect changes the picture only inside its own region (grown by its soft edge), on a
// full-HD frame that the detector sees scaled down.
TEST(FaceBeautyPipelineTest, EachEffectStaysInsideItsRegionOnAFullHDFrame)
{
    const QImage before = beautyFullHDFrame();
    const CIImage frame = CIImage::fromQImage(before);
    FaceBeautyPipeline pipeline;
    const auto face = pipeline.detectFace(frame);
    ASSERT_TRUE(face);
    const QSize size = before.size();
    const QRectF outline = beautyScreenPolygon(face->faceContour, size).boundingRect();
    const QRectF eyes = beautyScreenPolygon(face->leftEye + face->rightEye, size).boundingRect();
    const QRectF mouth = beautyScreenPolygon(face->outerLips, size).boundingRect();
    // The margins below grow with the face, so they hold for any detected size. A face 200 pixels
    // wide may change up to 80 pixels beyond its outline for smoothing and 140 for skin tone.
    const double faceWidth = outline.width(), eyeHeight = eyes.height();
    // An empty polygon in the last field skips the check on the share of changed pixels, as for
    // teeth and eye bags. The eye bag area reaches further down than up: with eyes 20 pixels high
    // it extends 140 pixels above them and 180 below.
    struct Case {
        const char *name;
        BeautyType type;
        QRectF allowed;     // where the effect may change pixels
        QPolygonF changed;  // a region in which most pixels must change
    } cases[] = {
        {"skin smoothing", BeautyType::skinSmoothing, outline.adjusted(-0.4 * faceWidth, -0.4 * faceWidth, 0.4 * faceWidth, 0.4 * faceWidth),
         beautyScreenPolygon(face->faceContour, size)},
        {"skin tone", BeautyType::skinToneCorrection, outline.adjusted(-0.7 * faceWidth, -0.7 * faceWidth, 0.7 * faceWidth, 0.7 * faceWidth),
         beautyScreenPolygon(face->faceContour, size)},
        {"teeth", BeautyType::teethWhitening, mouth.adjusted(-0.4 * mouth.width() - 10, -0.4 * mouth.width() - 10, 0.4 * mouth.width() + 10, 0.4 * mouth.width() + 10),
         QPolygonF()},
        {"eyes", BeautyType::eyeBrightening, eyes.adjusted(-eyeHeight - 5, -eyeHeight - 5, eyeHeight + 5, eyeHeight + 5),
         beautyScreenPolygon(face->leftEye, size)},
        {"eye bags", BeautyType::eyeBagReduction, eyes.adjusted(-6 * eyeHeight - 20, -6 * eyeHeight - 20, 6 * eyeHeight + 20, 8 * eyeHeight + 20),
         QPolygonF()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The fresh id makes the effect work on landmarks as detected, which are the ones the
        // regions above were built from.
        const CIImage out = pipeline.apply(beautyOnly(c.type, 1), frame, QUuid::createUuid());
        ASSERT_EQ(out.extent(), frame.extent());
        const QImage after = out.toQImage();
        // Half a pixel is added so that the pixel's centre, not its corner, decides whether it
        // lies inside.
        const auto inAllowed = beautyChanges(before, after, [&](int x, int y) { return c.allowed.contains(QPointF(x + 0.5, y + 0.5)); });
        EXPECT_EQ(inAllowed.outside, 0);
        EXPECT_GT(inAllowed.inside, 0);
        if (!c.changed.isEmpty()) {
            const auto inRegion = beautyChanges(before, after, [&](int x, int y) {
                return c.changed.containsPoint(QPointF(x + 0.5, y + 0.5), Qt::OddEvenFill);
            });
            // More than a third of the polygon's pixels must differ, with the division rounded
            // down: of 1000 pixels at least 334.
            EXPECT_GT(inRegion.inside, inRegion.insideTotal / 3) << inRegion.inside << " of " << inRegion.insideTotal;
        }
    }
}

// The even-odd rule cuts the eyes and the mouth out of the face and fills the inner lips,
// which lie inside the outer ones, again.
TEST(FaceBeautyPipelineTest, EvenOddMaskCutsEyesAndMouthOutOfTheFace)
{
    auto square = [](double x, double y, double side) {
        return QList<QPointF>{QPointF(x, y), QPointF(x + side, y), QPointF(x + side, y + side), QPointF(x, y + side)};
    };
    QPainterPath region = *beauty::regionPath(square(0.1, 0.1, 0.8), 100, 100);
    // Eye and lips are joined into one path and added to the face, so the number of squares around
    // a point decides its level. The cheek lies in one square and is filled, the eye and lip
    // points lie in two and are cut out, and (50, 35) lies in face, outer and inner lips, three in
    // all, and is filled again.
    region.addPath(*beauty::mergedPath({beauty::regionPath(square(0.2, 0.6, 0.2), 100, 100),
                                        beauty::regionPath(square(0.3, 0.15, 0.4), 100, 100),
                                        beauty::regionPath(square(0.4, 0.25, 0.2), 100, 100)}));
    // The blur of 0 keeps the edges hard, so each sampled level is exactly 0 or 1.
    const CIImage mask = beauty::regionMask(region, beauty::FillRule::evenOdd, 100, 100, 0);
    struct Case {
        const char *name;
        QPoint at; // y up
        float level;
    } cases[] = {
        {"cheek", QPoint(80, 50), 1}, {"eye", QPoint(30, 70), 0}, {"lips", QPoint(35, 20), 0},
        {"inner lips", QPoint(50, 35), 1}, {"outside the face", QPoint(5, 5), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(mask.pixel(c.at.x(), c.at.y())[0], c.level);
    }
}

// A blurred mask fades towards the frame's edge, past which lies nothing; the picture a face
// reaching that edge is smoothed into keeps every pixel opaque there.
TEST(FaceBeautyPipelineTest, BlurredMasksFadeAtTheFramesEdgeWhileThePictureStaysOpaque)
{
    const QList<QPointF> wholeFrame{QPointF(0, 0), QPointF(1, 0), QPointF(1, 1), QPointF(0, 1)};
    const CIImage mask = beauty::regionMask(*beauty::regionPath(wholeFrame, 200, 100), beauty::FillRule::nonZero, 200, 100, 10);
    // The blur must not make the mask larger than the frame.
    EXPECT_EQ(mask.extent(), QRect(0, 0, 200, 100));
    // At the middle of an edge about half of the blur's weight falls inside the frame, giving
    // 0.52. At a corner that happens in both directions, and 0.52 * 0.52 is about 0.27. The centre
    // is 50 pixels from the nearest edge, too far for a blur of 10 to lower it noticeably.
    EXPECT_NEAR(mask.pixel(0, 0)[0], 0.27, 0.05);
    EXPECT_NEAR(mask.pixel(100, 0)[0], 0.52, 0.05);
    EXPECT_GT(mask.pixel(100, 50)[0], 0.99f);

    // The remainders give neighbouring pixels different colours within a narrow range, red from
    // 120 to 179 for example, so smoothing has fine detail to work on. qRgb makes every pixel
    // opaque, so any loss of alpha comes from the effect.
    QImage speckled(200, 100, QImage::Format_ARGB32);
    for (int y = 0; y < speckled.height(); ++y)
        for (int x = 0; x < speckled.width(); ++x)
            speckled.setPixel(x, y, qRgb(120 + (x * 37 + y * 11) % 60, 100 + (x * 13 + y * 29) % 50, 90 + (x * 7 + y * 17) % 40));
    // Only the box and the contour are set; the eye and lip lists stay empty, so nothing is given
    // to cut out of the skin.
    FaceGeometry face;
    face.boundingBox = QRectF(0, 0, 1, 1);
    face.faceContour = wholeFrame;
    const CIImage smoothed = beauty::smoothSkin(CIImage::fromQImage(speckled), face, 1, 200, 100);
    ASSERT_FALSE(smoothed.isSameImage(CIImage::fromQImage(speckled)));
    for (const QPoint at : {QPoint(0, 0), QPoint(100, 0), QPoint(199, 50), QPoint(199, 99)}) {
        SCOPED_TRACE(::testing::Message() << at.x() << "," << at.y());
        EXPECT_FLOAT_EQ(smoothed.pixel(at.x(), at.y())[3], 1.0f);
    }
}

// A face on its side is found, edited in an upright copy and turned back: the picture keeps its
// size and only the face changes.
TEST(FaceBeautyPipelineTest, FaceLyingOnItsSideIsEditedUprightAndTurnedBack)
{
    for (const int degrees : {90, 270}) {
        SCOPED_TRACE(degrees);
        const QImage before = beautyRotated(beautyPhoto(), degrees);
        const CIImage frame = CIImage::fromQImage(before);
        FaceBeautyPipeline pipeline;
        const auto face = pipeline.detectFace(frame);
        ASSERT_TRUE(face);
        const QPointF left = beautyCentre(face->leftEye), right = beautyCentre(face->rightEye);
        // Confirms that the face really lies on its side. The fractions are turned into pixels
        // first because width and height may differ: eyes 60 pixels apart across must be more than
        // 72 apart in height.
        EXPECT_GT(std::abs(left.y() - right.y()) * before.height(), 1.2 * std::abs(left.x() - right.x()) * before.width());

        const QUuid segment = QUuid::createUuid();
        const CIImage out = pipeline.apply(beautyOnly(BeautyType::skinSmoothing, 1), frame, segment);
        // Landmarks of a face edited in the turned copy are kept under the flag true, apart from
        // those of upright frames of the same segment.
        EXPECT_TRUE(pipeline.landmarkHistory({segment, true}));
        EXPECT_FALSE(pipeline.landmarkHistory({segment, false}));
        ASSERT_EQ(out.extent(), frame.extent());
        const QPolygonF outline = beautyScreenPolygon(face->faceContour, before.size());
        const QRectF allowed = outline.boundingRect().adjusted(-60, -60, 60, 60);
        const auto changes = beautyChanges(before, out.toQImage(), [&](int x, int y) { return allowed.contains(QPointF(x + 0.5, y + 0.5)); });
        EXPECT_EQ(changes.outside, 0);
        // A minimum of 500 changed pixels shows that the effect really ran, since an unchanged
        // picture would pass the check above.
        EXPECT_GT(changes.inside, 500);
    }
}

// Follows one segment through its first frame, a moved second frame and a reset, using raw
// detections of both frames as the expected values.
TEST(FaceBeautyPipelineTest, SecondFrameBlendsSixtyFortyAndAResetStartsAfresh)
{
    const CIImage first = CIImage::fromQImage(beautyPhoto());
    const CIImage second = CIImage::fromQImage(beautyShifted(beautyPhoto(), 24));
    FaceBeautyPipeline pipeline;
    const auto raw1 = pipeline.detectFace(first);
    const auto raw2 = pipeline.detectFace(second);
    ASSERT_TRUE(raw1 && raw2);
    // The move must be clear in the detected landmarks too, or a blended position could not be
    // told from either raw one.
    ASSERT_GT(beautyCentre(raw2->leftEye).x() - beautyCentre(raw1->leftEye).x(), 0.02);

    const QUuid segment = QUuid::createUuid();
    pipeline.apply(beautyOnly(BeautyType::skinToneCorrection, 0.5), first, segment);
    // Without history the first frame is stored as detected.
    expectSameGeometry(*pipeline.landmarkHistory({segment, false}), *raw1);
    pipeline.apply(beautyOnly(BeautyType::skinToneCorrection, 0.5), second, segment);
    const FaceGeometry blended = *pipeline.landmarkHistory({segment, false});
    // The new reading weighs 0.6 and the stored one 0.4: an eye point going from 0.50 to 0.56 ends
    // at 0.536.
    EXPECT_NEAR(blended.leftEye[0].x(), 0.6 * raw2->leftEye[0].x() + 0.4 * raw1->leftEye[0].x(), 1e-9);
    EXPECT_NEAR(blended.boundingBox.x(), 0.6 * raw2->boundingBox.x() + 0.4 * raw1->boundingBox.x(), 1e-9);

    pipeline.resetLandmarkHistory(segment);
    EXPECT_FALSE(pipeline.landmarkHistory({segment, false}));
    pipeline.apply(beautyOnly(BeautyType::skinToneCorrection, 0.5), second, segment);
    // After the reset the same second frame gives its raw landmarks, with no trace of the first.
    expectSameGeometry(*pipeline.landmarkHistory({segment, false}), *raw2);
}

// Calls the smoothing directly with hand-made faces. Points are blended by index, so each list is
// judged by its own length: the left eye grows from 3 to 4 points and is taken over, while the
// right eye keeps 3 and is blended.
TEST(FaceBeautyPipelineTest, AListOfAnotherLengthIsTakenAsDetected)
{
    FaceGeometry before;
    before.boundingBox = QRectF(0.2, 0.2, 0.4, 0.4);
    before.leftEye = {QPointF(0.6, 0.6), QPointF(0.7, 0.6), QPointF(0.65, 0.65)};
    before.rightEye = {QPointF(0.3, 0.6), QPointF(0.4, 0.6), QPointF(0.35, 0.65)};
    FaceGeometry now = before;
    now.boundingBox = QRectF(0.3, 0.2, 0.4, 0.4);
    now.leftEye = {QPointF(0.5, 0.5), QPointF(0.6, 0.5), QPointF(0.55, 0.55), QPointF(0.55, 0.45)};
    now.rightEye = {QPointF(0.4, 0.6), QPointF(0.5, 0.6), QPointF(0.45, 0.65)};

    FaceBeautyPipeline pipeline;
    const LandmarkHistoryKey key{QUuid::createUuid(), false};
    EXPECT_EQ(pipeline.smoothLandmarks(key, before), before);
    const FaceGeometry smoothed = pipeline.smoothLandmarks(key, now);
    EXPECT_EQ(smoothed.leftEye, now.leftEye);
    // 0.6 * 0.4 + 0.4 * 0.3 gives 0.36, and the box below ends at 0.26, so one list of a new
    // length does not stop the rest from being blended.
    EXPECT_NEAR(smoothed.rightEye[0].x(), 0.6 * 0.4 + 0.4 * 0.3, 1e-12);
    EXPECT_NEAR(smoothed.boundingBox.x(), 0.6 * 0.3 + 0.4 * 0.2, 1e-12);
    // The blended face is stored rather than the raw one, so the next frame blends with an already
    // smoothed position.
    EXPECT_EQ(*pipeline.landmarkHistory(key), smoothed);
}

// A segment's smoothing is kept however many other segments were shown since, until the whole
// history is cleared.
TEST(FaceBeautyPipelineTest, HistoryKeepsEverySegmentUntilItIsCleared)
{
    FaceBeautyPipeline pipeline;
    FaceGeometry face;
    face.leftEye = {QPointF(0.5, 0.5)};
    QList<QUuid> segments;
    for (int i = 0; i < 1500; ++i) {
        segments.append(QUuid::createUuid());
        pipeline.smoothLandmarks({segments.back(), false}, face);
    }
    // Checked only after all 1500 are stored, so the loss of an early segment to later ones would
    // show. The assertion stops at the first one lost.
    for (const QUuid &segment : segments)
        ASSERT_TRUE(pipeline.landmarkHistory({segment, false}));

    pipeline.clearLandmarkHistory();
    for (const QUuid &segment : segments)
        EXPECT_FALSE(pipeline.landmarkHistory({segment, false}));
}

// The store starts a segment's smoothing anew when its beauty filters change and forgets every
// segment when playback stops.
TEST(FaceBeautyPipelineTest, StoreResetsAndClearsTheSharedPipeline)
{
    // The store and this test must hold the same pipeline object, because the history is read here
    // after the store has acted on it.
    const std::shared_ptr<FaceBeautyPipeline> pipeline = FaceBeautyPipeline::shared();
    EXPECT_EQ(pipeline, FaceBeautyPipeline::shared());
    EditorStore store;
    store.playback().setBeautyFilterPipeline(pipeline);
    const CIImage first = CIImage::fromQImage(beautyPhoto());
    const CIImage second = CIImage::fromQImage(beautyShifted(beautyPhoto(), 24));
    const auto raw2 = pipeline->detectFace(second);
    ASSERT_TRUE(raw2);
    // One segment has its filters changed; the other stays untouched and shows that the reset does
    // not reach beyond the edited one.
    const QUuid segment = QUuid::createUuid(), other = QUuid::createUuid();

    pipeline->apply(beautyOnly(BeautyType::skinToneCorrection, 0.5), first, segment);
    pipeline->apply(beautyOnly(BeautyType::skinToneCorrection, 0.5), first, other);
    store.segmentEdits().updateBeautyFilters(segment, beautyOnly(BeautyType::skinToneCorrection, 0.7));
    EXPECT_TRUE(pipeline->landmarkHistory({other, false}));
    pipeline->apply(beautyOnly(BeautyType::skinToneCorrection, 0.7), second, segment);
    // Had the history of the first frame survived the filter change, this would be a 60/40 mix of
    // both frames instead of the raw second one.
    expectSameGeometry(*pipeline->landmarkHistory({segment, false}), *raw2);

    store.playback().stopPlayback();
    EXPECT_FALSE(pipeline->landmarkHistory({segment, false}));
    EXPECT_FALSE(pipeline->landmarkHistory({other, false}));
}
