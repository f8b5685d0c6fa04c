// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// Whole frames of real stations painted by both back ends of the renderer must agree within
// antialiasing; the tolerance is shown to catch a missing item, a wrong colour and a shifted one.

#include <indoormap/loader/mapdata.h>
#include <indoormap/scene/painterrenderer.h>
#include <indoormap/scene/renderpipeline.h>
#include <indoormap/scene/scenegraph.h>
#include <indoormap/scene/view.h>

#include <osm/io.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

using namespace Vantrel;

namespace {
// The tolerance. Texts are blitted on whole pixels by the raster back end and drawn on fractional
// ones by QPainter: inside the labels' rectangles single pixels differ much, but over a small block
// their mean colours agree. Elsewhere only the antialiasing of edges differs, by little. A missing,
// recoloured or shifted item changes whole blocks, or many pixels by much.
constexpr int PixelTolerance = 64; ///< channel difference (of 255) that counts a pixel outside the labels as differing
// A frame of 480 by 360 has 172800 pixels, of which a 20000th is 8.64: eight differing pixels
// still pass, the ninth fails.
constexpr double MaxDifferingShare = 1.0 / 20000.0; ///< of the pixels of a frame
constexpr int BlockSize = 8; ///< pixels along a side of the blocks whose mean colours are compared
// Compared with a mean already truncated to a whole number, so a channel sum of 1343 over the 64
// pixels of a block (20.98) passes and 1344 (21) fails.
constexpr int MaxBlockDifference = 20; ///< channel difference of the mean colours of a block

// Both sides are multiples of BlockSize, so 60 by 45 blocks cover the frame without a rest.
constexpr QSize FrameSize(480, 360);

// The result of compare(): two independent measures, both of which must hold. Single pixels are
// counted outside the labels, while blocks are measured over the whole frame, labels included.
struct FrameDifference {
    qsizetype differingPixels = 0; ///< outside the labels
    // Starts at 1 so that differingShare() never divides by zero, and so that two images of
    // different size can be reported as a share of 1.
    qsizetype pixels = 1;
    int worstBlock = 0;
    QPoint worstBlockAt;
    [[nodiscard]] double differingShare() const { return static_cast<double>(differingPixels) / static_cast<double>(pixels); }
    [[nodiscard]] bool withinTolerance() const { return differingShare() <= MaxDifferingShare && worstBlock <= MaxBlockDifference; }
};

// The largest difference among red, green and blue; alpha is ignored. For example (255, 0, 0)
// against (223, 0, 10) gives 32.
int channelDifference(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

/** Where the labels of @p sg are drawn (white), as the last frame placed them. */
QImage labelMask(const SceneGraph &sg, const View &view)
{
    // Black means "compare this pixel", anything lighter means "leave it to the blocks". The
    // positions come from the items themselves, so a frame has to be painted before the mask is
    // taken.
    QImage mask(FrameSize, QImage::Format_Grayscale8);
    mask.fill(0);
    QPainter p(&mask);
    // Two pixels are added on each side, as glyph edges can spill a little over the computed
    // rectangle when the two back ends place a text differently.
    const auto add = [&p](const QRectF &rect) {
        p.fillRect(rect.adjusted(-2.0, -2.0, 2.0, 2.0), Qt::white);
    };
    for (const auto &item : sg.items()) {
        const auto label = dynamic_cast<const LabelItem *>(item.payload.get());
        if (!label) {
            continue;
        }
        if (label->hasShield()) {
            add(label->shieldOutputRect(&view));
        }
        // A hidden text or icon gets no mask, so the pixels where it would have been are still
        // compared one by one.
        if (label->hasText && !label->textHidden) {
            add(label->textOutputRect(&view));
        }
        if (label->hasIcon() && !label->iconHidden) {
            add(label->iconOutputRect(&view));
        }
    }
    return mask;
}

// Measures @p a against @p b. @p labels must come from labelMask() for the same scene, and the
// order of the first two does not matter, as absolute values are taken in the end.
FrameDifference compare(const QImage &a, const QImage &b, const QImage &labels)
{
    FrameDifference diff;
    if (a.size() != b.size() || a.size() != labels.size()) {
        // Images of unequal size can't be compared pixel by pixel: with one of one pixel differing
        // the share is 1.0, which fails the tolerance.
        diff.differingPixels = diff.pixels;
        return diff;
    }
    diff.pixels = static_cast<qsizetype>(a.width()) * a.height();
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            // The condition adds 0 or 1. The mask is tested first, so the channel comparison is
            // skipped inside the labels.
            diff.differingPixels += qGray(labels.pixel(x, y)) == 0 && channelDifference(a.pixel(x, y), b.pixel(x, y)) > PixelTolerance;
        }
    }
    // Blocks lie side by side without overlap. An incomplete one at the right or bottom edge would
    // be skipped, which the current FrameSize does not cause.
    for (int by = 0; by + BlockSize <= a.height(); by += BlockSize) {
        for (int bx = 0; bx + BlockSize <= a.width(); bx += BlockSize) {
            // Signed sums, one for each channel, so that differences cancel out: an edge that is
            // 100 brighter in one pixel and 100 darker in the next adds nothing, whereas a changed
            // colour adds up over the block.
            int sum[3] = {};
            for (int y = by; y < by + BlockSize; ++y) {
                for (int x = bx; x < bx + BlockSize; ++x) {
                    const auto ca = a.pixel(x, y);
                    const auto cb = b.pixel(x, y);
                    sum[0] += qRed(ca) - qRed(cb);
                    sum[1] += qGreen(ca) - qGreen(cb);
                    sum[2] += qBlue(ca) - qBlue(cb);
                }
            }
            for (const auto s : sum) {
                // The absolute value is taken after summing; taking it for each pixel would undo
                // the cancelling and make every shifted glyph edge count.
                const auto d = std::abs(s) / (BlockSize * BlockSize);
                // Strictly greater, so among equally bad blocks the first in reading order is
                // reported, and the position stays (0, 0) if no block differs.
                if (d > diff.worstBlock) {
                    diff.worstBlock = d;
                    diff.worstBlockAt = QPoint(bx, by);
                }
            }
        }
    }
    return diff;
}

// Text for a failed check. %4 occurs twice in the pattern and both are filled by the one BlockSize
// argument, so the arguments after it continue with %5. The allowed count is truncated, 8.64 to 8,
// which is the highest number of pixels that passes.
QByteArray describe(const FrameDifference &diff)
{
    return QStringLiteral("%1 pixels outside the labels differ by more than %2 (at most %3), the worst %4x%4 block by %5 at %6,%7 (at most %8)")
        .arg(diff.differingPixels)
        .arg(PixelTolerance)
        .arg(static_cast<qsizetype>(MaxDifferingShare * static_cast<double>(diff.pixels)))
        .arg(BlockSize)
        .arg(diff.worstBlock)
        .arg(diff.worstBlockAt.x())
        .arg(diff.worstBlockAt.y())
        .arg(MaxBlockDifference)
        .toUtf8();
}

// the built-in style sheets, each compiled for a station's map
const char *const StyleSheets[] = {"veyla-light", "veyla-dark"};
// The values index StyleSheets, so both must keep the same order.
enum StyleSheet { Light, Dark };

// Held by pointer in the test class and shared by the rows, so that a large file is read once and
// not for each frame.
struct Station {
    MapData data;
};

// Reads a map file into a new station. Returns null if the file can't be opened, if no reader
// takes its file name, or if the reader reports an error; the caller has to check.
std::unique_ptr<Station> loadStation(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const auto bytes = file.readAll();
    OSM::DataSet dataSet;
    // The reader is picked by the file name and fills dataSet through the pointer given here, so
    // dataSet may be moved away only after reading has ended.
    auto reader = OSM::IO::readerForFileName(fileName, &dataSet);
    if (!reader) {
        return {};
    }
    reader->read(reinterpret_cast<const uint8_t *>(bytes.constData()), static_cast<std::size_t>(bytes.size()));
    if (reader->hasError()) {
        return {};
    }
    auto station = std::make_unique<Station>();
    station->data.setDataSet(std::move(dataSet));
    return station;
}

// a floor at a zoom level, as the map item builds it
struct Frame {
    // Has to stay the first member: the two references below are initialised from it in the order
    // of declaration. They also tie the frame to its place in memory, which is why buildFrame()
    // makes it on the heap and hands out a pointer.
    RenderPipeline pipeline;
    const SceneGraph &sg = pipeline.sceneGraph();
    const View &view = *pipeline.view();
};

// Sets up a pipeline of its own for each call, so changes a test makes to the scene's items don't
// reach other tests. Returns null if the style sheet fails to load. @p level counts ten to a
// floor, so -10 is floor -1, and @p centre is longitude, latitude.
std::unique_ptr<Frame> buildFrame(const Station &station, StyleSheet style, int level, double zoom, QPointF centre)
{
    auto frame = std::make_unique<Frame>();
    auto &pipeline = frame->pipeline;
    pipeline.setViewSize(FrameSize);
    pipeline.setMapData(station.data);
    if (!pipeline.loadStyleSheet(QStringLiteral(":/org.pellan.vantrel/assets/css/%1.mapcss").arg(QLatin1String(StyleSheets[style])))) {
        qWarning() << pipeline.errorMessage();
        return {};
    }
    pipeline.setFloorLevel(level);
    pipeline.setZoomLevel(zoom);
    pipeline.setCenter(centre);
    // Fills the scene now, as the tests look at its items before or between paintings.
    pipeline.updateScene();
    return frame;
}

// Paints the frame's scene with the given back end into a new image. The back end and thread count
// stay set on the frame's renderer until the next call, which sets both again. Zero threads is the
// count a renderer starts with when the environment names none.
QImage paint(Frame &frame, PainterRenderer::Backend backend, int threads = 0)
{
    QImage img(FrameSize, QImage::Format_ARGB32_Premultiplied);
    // Both back ends start from the same glaring colour, so a spot that just one of them leaves
    // unpainted stands out against the map's own colours.
    img.fill(Qt::magenta);
    QPainter p(&img);
    frame.pipeline.renderer().setBackend(backend);
    frame.pipeline.renderer().setThreadCount(threads);
    frame.pipeline.render(&p);
    // The painter has to let go of the image before it is returned.
    p.end();
    return img;
}

// for a human to look at: both frames and where they differ
void saveFrames(const QImage &reference, const QImage &raster)
{
    // Relative to the working directory of the test run; the message at the end gives the absolute
    // path.
    QDir().mkpath(QStringLiteral("failed-renders"));
    // The name comes from the running test and row, as in
    // "testBackendsAgree-Zurich_floor_0,_zoom_19", so failures of different rows don't overwrite
    // one another.
    const auto base = QStringLiteral("failed-renders/%1-%2")
                          .arg(QString::fromLatin1(QTest::currentTestFunction()), QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_'));
    reference.save(base + QLatin1String("-qpainter.png"));
    raster.save(base + QLatin1String("-raster.png"));
    QImage diff(reference.size(), QImage::Format_RGB32);
    for (int y = 0; y < diff.height(); ++y) {
        for (int x = 0; x < diff.width(); ++x) {
            const auto a = reference.pixel(x, y);
            const auto b = raster.pixel(x, y);
            const auto d = channelDifference(a, b);
            // Black where the frames agree, dark red by the amount within the tolerance, full red
            // beyond it: 64 stays 64, 65 becomes 255. Labels are not masked here, so their
            // harmless differences show as well.
            diff.setPixel(x, y, qRgb(d > PixelTolerance ? 255 : d, 0, 0));
        }
    }
    diff.save(base + QLatin1String("-difference.png"));
    qWarning() << "saved" << QDir::current().absoluteFilePath(base) << "-*.png";
}
}

// Loads the stations once, then compares back ends on frames built from them. testBackendsAgree()
// shows that real frames stay within the tolerance, and testToleranceCatchesFaults() that the same
// tolerance is not too lax to notice a change.
class RendererBackendsTest : public QObject
{
    Q_OBJECT
private:
    // In the order initTestCase() loads them, which the "station" column of the rows refers to: 0
    // Zurich, 1 Berlin, 2 the sample.
    std::vector<std::unique_ptr<Station>> m_stations;

private Q_SLOTS:
    void initTestCase()
    {
        for (const auto &fileName : {QStringLiteral(SHARED_DATA_DIR "/zuerich-hb.o5m"), QStringLiteral(SHARED_DATA_DIR "/berlin-hbf-indoor.o5m"),
                                     QStringLiteral(PROJECT_SOURCE_DIR "/data/sample-station.opl")}) {
            auto station = loadStation(fileName);
            // A failure here makes Qt Test skip the test functions, so they can index m_stations
            // without checking its size.
            QVERIFY2(station, qPrintable(fileName));
            m_stations.push_back(std::move(station));
        }
    }

    // tools and applications choose through the environment what their renderers start with
    void testEnvironment_data()
    {
        QTest::addColumn<QByteArray>("renderer");
        QTest::addColumn<QByteArray>("threads");
        QTest::addColumn<PainterRenderer::Backend>("backend");
        QTest::addColumn<int>("threadCount");
        QTest::addColumn<bool>("warns");
        // An empty value counts as no choice: the raster back end and a thread count of 0, without
        // a warning.
        QTest::newRow("unset") << QByteArray() << QByteArray() << PainterRenderer::Backend::Raster << 0 << false;
        QTest::newRow("qpainter") << QByteArrayLiteral("qpainter") << QByteArray() << PainterRenderer::Backend::QPainter << 0 << false;
        QTest::newRow("raster on one thread") << QByteArrayLiteral("raster") << QByteArrayLiteral("1") << PainterRenderer::Backend::Raster << 1
                                              << false;
        // Values that can't be used lead to the same defaults as no value, but with a warning.
        QTest::newRow("unknown back end") << QByteArrayLiteral("opengl") << QByteArray() << PainterRenderer::Backend::Raster << 0 << true;
        QTest::newRow("negative threads") << QByteArray() << QByteArrayLiteral("-2") << PainterRenderer::Backend::Raster << 0 << true;
        QTest::newRow("threads not a number") << QByteArray() << QByteArrayLiteral("many") << PainterRenderer::Backend::Raster << 0 << true;
    }
    void testEnvironment()
    {
        QFETCH(QByteArray, renderer);
        QFETCH(QByteArray, threads);
        QFETCH(PainterRenderer::Backend, backend);
        QFETCH(int, threadCount);
        QFETCH(bool, warns);
        // Set before the renderer is made, since its constructor is what reads them.
        qputenv("VANTREL_RENDERER", renderer);
        qputenv("VANTREL_RENDER_THREADS", threads);
        if (warns) {
            // This also checks that the warning comes: Qt Test fails a test whose announced
            // message was not seen.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^(Unknown renderer back end|Invalid renderer thread count)")));
        }
        PainterRenderer r;
        // Removed before the first comparison, because a failing QCOMPARE returns from the
        // function and would leave the variables set for the tests that follow.
        qunsetenv("VANTREL_RENDERER");
        qunsetenv("VANTREL_RENDER_THREADS");
        QCOMPARE(r.backend(), backend);
        QCOMPARE(r.threadCount(), threadCount);
    }

    void testBackendsAgree_data()
    {
        // An index into m_stations.
        QTest::addColumn<int>("station");
        QTest::addColumn<int>("style");
        // Ten to a floor: -10 is floor -1 and -20 is floor -2.
        QTest::addColumn<int>("level");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QPointF>("centre"); // longitude, latitude
        const QPointF zurich(8.5403, 47.3779);
        const QPointF berlin(13.3695, 52.5251);
        const QPointF sample(10.48325, 50.64205);
        QTest::newRow("Zurich floor 0, zoom 19") << 0 << int(Light) << 0 << 19.0 << zurich;
        // Zoom levels between whole numbers are among the rows, so that scaling by a fraction is
        // compared too.
        QTest::newRow("Zurich floor -1, zoom 20.5") << 0 << int(Light) << -10 << 20.5 << zurich;
        QTest::newRow("Zurich floor -2, zoom 17.3") << 0 << int(Light) << -20 << 17.3 << zurich;
        QTest::newRow("Zurich floor 0, zoom 18, dark") << 0 << int(Dark) << 0 << 18.0 << zurich;
        QTest::newRow("Berlin floor 0, zoom 19") << 1 << int(Light) << 0 << 19.0 << berlin;
        QTest::newRow("Berlin floor -1, zoom 20, dark") << 1 << int(Dark) << -10 << 20.0 << berlin;
        QTest::newRow("sample floor 0, zoom 19.5") << 2 << int(Light) << 0 << 19.5 << sample;
        QTest::newRow("sample floor -1, zoom 20") << 2 << int(Light) << -10 << 20.0 << sample;
    }
    void testBackendsAgree()
    {
        QFETCH(int, station);
        QFETCH(int, style);
        QFETCH(int, level);
        QFETCH(double, zoom);
        QFETCH(QPointF, centre);
        auto frame = buildFrame(*m_stations[static_cast<std::size_t>(station)], StyleSheet(style), level, zoom, centre);
        QVERIFY(frame);
        // Two blank frames would agree perfectly, so a frame has to have something on it before
        // agreement means anything.
        QVERIFY2(frame->sg.items().size() > 10, qPrintable(QString::number(frame->sg.items().size())));
        // Painted before the mask is made, as painting is what settles where the labels go.
        const auto reference = paint(*frame, PainterRenderer::Backend::QPainter);
        const auto labels = labelMask(frame->sg, frame->view);
        // on the caller's thread alone, and in bands on several
        for (const int threads : {1, 4}) {
            const auto raster = paint(*frame, PainterRenderer::Backend::Raster, threads);
            const auto diff = compare(reference, raster, labels);
            if (!diff.withinTolerance()) {
                saveFrames(reference, raster);
            }
            // Leaves the function at the first thread count that fails, so the images just saved
            // belong to the failure reported.
            QVERIFY2(diff.withinTolerance(), describe(diff).prepend(QByteArray::number(threads) + " threads: ").constData());
        }
    }

    // each fault must break the tolerance: something a viewer sees is never within it
    void testToleranceCatchesFaults_data()
    {
        QTest::addColumn<int>("fault");
        // The numbers are tested for below: 0 to 4 alter one item of the scene and repaint it, 5
        // and 6 alter the finished image.
        QTest::newRow("missing room") << 0;
        QTest::newRow("room colour off by 32") << 1;
        QTest::newRow("room shifted by 2 pixels") << 2;
        QTest::newRow("missing line") << 3;
        QTest::newRow("missing label text") << 4;
        QTest::newRow("red and blue swapped") << 5;
        QTest::newRow("frame shifted by 1 pixel") << 6;
    }
    // Makes one visible fault in a raster frame and expects compare() to reject it. For item
    // faults it gathers candidates, applies the fault to them one after another until it can be
    // seen in the expected region, and then compares with the QPainter frame.
    void testToleranceCatchesFaults()
    {
        QFETCH(int, fault);
        auto frame = buildFrame(*m_stations[0], Light, 0, 19.0, QPointF(8.5403, 47.3779));
        QVERIFY(frame);
        const auto reference = paint(*frame, PainterRenderer::Backend::QPainter);
        const auto labels = labelMask(frame->sg, frame->view);
        const auto unfaulted = paint(*frame, PainterRenderer::Backend::Raster);
        // Without this a rejected image would prove nothing, as it might have been rejected
        // without the fault.
        QVERIFY(compare(reference, unfaulted, labels).withinTolerance());

        // items of some size, wholly on the screen, and where their fault would show
        const QRectF screen(QPointF(0.0, 0.0), QSizeF(FrameSize));
        const auto &view = frame->view;
        // The pointers belong to the frame's scene, so its items must stay in place until the last
        // candidate has been tried.
        std::vector<std::pair<SceneGraphItemPayload *, QRect>> candidates;
        const auto around = [](QPointF p) {
            return QRect(p.toPoint() - QPoint(2, 2), QSize(5, 5));
        };
        for (const auto &item : frame->sg.items()) {
            const auto payload = item.payload.get();
            // Solid fills give the colour fault a whole area to change, not just the lines of a
            // pattern.
            if (const auto room = dynamic_cast<PolygonItem *>(payload); room && room->brush.style() == Qt::SolidPattern && fault <= 2) {
                const auto box = view.mapSceneToScreen(room->polygon.boundingRect());
                // The smallest box of 16 pixels leaves space for the regions below and covers a
                // few blocks. The centre is tested against the polygon itself, since in an
                // L-shaped room the middle of the box can lie outside the room.
                if (screen.contains(box) && box.width() >= 16.0 && box.height() >= 16.0
                    && room->polygon.containsPoint(view.mapScreenToScene(box.center()), Qt::OddEvenFill)) {
                    // a shifted room shows where it leaves its place
                    const QRect leftEdge(QPoint(static_cast<int>(box.left()) + 1, static_cast<int>(box.top()) + 4),
                                         QSize(1, static_cast<int>(box.height()) - 8));
                    // For a box whose left side is at 100 the strip is column 101; moved by 2
                    // pixels the room starts at 102 and uncovers it. Four pixels are left off at
                    // the top and bottom, so a box 16 high gives a strip of 8.
                    candidates.emplace_back(payload, fault == 2 ? leftEdge : around(box.center()));
                }
            } else if (const auto line = dynamic_cast<PolylineItem *>(payload);
                       line && line->pen.style() != Qt::NoPen && line->path.size() == 2 && fault == 3) {
                const auto box = view.mapSceneToScreen(line->path.boundingRect());
                if (screen.contains(box) && std::max(box.width(), box.height()) >= 32.0) {
                    // With exactly two points the mean of both lies on the line, which a longer
                    // path would not guarantee.
                    candidates.emplace_back(payload, around(view.mapSceneToScreen((line->path[0] + line->path[1]) / 2.0)));
                }
            } else if (const auto label = dynamic_cast<LabelItem *>(payload);
                       label && label->hasText && !label->textHidden && !label->hasIcon() && fault == 4) {
                // Labels with an icon were ruled out above, so that taking away the text leaves no
                // icon in the region.
                const auto box = label->textOutputRect(&view);
                if (screen.contains(box)) {
                    candidates.emplace_back(payload, box.toRect());
                }
            }
        }
        // The strongest change of a pixel in @p rect, whose right and bottom are inclusive as
        // QRect defines them. The rectangle has to lie inside both images.
        const auto changedIn = [](const QImage &a, const QImage &b, const QRect &rect) {
            int d = 0;
            for (int y = rect.top(); y <= rect.bottom(); ++y) {
                for (int x = rect.left(); x <= rect.right(); ++x) {
                    d = std::max(d, channelDifference(a.pixel(x, y), b.pixel(x, y)));
                }
            }
            return d;
        };

        // applies the fault to one item, or takes it back
        QPolygonF polygon;
        // Together with the polygon above this is the one place the original is kept, so a fault
        // must be undone before the next item is altered.
        QBrush brush;
        const auto apply = [&](SceneGraphItemPayload *payload, bool undo) {
            if (const auto room = dynamic_cast<PolygonItem *>(payload)) {
                if (undo) {
                    room->polygon = polygon;
                    room->brush = brush;
                    return;
                }
                polygon = room->polygon;
                brush = room->brush;
                if (fault == 0) {
                    // The item stays in the scene and merely has nothing to draw, which leaves the
                    // candidates' pointers valid.
                    room->polygon.clear();
                } else if (fault == 1) {
                    const auto c = room->brush.color();
                    // Moves red towards the middle of its range so that it can't overflow: 200
                    // becomes 168, 100 becomes 132. A step of 32 is below PixelTolerance, so it is
                    // the blocks, with their limit of 20, that have to catch it.
                    room->brush.setColor(QColor(c.red() > 127 ? c.red() - 32 : c.red() + 32, c.green(), c.blue(), c.alpha()));
                } else {
                    // The polygon is in scene units, so the two screen pixels are converted at the
                    // current zoom.
                    room->polygon.translate(view.mapScreenDistanceToSceneDistance(2.0), 0.0);
                }
            } else if (const auto line = dynamic_cast<PolylineItem *>(payload)) {
                if (undo) {
                    line->path = polygon;
                    return;
                }
                polygon = line->path;
                line->path.clear();
            } else if (const auto label = dynamic_cast<LabelItem *>(payload)) {
                // False when the fault is applied, true when it is undone; candidates were chosen
                // with a text, so true is what they had.
                label->hasText = undo;
            }
        };
        QImage faulted;
        if (fault == 5) {
            faulted = unfaulted.rgbSwapped();
        } else if (fault == 6) {
            // The image moves one column to the right: its last column drops off, and column 0
            // shows the white filled in here.
            faulted = QImage(FrameSize, QImage::Format_ARGB32_Premultiplied);
            faulted.fill(Qt::white);
            QPainter(&faulted).drawImage(QPoint(1, 0), unfaulted);
        } else {
            // the first candidate whose fault shows where it should
            for (const auto &[payload, region] : candidates) {
                // An item may be covered by others drawn over it, so that its fault changes
                // nothing to be seen. Such a fault is taken back and the next candidate tried.
                apply(payload, false);
                faulted = paint(*frame, PainterRenderer::Backend::Raster);
                // Both images come from the raster back end, so differences between the back ends
                // play no part in this check.
                if (changedIn(unfaulted, faulted, region) > 24) {
                    break;
                }
                apply(payload, true);
                // A null image after the loop tells that no candidate worked.
                faulted = QImage();
            }
            QVERIFY2(!faulted.isNull(), "no item to show the fault on");
        }
        // The mask is the one of the unfaulted frame, so a missing text lies wholly under it and
        // has to be found by the blocks.
        const auto diff = compare(reference, faulted, labels);
        QVERIFY2(!diff.withinTolerance(), describe(diff).constData());
    }
};

// Drawing text needs a GUI application object, which this macro creates before running the tests.
QTEST_MAIN(RendererBackendsTest)

#include "tst_rendererbackends.moc"
