// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "tst_painterrenderer_fixture.h"

#include <indoormap/scene/hitdetector.h>

#include <QGuiApplication>
#include <QTest>

using namespace Vantrel;
using namespace Fixture;

namespace {
// Probes HitDetector with screen points on small hand-built scenes and compares the payload it
// returns with the pointers handed back when the items were added. Areas and lines are given in
// screen coordinates of a view, so a probe point can be read off the numbers. The choice among
// overlapping items depends on drawing order, size and fill alpha. For labels it also depends on
// the hidden flags, which the renderer's collision pass sets, so a scene with labels is rendered
// before it is probed.
const QColor Opaque(200, 0, 0);
const QColor Translucent(0, 0, 200, 80);
}

class HitDetectorTest : public QObject
{
    Q_OBJECT
private:
    HitDetector m_detector;

    const SceneGraphItemPayload *hitAt(const SceneGraph &sg, const View &view, QPointF p) const
    {
        const auto item = m_detector.itemAt(p, sg, &view);
        return item ? item->payload.get() : nullptr;
    }

private Q_SLOTS:
    void testAreasAndLabels()
    {
        auto view = makeView();
        SceneGraph sg;
        const auto room = add(sg, polygon(*view, screenRect(40, 40, 60, 60), Opaque));
        const auto shop = add(sg, label(*view, QPointF(70, 70), {}, Qt::green));
        // a translucent area over the room, e.g. a highlighted building part
        const auto hall = add(sg, polygon(*view, screenRect(20, 20, 160, 160), Translucent), 0, 1);
        const auto opaqueTop = add(sg, polygon(*view, screenRect(130, 130, 50, 50), Opaque), 0, 2);
        render(sg, *view);

        QCOMPARE(hitAt(sg, *view, QPointF(5, 5)), nullptr);
        QCOMPARE(hitAt(sg, *view, QPointF(30, 30)), hall); // the only hit
        QCOMPARE(hitAt(sg, *view, QPointF(50, 90)), room); // smallest under the translucent hall
        QCOMPARE(hitAt(sg, *view, QPointF(72, 68)), shop); // the icon is smaller still
        QCOMPARE(hitAt(sg, *view, QPointF(150, 150)), opaqueTop);

        // The list comes in drawing order from bottom to top, so the hall, added with 1 as its
        // last argument, is last although it is larger than the others.
        const auto all = m_detector.itemsAt(QPointF(72, 68), sg, view.get());
        QCOMPARE(all.size(), 3u);
        QCOMPARE(all[0]->payload.get(), room);
        QCOMPARE(all[1]->payload.get(), shop);
        QCOMPARE(all[2]->payload.get(), hall);

        QCOMPARE(m_detector.itemFillAlpha(all[0]), 1.0f);
        QVERIFY(std::abs(m_detector.itemFillAlpha(all[2]) - 80.0f / 255.0f) < 0.01f);
        QCOMPARE(m_detector.itemFillAlpha(all[1]), 1.0f);
    }

    void testOpaqueLargerAreaOnTop()
    {
        // an opaque area on top hides what lies below, however small
        auto view = makeView();
        SceneGraph sg;
        add(sg, polygon(*view, screenRect(90, 90, 20, 20), Opaque));
        // Alpha 128 is about 0.5 and already counts as covering, whereas 80 in the test above does
        // not, so the limit lies between the two. The 20 by 20 square below loses although it is
        // smaller.
        const auto top = add(sg, polygon(*view, screenRect(20, 20, 160, 160), QColor(0, 0, 200, 128)), 0, 1);
        QCOMPARE(hitAt(sg, *view, QPointF(100, 100)), top);
    }

    void testLineTolerance_data()
    {
        QTest::addColumn<double>("zoom");
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("unit");
        QTest::addColumn<double>("distance");
        QTest::addColumn<bool>("hit");

        // The pixel rows repeat at three zooms because a width in pixels must not depend on the
        // zoom; the zoom in the tag keeps the tags distinct.
        for (const double zoom : {17.0, 19.5, 21.0}) {
            const auto z = QByteArray::number(zoom);
            QTest::newRow("2 px line, 0.9 px off, z" + z) << zoom << 2.0 << int(Unit::Pixel) << 0.9 << true;
            QTest::newRow("2 px line, 2.5 px off, z" + z) << zoom << 2.0 << int(Unit::Pixel) << 2.5 << false;
        }
        // 1 m is about 14 px at zoom 21 and 1.8 px at zoom 18
        QTest::newRow("1 m line, 6 px off, z21") << 21.0 << 1.0 << int(Unit::Meter) << 6.0 << true;
        // Three zoom levels are a factor of 8, so 14 px shrink to about 1.8 px and the same 6 px
        // offset now misses.
        QTest::newRow("1 m line, 6 px off, z18") << 18.0 << 1.0 << int(Unit::Meter) << 6.0 << false;
    }
    void testLineTolerance()
    {
        QFETCH(double, zoom);
        QFETCH(double, width);
        QFETCH(int, unit);
        QFETCH(double, distance);
        QFETCH(bool, hit);

        auto view = makeView(zoom);
        SceneGraph sg;
        const auto line = add(sg, polyline(*view, QPolygonF({QPointF(20, 100), QPointF(100, 100), QPointF(180, 20)}), Qt::black, width, Unit(unit)));
        QCOMPARE(hitAt(sg, *view, QPointF(60, 100 + distance)) == line, hit);
        QCOMPARE(hitAt(sg, *view, QPointF(60, 100 - distance)) == line, hit);
        QCOMPARE(hitAt(sg, *view, QPointF(10, 100)), nullptr); // beyond the end
    }

    void testLineToleranceInsideBounds()
    {
        // where the bounding box does not cut it short, the full width is the tolerance
        auto view = makeView();
        SceneGraph sg;
        const auto line = add(sg, polyline(*view, QPolygonF({QPointF(20, 180), QPointF(180, 20)}), Qt::black, 2.0));
        // Unit vector at right angles to the line, which runs along (1, -1) through (100, 100), so
        // the factors below are true distances: 1.9 is within the width of 2 and 2.2 is not.
        const auto normal = QPointF(1.0, 1.0) / std::sqrt(2.0);
        QCOMPARE(hitAt(sg, *view, QPointF(100, 100) + 1.9 * normal), line);
        QCOMPARE(hitAt(sg, *view, QPointF(100, 100) - 1.9 * normal), line);
        QCOMPARE(hitAt(sg, *view, QPointF(100, 100) + 2.2 * normal), nullptr);
    }

    void testDegenerateItems()
    {
        auto view = makeView();
        SceneGraph sg;
        add(sg, polyline(*view, QPolygonF({QPointF(100, 100)}), Qt::black, 10.0));
        add(sg, polygon(*view, QPolygonF(), Opaque));
        add(sg, std::make_unique<MultiPolygonItem>());
        auto off = polygon(*view, screenRect(90, 90, 20, 20), Opaque);
        off->brush = Qt::NoBrush; // draws in no phase
        add(sg, std::move(off));
        sg.zSort();
        // The point sits on the one-point line and inside the square without a brush, so the empty
        // result comes from the items and not from a missed probe.
        QVERIFY(m_detector.itemsAt(QPointF(100, 100), sg, view.get()).empty());
    }

    void testHiddenLabels()
    {
        // the collision pass of the last frame decides what a tap on a label hits
        auto view = makeView();
        SceneGraph sg;
        const auto first = static_cast<LabelItem *>(add(sg, label(*view, QPointF(90, 100), QStringLiteral("First"), Qt::red)));
        const auto second = static_cast<LabelItem *>(add(sg, label(*view, QPointF(100, 100), QStringLiteral("S"), Qt::green)));
        const auto textOnly = static_cast<LabelItem *>(add(sg, label(*view, QPointF(100, 40), QStringLiteral("Some text"), Qt::blue)));
        render(sg, *view);
        QVERIFY(first->iconHidden);
        QVERIFY(!second->iconHidden);

        // On the first icon's place but left of the second, so a hidden icon must not answer.
        QCOMPARE(hitAt(sg, *view, QPointF(82, 100)), nullptr);
        QCOMPARE(hitAt(sg, *view, QPointF(105, 100)), second);
        QCOMPARE(hitAt(sg, *view, QPointF(100, 117)), second); // its text

        // The flag is flipped without a new render, so the detector must read it at the time of
        // the probe; the icon at the label's position stays hittable while the text is not.
        textOnly->textHidden = true;
        QCOMPARE(hitAt(sg, *view, QPointF(100, 40)), textOnly);
        QCOMPARE(hitAt(sg, *view, textOnly->textOutputRect(view.get()).center() + QPointF(0, 2)), nullptr);
        textOnly->textHidden = false;
        QCOMPARE(hitAt(sg, *view, textOnly->textOutputRect(view.get()).center() + QPointF(0, 2)), textOnly);
    }
};

QTEST_MAIN(HitDetectorTest)

#include "tst_hitdetector.moc"
