// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include <indoormap/scene/penwidthutil.h>
#include <indoormap/scene/scenegeometry.h>
#include <indoormap/style/mapcssdeclaration.h>

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

using namespace Vantrel;

// Checks how a pen width and its unit are derived from a style declaration, and the geometry
// helpers for polylines, centroids, distances and the innermost point of a polygon. Qt Test runs
// each private slot as a test and calls a slot once per row of the table built by its _data
// partner, whose column names must match the QFETCH variables. The slots share no members; only
// the logging filter set at the start carries over, and the rows that expect a parse failure rely
// on it.
class SceneGeometryTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Rows that expect a failure wait for a debug message, and Qt Test fails a test whose ignored
    // message never arrives, so debug output has to be on before they run.
    void initTestCase() { QLoggingCategory::setFilterRules(QStringLiteral("org.pellan.vantrel.debug=true")); }

    void testWidthFromTag_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<double>("width");
        QTest::addColumn<bool>("fails");
        QTest::newRow("plain") << QByteArray("width") << QByteArray("2") << 2.0 << false;
        QTest::newRow("unknown unit stops") << QByteArray("width") << QByteArray("2.5 m") << 2.5 << false;
        // Together with the next row this pins the largest entry as the result: "1;3" alone would
        // also fit taking the last one, "4 ; 1" alone taking the first.
        QTest::newRow("list") << QByteArray("width") << QByteArray("1;3") << 3.0 << false;
        QTest::newRow("list with spaces") << QByteArray("width") << QByteArray("4 ; 1") << 4.0 << false;
        QTest::newRow("cm") << QByteArray("width") << QByteArray("20 cm") << 0.2 << false;
        QTest::newRow("ft") << QByteArray("width") << QByteArray("10ft") << 3.048 << false;
        // A bare gauge number counts as millimetres: 1435 / 1000 = 1.435 m.
        QTest::newRow("gauge") << QByteArray("gauge") << QByteArray("1435") << 1.435 << false;
        QTest::newRow("gauge list") << QByteArray("gauge") << QByteArray("1000;1435") << 1.435 << false;
        // not the whole value consumed: not taken as millimetres
        QTest::newRow("gauge trailing text") << QByteArray("gauge") << QByteArray("1435 mm") << 1435.0 << false;
        QTest::newRow("no number") << QByteArray("width") << QByteArray("wide") << 0.0 << true;
        // A default QByteArray is null, so the test adds no tag at all and this row covers a
        // missing key.
        QTest::newRow("empty") << QByteArray("width") << QByteArray() << 0.0 << true;
        QTest::newRow("negative") << QByteArray("width") << QByteArray("-3") << 0.0 << true;
        // Floating point parsers may accept "nan", and 1e999 exceeds the range of a double;
        // neither may come out as a width.
        QTest::newRow("nan") << QByteArray("width") << QByteArray("nan") << 0.0 << true;
        QTest::newRow("infinite") << QByteArray("width") << QByteArray("1e999") << 0.0 << true;
    }
    void testWidthFromTag()
    {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, value);
        QFETCH(double, width);
        QFETCH(bool, fails);

        OSM::DataSet dataSet;
        OSM::Way way;
        way.id = 42;
        if (!value.isNull()) {
            way.tags.push_back(OSM::Tag{dataSet.makeTagKey(key.constData()), value});
        }
        MapCSSDeclaration decl(MapCSSDeclaration::PropertyDeclaration);
        decl.setPropertyName("width", 5);
        // The value is an identifier rather than a number, which makes the width come from the tag
        // of that name on the element.
        decl.setIdentifierValue(key.constData(), key.size());

        if (fails) {
            // Has to be registered before the call that logs. The pattern also requires the way's
            // id 42, so the message must name the offending element.
            QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Failed to parse width from tag value: .*way/42")));
        }
        // Starts as the unit that is not expected, so the later check for Meter passes only if the
        // call wrote it.
        Unit unit = Unit::Pixel;
        QCOMPARE(PenWidthUtil::penWidth(OSM::Element(&way), &decl, unit), width);
        if (!fails) {
            QCOMPARE(unit, Unit::Meter);
        }
    }

    void testWidthFromDeclaration_data()
    {
        QTest::addColumn<QByteArray>("unit");
        QTest::addColumn<double>("width");
        QTest::addColumn<Unit>("expectedUnit");
        QTest::newRow("unitless") << QByteArray() << 3.0 << Unit::Pixel;
        QTest::newRow("m") << QByteArray("m") << 1.5 << Unit::Meter;
        // The number stays 2.0 while the unit becomes Pixel: points are not scaled.
        QTest::newRow("pt") << QByteArray("pt") << 2.0 << Unit::Pixel;
        QTest::newRow("px") << QByteArray("px") << 4.0 << Unit::Pixel;
    }
    void testWidthFromDeclaration()
    {
        QFETCH(QByteArray, unit);
        QFETCH(double, width);
        QFETCH(Unit, expectedUnit);
        MapCSSDeclaration decl(MapCSSDeclaration::PropertyDeclaration);
        decl.setPropertyName("width", 5);
        decl.setDoubleValue(width);
        if (!unit.isEmpty()) {
            decl.setUnit(unit.constData(), unit.size());
        }
        // Starts with the opposite of the expected unit, so an output left untouched fails the
        // comparison below.
        Unit result = expectedUnit == Unit::Pixel ? Unit::Meter : Unit::Pixel;
        QCOMPARE(PenWidthUtil::penWidth(OSM::Element(), &decl, result), width);
        QCOMPARE(result, expectedUnit);
    }

    void testPolyline()
    {
        // Segment lengths are 3 + 4 + 3 = 10. Half of that, 5, uses up the first segment and 2 of
        // the second, which gives the midpoint (3, 2).
        const QPolygonF line({QPointF(0, 0), QPointF(3, 0), QPointF(3, 4), QPointF(3, 7)});
        QCOMPARE(SceneGeometry::polylineLength(line), 10.0);
        QCOMPARE(SceneGeometry::polylineMidPoint(line), QPointF(3, 2));
        QCOMPARE(SceneGeometry::polylineLength(QPolygonF({QPointF(1, 1)})), 0.0);
        // Without any length there is no midpoint to find, and the result is the origin, not the
        // repeated point (1, 1).
        QCOMPARE(SceneGeometry::polylineMidPoint(QPolygonF({QPointF(1, 1), QPointF(1, 1)})), QPointF(0, 0));
        QCOMPARE(SceneGeometry::polylineMidPoint(QPolygonF()), QPointF(0, 0));
        QCOMPARE(SceneGeometry::polylineMidPointAngle(QPolygonF({QPointF(2, 2)})), 0.0);
    }

    void testMidPointAngle_data()
    {
        QTest::addColumn<QPolygonF>("line");
        QTest::addColumn<double>("angle");
        // scene y grows downward, painter rotation is clockwise
        QTest::newRow("left to right") << QPolygonF({QPointF(0, 0), QPointF(10, 0)}) << 0.0;
        // Same angle as the opposite direction, not 180, so the order of the points does not turn
        // the result upside down.
        QTest::newRow("right to left") << QPolygonF({QPointF(10, 0), QPointF(0, 0)}) << 0.0;
        QTest::newRow("rising") << QPolygonF({QPointF(0, 10), QPointF(10, 0)}) << -45.0;
        QTest::newRow("rising backwards") << QPolygonF({QPointF(10, 0), QPointF(0, 10)}) << -45.0;
        QTest::newRow("falling") << QPolygonF({QPointF(0, 0), QPointF(10, 10)}) << 45.0;
        QTest::newRow("down") << QPolygonF({QPointF(0, 0), QPointF(0, 10)}) << 90.0;
        // Half of the length 1 + 10 + 1 is 6, which falls in the vertical segment. The direction
        // from first to last point would be about 79 degrees instead.
        QTest::newRow("middle segment") << QPolygonF({QPointF(0, 0), QPointF(1, 0), QPointF(1, 10), QPointF(2, 10)}) << 90.0;
    }
    void testMidPointAngle()
    {
        QFETCH(QPolygonF, line);
        QFETCH(double, angle);
        // as a rotation: 315 and -45 degrees are the same
        const auto a = SceneGeometry::polylineMidPointAngle(line);
        // The remainder folds full turns only: 315 - (-45) = 360 becomes 0, while an angle that is
        // off by 180 still fails.
        QCOMPARE_LE(std::abs(std::remainder(a - angle, 360.0)), 1e-9);
    }

    // Shapes without area yield the origin. The L splits into a 2x1 box centred at (1, 0.5) and a
    // 1x1 box centred at (0.5, 1.5), so each coordinate is 2.5 / 3 = 5/6. Rings are given both
    // with and without a repeated first point.
    void testCentroid_data()
    {
        QTest::addColumn<QPolygonF>("polygon");
        QTest::addColumn<QPointF>("centroid");
        QTest::newRow("two points") << QPolygonF({QPointF(0, 0), QPointF(1, 1)}) << QPointF();
        QTest::newRow("collinear") << QPolygonF({QPointF(0, 0), QPointF(1, 1), QPointF(2, 2)}) << QPointF();
        QTest::newRow("one point three times") << QPolygonF({QPointF(5, 5), QPointF(5, 5), QPointF(5, 5)}) << QPointF();
        QTest::newRow("square") << QPolygonF({QPointF(0, 0), QPointF(2, 0), QPointF(2, 2), QPointF(0, 2), QPointF(0, 0)}) << QPointF(1, 1);
        // an L: its area centroid is not the box centre
        QTest::newRow("L shape") << QPolygonF({QPointF(0, 0), QPointF(2, 0), QPointF(2, 1), QPointF(1, 1), QPointF(1, 2), QPointF(0, 2)})
                                 << QPointF(5.0 / 6.0, 5.0 / 6.0);
        // scene-space sizes of a building: 1e-4 units
        QTest::newRow("tiny") << QPolygonF({QPointF(134.0, 89.0), QPointF(134.0001, 89.0), QPointF(134.0001, 89.0001), QPointF(134.0, 89.0001)})
                              << QPointF(134.00005, 89.00005);
    }
    void testCentroid()
    {
        QFETCH(QPolygonF, polygon);
        QFETCH(QPointF, centroid);
        const auto c = SceneGeometry::polygonCentroid(polygon);
        // The tolerance never drops below 1e-5, a tenth of the tiny square's side. That row is
        // sensitive to cancellation: products near 134 * 89 are rounded in steps of about 2e-12,
        // while the area is only 1e-8.
        const auto size = std::max(1.0, std::max(polygon.boundingRect().width(), polygon.boundingRect().height()));
        QVERIFY2(QLineF(c, centroid).length() < size * 1e-5, qPrintable(QStringLiteral("%1 %2").arg(c.x(), 0, 'f', 8).arg(c.y(), 0, 'f', 8)));
    }

    void testDistanceToLine_data()
    {
        QTest::addColumn<QLineF>("line");
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<double>("distance");
        QTest::newRow("perpendicular") << QLineF(0, 0, 10, 0) << QPointF(5, 3) << 3.0;
        // The offset from the end point is (3, 4), hence 5. Measuring to the infinite line would
        // give 4.
        QTest::newRow("beyond end") << QLineF(0, 0, 10, 0) << QPointF(13, 4) << 5.0;
        QTest::newRow("before start") << QLineF(0, 0, 10, 0) << QPointF(-3, -4) << 5.0;
        QTest::newRow("on line") << QLineF(0, 0, 10, 10) << QPointF(5, 5) << 0.0;
        QTest::newRow("zero length") << QLineF(1, 1, 1, 1) << QPointF(4, 5) << 5.0;
    }
    void testDistanceToLine()
    {
        QFETCH(QLineF, line);
        QFETCH(QPointF, point);
        QFETCH(double, distance);
        // An absolute tolerance, because a relative comparison against the expected 0.0 would
        // accept nothing but exact zero.
        QCOMPARE_LE(std::abs(SceneGeometry::distanceToLine(line, point) - distance), 1e-12);
    }

    void testPoleOfInaccessibility()
    {
        PoleOfInaccessibilityFinder finder;

        // a U shape: centroid and box centre lie in the gap, the pole inside the thick base
        const QPolygonF u({QPointF(0, 0), QPointF(0.001, 0), QPointF(0.001, 0.004), QPointF(0.0009, 0.004), QPointF(0.0009, 0.0006),
                           QPointF(0.0001, 0.0006), QPointF(0.0001, 0.004), QPointF(0, 0.004), QPointF(0, 0)});
        const auto c = SceneGeometry::polygonCentroid(u);
        // Guards the premise: the centroid is near (0.0005, 0.00136), above the base that ends at
        // 0.0006.
        QVERIFY(!u.containsPoint(c, Qt::OddEvenFill));
        const auto pole = finder.find(u);
        QVERIFY(u.containsPoint(pole, Qt::OddEvenFill));
        // Only y is checked, since points along the middle of the base from x = 0.0003 to 0.0007
        // are all equally far from the outline.
        QCOMPARE_LE(std::abs(pole.y() - 0.0003), 0.00004);

        // the finder's storage is reused: same answer again
        QCOMPARE(finder.find(u), pole);

        // square: its centre
        const QPolygonF square({QPointF(1, 1), QPointF(1.01, 1), QPointF(1.01, 1.01), QPointF(1, 1.01)});
        QCOMPARE_LE(QLineF(finder.find(square), QPointF(1.005, 1.005)).length(), 2e-5);

        // zero width or height: the box centre
        QCOMPARE(finder.find(QPolygonF({QPointF(0, 0), QPointF(2, 0), QPointF(4, 0)})), QPointF(2, 0));
        // The box spans y from 1 to 5, so its centre is 3; averaging the points would give 2.67.
        QCOMPARE(finder.find(QPolygonF({QPointF(3, 1), QPointF(3, 5), QPointF(3, 2)})), QPointF(3, 3));
        QCOMPARE(finder.find(QPolygonF()), QPointF());

        // self-intersecting bow tie and an extreme sliver still give an answer
        const auto bowTie = finder.find(QPolygonF({QPointF(0, 0), QPointF(0.01, 0.01), QPointF(0.01, 0), QPointF(0, 0.01)}));
        QVERIFY(QRectF(0, 0, 0.01, 0.01).contains(bowTie));
        // The box is 25 million times wider than high, so a search tiling it with cells of the
        // short side's size would hardly finish.
        const auto sliver = finder.find(QPolygonF({QPointF(0, 0), QPointF(0.05, 1e-9), QPointF(0, 2e-9)}));
        QVERIFY(QRectF(0, 0, 0.05, 1e-8).contains(sliver));
    }

    void testPoleOfInaccessibilityOfRings()
    {
        PoleOfInaccessibilityFinder finder;
        // Repeats the first corner at the end, which the edge loop below needs to cover the
        // closing edge.
        const auto square = [](double x, double y, double size) {
            return QPolygonF({QPointF(x, y), QPointF(x + size, y), QPointF(x + size, y + size), QPointF(x, y + size), QPointF(x, y)});
        };
        // Even-odd rule across all rings: a point in the courtyard lies in two rings and counts as
        // outside.
        const auto filled = [](const std::vector<QPolygonF> &rings, QPointF p) {
            return std::count_if(rings.begin(), rings.end(),
                                 [p](const QPolygonF &ring) {
                                     return ring.containsPoint(p, Qt::OddEvenFill);
                                 })
                % 2
                == 1;
        };

        // a courtyard in the middle: the pole lies in the frame around it, in one of its corners,
        // where the inner corner is farther away than half the frame's width
        const std::vector<QPolygonF> frame{square(0, 0, 0.01), square(0.002, 0.002, 0.006)};
        const auto framePole = finder.find(frame);
        QVERIFY(filled(frame, framePole));
        double toOutline = std::numeric_limits<double>::max();
        for (const auto &ring : frame) {
            for (qsizetype i = 1; i < ring.size(); ++i) {
                toOutline = std::min(toOutline, SceneGeometry::distanceToLine(QLineF(ring[i - 1], ring[i]), framePole));
            }
        }
        // On a corner's diagonal, a point d from both outer edges is sqrt2 * (0.002 - d) from the
        // inner corner. Setting both equal gives d = 0.00117, more than the 0.001 at mid-frame.
        // Four corners tie, so the distance is compared, not the position.
        const auto best = 0.002 * std::numbers::sqrt2 / (1.0 + std::numbers::sqrt2);
        QCOMPARE_LE(std::abs(toOutline - best), 2e-5);

        // two outer rings: the larger one takes the label
        const std::vector<QPolygonF> twoRooms{square(0, 0, 0.002), square(0.005, 0, 0.004)};
        const auto roomsPole = finder.find(twoRooms);
        QCOMPARE_LE(QLineF(roomsPole, QPointF(0.007, 0.002)).length(), 2e-5);

        // Spelling out the span type selects the overload for rings; an empty list gives the
        // origin.
        QCOMPARE(finder.find(std::span<const QPolygonF>()), QPointF());
    }
};

// Runs with a QCoreApplication only, so no display is needed.
QTEST_GUILESS_MAIN(SceneGeometryTest)
#include "tst_scenegeometry.moc"
