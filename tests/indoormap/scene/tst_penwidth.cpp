// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "decimalcommalocale.h"

#include <indoormap/loader/mapdata.h>
#include <indoormap/scene/penwidthutil.h>
#include <indoormap/scene/renderpipeline.h>
#include <indoormap/scene/view.h>
#include <indoormap/style/mapcssdeclaration.h>
#include <indoormap/style/mapcssparser.h>
#include <indoormap/style/mapcssrule.h>
#include <indoormap/style/mapcssstyle.h>

#include <osm/datatypes.h>
#include <osm/element.h>

#include <QDir>
#include <QPainter>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace Vantrel;
using TestSupport::DecimalCommaLocale;

namespace {
// The corridor is laid out symmetrically around this point and the view is centred on it, so the
// stroke crosses the middle row that strokeWidth() measures.
constexpr double Lat = 47.378;
constexpr double Lon = 8.54;

// Returns an empty name if the file can't be opened or is written short. The directory object must
// outlive the use of the name, as it deletes the file with itself.
QString writeSheet(const QTemporaryDir &dir, const QByteArray &css)
{
    const auto fileName = dir.filePath(QStringLiteral("width.mapcss"));
    QFile f(fileName);
    if (!f.open(QFile::WriteOnly) || f.write(css) != css.size()) {
        return {};
    }
    return fileName;
}

// a north-south corridor of the given width tag on floor 0, and a room that makes floor 0 a floor of its own
MapData corridorMap(const QByteArray &width)
{
    OSM::DataSet dataSet;
    const auto addNode = [&dataSet](OSM::Id id, double lat, double lon) {
        OSM::Node n;
        n.id = id;
        n.coordinate = OSM::Coordinate(lat, lon);
        dataSet.addNode(std::move(n));
    };
    const auto addWay = [&dataSet](OSM::Id id, std::vector<OSM::Id> &&nodes, const std::vector<std::pair<const char *, QByteArray>> &tags) {
        OSM::Way w;
        w.id = id;
        w.nodes = std::move(nodes);
        for (const auto &[k, v] : tags) {
            OSM::setTagValue(w.tags, dataSet.makeTagKey(k), QByteArray(v));
        }
        dataSet.addWay(std::move(w));
    };
    // About 67 m from south to north. At zoom 19 a pixel is about 0.2 m, so the 200 pixel image
    // shows some 40 m and both ends of the corridor lie outside it.
    addNode(1, Lat - 0.0003, Lon);
    addNode(2, Lat + 0.0003, Lon);
    addWay(10, {1, 2}, {{"highway", "corridor"}, {"level", "0"}, {"width", width}});
    // The room starts some 55 m north of the centre, beyond the 20 m the image shows in that
    // direction, so it can't add dark pixels to the measured row.
    addNode(3, Lat + 0.0005, Lon + 0.0005);
    addNode(4, Lat + 0.0005, Lon + 0.0006);
    addNode(5, Lat + 0.0006, Lon + 0.0006);
    addWay(11, {3, 4, 5, 3}, {{"indoor", "room"}, {"level", "0"}});
    // markers that widen the map to about 3 km, so that the view can zoom in to 19
    for (const auto &[id, sign] : {std::pair{6, -1.0}, std::pair{7, 1.0}}) {
        OSM::Node n;
        n.id = id;
        n.coordinate = OSM::Coordinate(Lat + sign * 0.015, Lon + sign * 0.02);
        OSM::setTagValue(n.tags, dataSet.makeTagKey("survey_point"), QByteArray("yes"));
        dataSet.addNode(std::move(n));
    }
    MapData data;
    data.setDataSet(std::move(dataSet));
    return data;
}

// A rendered image together with the scale of the view that drew it, so that a width in metres can
// be turned into the pixels to expect.
struct Frame {
    QImage image;
    double metersToPixels = 0.0;
};

// the corridor drawn at zoom 19 on a white canvas, as the map item draws it
std::optional<Frame> renderCorridor(const QByteArray &width)
{
    const QTemporaryDir dir;
    RenderPipeline pipeline;
    pipeline.setViewSize(QSize(200, 200));
    pipeline.setMapData(corridorMap(width));
    // In "width: width" the second word names the tag to read. Black on white is what
    // strokeWidth() relies on to turn grey values into coverage.
    if (!pipeline.loadStyleSheet(writeSheet(dir, "canvas { fill-color: #ffffff; }\nway[highway] { color: #000000; width: width; }\n"))) {
        qWarning() << pipeline.errorMessage();
        return {};
    }
    pipeline.setFloorLevel(0);
    pipeline.setZoomLevel(19.0);
    pipeline.setCenter(QPointF(Lon, Lat));
    pipeline.updateScene();

    Frame frame{QImage(200, 200, QImage::Format_ARGB32_Premultiplied), pipeline.view()->mapMetersToScreen(1.0)};
    // A new QImage has undefined contents, so it is filled before anything is painted.
    frame.image.fill(Qt::white);
    QPainter painter(&frame.image);
    pipeline.render(&painter);
    return frame;
}

// dark pixels across the middle row, half-covered edge pixels counting half
double strokeWidth(const QImage &image)
{
    double coverage = 0.0;
    const int y = image.height() / 2;
    for (int x = 0; x < image.width(); ++x) {
        // Black adds 1, white 0 and an antialiased edge its share: 12 black pixels and one of grey
        // 163 give 12 + 92 / 255, about 12.36.
        coverage += (255 - qGray(image.pixel(x, y))) / 255.0;
    }
    return coverage;
}

// the widths PenWidthUtil reads from the tag named by a style declaration "width: KEY"
double tagWidth(const char *key, const QByteArray &value, Unit &unit)
{
    const QTemporaryDir dir;
    MapCSSParser parser;
    const auto style = parser.parse(writeSheet(dir, "way { width: " + QByteArray(key) + "; }"));
    if (parser.hasError() || style.rules().empty()) {
        // A negative width matches no expected value in the test rows, so a sheet that fails to
        // parse fails the test too.
        return -1.0;
    }
    OSM::DataSet dataSet;
    OSM::Way way;
    way.id = 1;
    OSM::setTagValue(way.tags, dataSet.makeTagKey(key), QByteArray(value));
    // The sheet holds a single rule with a single declaration, hence the two zero indexes.
    return PenWidthUtil::penWidth(OSM::Element(&way), style.rules()[0]->declarations()[0].get(), unit);
}
}

// Checks the locale independence of tag widths twice: on the number read from the tag, and on the
// stroke that comes out of the whole render pipeline.
class PenWidthTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // strtod under a decimal-comma locale stopped at the "." of "2.5" and read 2
    void testTagWidthsIgnoreLocale_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<double>("meters");
        // The text is wrapped in QByteArray because the streamed types must match the column types
        // exactly.
        const auto row = [](const char *name, const char *key, const char *value, double meters) {
            QTest::newRow(name) << QByteArray(key) << QByteArray(value) << meters;
        };
        row("fraction", "width", "2.5", 2.5);
        row("fraction and unknown unit", "width", "2.5 m", 2.5);
        row("leading fraction", "width", ".5", 0.5);
        row("leading blank and sign", "width", " +2.5", 2.5);
        // The expected 1.5 is both the larger and the last entry, so this row does not tell which
        // of the two rules applies.
        row("list of fractions", "width", "0.75;1.5", 1.5);
        row("centimetres", "width", "20.5 cm", 0.205);
        // 6.5 * 0.3048 = 1.9812.
        row("feet", "width", "6.5ft", 1.9812);
        row("exponent", "width", "2.5e0", 2.5);
        row("gauge in millimetres", "gauge", "1435", 1.435);
        row("gauge with a fraction", "gauge", "1435.5", 1.4355);
        // The comma ends the number, also under a locale that uses it as the decimal sign.
        row("decimal comma is no fraction", "width", "2,5", 2.0);
        row("sign twice", "width", "+-2", 0.0);
        row("out of range", "width", "1e999", 0.0);
        row("not a number", "width", "nan", 0.0);
    }

    void testTagWidthsIgnoreLocale()
    {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, value);
        QFETCH(double, meters);
        Unit unit = Unit::Pixel;
        // Runs before the locale changes, so this part is checked even where the test is then
        // skipped. QCOMPARE on doubles allows for rounding in the unit conversion.
        QCOMPARE(tagWidth(key.constData(), value, unit), meters);

        const DecimalCommaLocale locale;
        if (!locale.isActive()) {
            QSKIP(DecimalCommaLocale::MissingMessage);
        }
        QCOMPARE(tagWidth(key.constData(), value, unit), meters);
    }

    // width=2.5 drew 13 px wide in the C locale and 10 px under de_DE.UTF-8
    void testCorridorWidthIgnoresLocale()
    {
        const auto cFrame = renderCorridor("2.5");
        QVERIFY(cFrame);
        const double expected = 2.5 * cFrame->metersToPixels;
        // At about 4.95 pixels per metre, 2.5 m is some 12.4 pixels. A width cut to 2 m would give
        // 9.9, well outside the tolerance of one pixel.
        QVERIFY2(std::abs(strokeWidth(cFrame->image) - expected) < 1.0, qPrintable(QString::number(strokeWidth(cFrame->image))));

        const DecimalCommaLocale locale;
        if (!locale.isActive()) {
            QSKIP(DecimalCommaLocale::MissingMessage);
        }
        // A new pipeline is built under the new locale, so both the style sheet and the tag are
        // read again.
        const auto commaFrame = renderCorridor("2.5");
        QVERIFY(commaFrame);
        // Declared once both frames are known to exist, as it dereferences both. A guard is needed
        // because a failing QCOMPARE returns from the function at once.
        const auto keepImages = qScopeGuard([&] {
            if (QTest::currentTestFailed()) {
                cFrame->image.save(QDir::current().absoluteFilePath(QStringLiteral("penwidth-c-locale.png")));
                commaFrame->image.save(QDir::current().absoluteFilePath(QStringLiteral("penwidth-comma-locale.png")));
            }
        });
        // With equal scales established first, a difference in the strokes below can't come from
        // the zoom.
        QCOMPARE(commaFrame->metersToPixels, cFrame->metersToPixels);
        QCOMPARE(strokeWidth(commaFrame->image), strokeWidth(cFrame->image));
    }
};

QTEST_MAIN(PenWidthTest)
#include "tst_penwidth.moc"
