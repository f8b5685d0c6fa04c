// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include <indoormap/scene/scenegraph.h>
#include <indoormap/scene/view.h>

#include <osm/datatypes.h>

#include <QTest>

#include <numbers>

#include <climits>
#include <limits>

using namespace Vantrel;

namespace {
// Checks how a scene graph sorts its items, groups them into layer ranges and carries payloads
// from one build to the next, and how payload types report render phases and bounding boxes. Build
// tests take one path: makeWay() creates an element, makeItem() or fetchItem() supplies a payload,
// addItem() stores both, and the order and ranges are read after zSort(). Reuse of payloads
// happens between beginSwap() and endSwap(). Geometry tests measure against the view from
// makeView(), where 1000 pixels are one scene unit. The counter below is shared by the whole
// program, so a test resets it before relying on it.
int destroyedPayloads = 0;
// Makes the end of a payload's life visible: the scene graph owns payloads through unique
// pointers, so a count in the destructor is how a test sees when one was dropped. It relies on the
// base class having a virtual destructor.
class CountingPolygonItem : public PolygonItem
{
public:
    ~CountingPolygonItem() override { ++destroyedPayloads; }
};
}

class SceneGraphTest : public QObject
{
    Q_OBJECT
private:
    // ways with square bounding boxes of the given edge length (in 1e-7 degree)
    std::vector<std::unique_ptr<OSM::Way>> m_ways;
    // The way's box grows from a fixed south-west corner, so size alone decides which of two ways
    // covers more area. Elements refer to the way by pointer. m_ways holds unique pointers, so
    // growing the vector moves the pointers but not the ways, and earlier elements stay valid as
    // long as the test object lives.
    OSM::Element makeWay(OSM::Id id, uint32_t size)
    {
        auto way = std::make_unique<OSM::Way>();
        way->id = id;
        // The unsigned literals select the raw integer form of a coordinate. Plain doubles would
        // be taken as degrees.
        const OSM::Coordinate min(1'370'000'000u, 1'885'000'000u);
        way->bbox = OSM::BoundingBox(min, OSM::Coordinate(min.latitude + size, min.longitude + size));
        m_ways.push_back(std::move(way));
        return OSM::Element(m_ways.back().get());
    }

    // Level and selector go through the constructor, while the layer is set on the finished item
    // and z sits on the payload. All of them have to be in place before zSort().
    static SceneGraphItem makeItem(OSM::Element e, int level, int layer, int z, LayerSelectorKey selector = {})
    {
        auto payload = std::make_unique<PolygonItem>();
        payload->z = z;
        SceneGraphItem item(e, level, selector, std::move(payload));
        item.layer = layer;
        return item;
    }

    // Reduces the scene to the element ids in their current order, so an expected drawing order
    // can be written as a plain list.
    static QList<OSM::Id> ids(const SceneGraph &sg)
    {
        QList<OSM::Id> result;
        for (const auto &item : sg.items()) {
            result.push_back(item.element.id());
        }
        return result;
    }

    // Maps the scene square from 100 to 101 onto 1000 x 1000 pixels, so one pixel is 0.001 scene
    // units and scene point (100.5, 100.5) lands on pixel (500, 500). The parent object owns the
    // view and deletes it.
    static View *makeView(QObject *parent)
    {
        auto view = new View(parent);
        view->setScreenSize(QSize(1000, 1000));
        view->setSceneBoundingBox(QRectF(100.0, 100.0, 1.0, 1.0));
        return view;
    }

private Q_SLOTS:
    void testZOrder()
    {
        // Level counts first, then layer, then z, then the larger bounding box, and last the order
        // of insertion. Way 1 is added first but is drawn last because of its level 10.
        SceneGraph sg;
        // added in an order unrelated to the drawing order
        sg.addItem(makeItem(makeWay(1, 10), 10, 0, 0));
        sg.addItem(makeItem(makeWay(2, 10), 0, 1, 0));
        sg.addItem(makeItem(makeWay(3, 10), 0, 0, 5));
        sg.addItem(makeItem(makeWay(4, 10), 0, 0, 0)); // small, on top of the large one
        sg.addItem(makeItem(makeWay(5, 1000), 0, 0, 0));
        // The z of -10 does not pull this item down, because layer is compared before z.
        sg.addItem(makeItem(makeWay(6, 10), 0, INT_MAX, -10)); // overlay: after all data of its level
        sg.addItem(makeItem(makeWay(7, 10), 0, 0, 0)); // equal to 4: keeps insertion order
        sg.addItem(makeItem(makeWay(8, 10), 0, -1, 0));
        sg.zSort();
        // Within level 0 and layer 0, way 5 leads through its larger box, 4 and 7 tie and keep
        // their order, and 3 comes last with z 5.
        QCOMPARE(ids(sg), QList<OSM::Id>({8, 5, 4, 7, 3, 2, 6, 1}));

        // Each pair is a half-open index range over the sorted items. {1, 5} covers indexes 1 to
        // 4, which are ways 5, 4, 7 and 3, all with level 0 and layer 0.
        const std::vector<SceneGraph::LayerOffset> ranges{{0, 1}, {1, 5}, {5, 6}, {6, 7}, {7, 8}};
        QCOMPARE(sg.layerOffsets(), ranges);
        QCOMPARE(sg.itemsBegin(sg.layerOffsets()[1])->element.id(), 5);
        QCOMPARE(std::distance(sg.itemsBegin(sg.layerOffsets()[1]), sg.itemsEnd(sg.layerOffsets()[1])), 4);
    }

    void testLayerRanges()
    {
        SceneGraph sg;
        // A scene that was never filled or sorted has no ranges, not a single empty one.
        QCOMPARE(sg.layerOffsets().size(), 0u);
        sg.addItem(makeItem(makeWay(1, 10), 10, 1, 0));
        sg.addItem(makeItem(makeWay(2, 10), 0, 1, 0));
        sg.addItem(makeItem(makeWay(3, 10), 10, 0, 0));
        sg.addItem(makeItem(makeWay(4, 10), 0, 0, 0));
        sg.addItem(makeItem(makeWay(5, 10), 0, 0, 0));
        sg.zSort();
        std::vector<std::pair<int, int>> levelLayers;
        for (const auto &range : sg.layerOffsets()) {
            // A range may not mix levels or layers, so every item is compared with the first one
            // of its range.
            for (auto it = sg.itemsBegin(range); it != sg.itemsEnd(range); ++it) {
                QCOMPARE(it->level, sg.itemsBegin(range)->level);
                QCOMPARE(it->layer, sg.itemsBegin(range)->layer);
            }
            levelLayers.emplace_back(sg.itemsBegin(range)->level, sg.itemsBegin(range)->layer);
        }
        // Five items give four ranges, since ways 4 and 5 share level 0 and layer 0. {0, 1} before
        // {10, 0} shows that level outranks layer.
        const std::vector<std::pair<int, int>> expected{{0, 0}, {0, 1}, {10, 0}, {10, 1}};
        QCOMPARE(levelLayers, expected);
    }

    // A payload is found again by element, level, selector and payload type together. The first
    // build stores six items, three of them for the same element, and the second build asks for
    // them in a different order and with parts of the key changed.
    void testPayloadReuse()
    {
        OSM::StringKeyRegistry<LayerSelectorKey> selectors;
        const auto casing = selectors.makeKey("casing", OSM::StringMemory::Persistent);

        const auto kept = makeWay(1, 10);
        const auto changedKind = makeWay(2, 10);
        const auto otherLevel = makeWay(3, 10);
        const auto gone = makeWay(4, 10);
        const auto fresh = makeWay(5, 10);

        SceneGraph sg;
        sg.beginSwap();
        auto keptPolygon = sg.fetchItem<PolygonItem>(kept, 0, {});
        keptPolygon->polygon = QPolygonF({QPointF(1, 1), QPointF(2, 1), QPointF(2, 2)});
        // The raw address is noted before the unique pointer is moved into the scene. Comparing
        // addresses later proves that the same object came back, not an equal copy.
        const auto *keptPolygonPtr = keptPolygon.get();
        sg.addItem(SceneGraphItem(kept, 0, {}, std::move(keptPolygon)));
        auto keptLabel = sg.fetchItem<LabelItem>(kept, 0, {});
        keptLabel->pos = QPointF(1.5, 1.5);
        const auto *keptLabelPtr = keptLabel.get();
        sg.addItem(SceneGraphItem(kept, 0, {}, std::move(keptLabel)));
        // Same element, level and type as the first polygon; only the selector differs, so this
        // has to be a payload of its own.
        auto keptCasing = sg.fetchItem<PolygonItem>(kept, 0, casing);
        const auto *keptCasingPtr = keptCasing.get();
        sg.addItem(SceneGraphItem(kept, 0, casing, std::move(keptCasing)));
        // Put in directly, without fetchItem(), because a fetch would create a plain PolygonItem
        // that does not count its destruction.
        sg.addItem(SceneGraphItem(changedKind, 0, {}, std::make_unique<CountingPolygonItem>()));
        sg.addItem(SceneGraphItem(otherLevel, 10, {}, sg.fetchItem<PolygonItem>(otherLevel, 10, {})));
        sg.addItem(SceneGraphItem(gone, 0, {}, std::make_unique<CountingPolygonItem>()));
        sg.zSort();
        sg.endSwap();
        // Three items for the kept element plus one each for the changed, the other-level and the
        // removed one.
        QCOMPARE(sg.items().size(), 6u);

        // second build: same elements in another order, one gone, one new, one now a line
        destroyedPayloads = 0;
        sg.beginSwap();
        // From here on the visible item list is empty, while the payloads of the previous build
        // remain available to fetchItem().
        QVERIFY(sg.items().empty());
        QVERIFY(sg.layerOffsets().empty());
        // This element was not in the first build, so the fetch has to fall back to a new, empty
        // payload.
        auto fresh1 = sg.fetchItem<PolygonItem>(fresh, 0, {});
        QVERIFY(fresh1->polygon.isEmpty());
        // The old payload of this element is a polygon. Asking for a line must not return it, so
        // the path is empty.
        auto line = sg.fetchItem<PolylineItem>(changedKind, 0, {});
        QVERIFY(line->path.isEmpty());
        // Fetched in the reverse of the order in which they were added, so the match cannot depend
        // on position.
        auto casing2 = sg.fetchItem<PolygonItem>(kept, 0, casing);
        QCOMPARE(casing2.get(), keptCasingPtr);
        auto label2 = sg.fetchItem<LabelItem>(kept, 0, {});
        QCOMPARE(label2.get(), keptLabelPtr);
        // The contents survive along with the object. A caller that reuses a payload therefore
        // finds the old values and has to overwrite what has changed.
        QCOMPARE(label2->pos, QPointF(1.5, 1.5));
        auto polygon2 = sg.fetchItem<PolygonItem>(kept, 0, {});
        QCOMPARE(polygon2.get(), keptPolygonPtr);
        QCOMPARE(polygon2->polygon.size(), 3);
        // a payload is handed out once only
        auto polygon3 = sg.fetchItem<PolygonItem>(kept, 0, {});
        // The first fetch moved ownership out to polygon2, so the second one can only get a
        // different object.
        QVERIFY(polygon3.get() != keptPolygonPtr);
        // the level is part of the key
        auto otherLevel2 = sg.fetchItem<PolygonItem>(otherLevel, 0, {});
        QVERIFY(otherLevel2);
        // Unclaimed payloads have to stay alive during the fetches, as a later fetch could still
        // ask for them.
        QCOMPARE(destroyedPayloads, 0);
        sg.addItem(SceneGraphItem(kept, 0, {}, std::move(polygon2)));
        sg.addItem(SceneGraphItem(changedKind, 0, {}, std::move(line)));
        sg.zSort();
        sg.endSwap();
        // the line did not take the old polygon, and the removed element's payload is gone too
        QCOMPARE(destroyedPayloads, 2);
        // Only what was passed to addItem() counts. The label and the casing were fetched but not
        // added, so they end with their local pointers.
        QCOMPARE(sg.items().size(), 2u);
    }

    void testElementsGoneBeforeReuse()
    {
        // an overlay source may free its elements before the next build
        SceneGraph sg;
        // The scene is declared before both ways and is therefore destroyed after them, so its
        // cleanup must get by without reading the elements too.
        auto way = std::make_unique<OSM::Way>();
        way->id = 7;
        sg.beginSwap();
        sg.addItem(SceneGraphItem(OSM::Element(way.get()), 0, {}, std::make_unique<PolygonItem>()));
        sg.zSort();
        sg.endSwap();
        const auto *payload = sg.items().front().payload.get();
        // The stored item now refers to a way that no longer exists. The key for reuse has to be
        // recorded while the element is alive, since looking it up through the old pointer would
        // read freed memory.
        way.reset();

        sg.beginSwap();
        auto again = std::make_unique<OSM::Way>();
        again->id = 7;
        // A different way object with the same id 7 has to be enough to find the payload, which
        // shows that the pointer is not the key.
        auto reused = sg.fetchItem<PolygonItem>(OSM::Element(again.get()), 0, {});
        QCOMPARE(reused.get(), payload);
        sg.addItem(SceneGraphItem(OSM::Element(again.get()), 0, {}, std::move(reused)));
        sg.zSort();
        sg.endSwap();
        QCOMPARE(sg.items().size(), 1u);
    }

    // Covers what a caller can count on when fetchItem() has nothing to reuse. Code that fills
    // payloads may leave out properties it has no value for, so these defaults decide what is
    // drawn then.
    void testNewPayloadDefaults()
    {
        SceneGraph sg;
        sg.beginSwap();
        const auto label = sg.fetchItem<LabelItem>(makeWay(1, 1), 0, {});
        QCOMPARE(label->pos, QPointF());
        QVERIFY(!label->color.isValid());
        // A size of (-1, -1) means not computed yet, as opposed to a real size of zero.
        // textOutputSize() fills it on first use.
        QCOMPARE(label->textSize, QSizeF(-1, -1));
        QCOMPARE(label->iconSize, QSizeF(-1, -1));
        QVERIFY(label->icon.isNull());
        QCOMPARE(label->iconOpacity, 1.0);
        QCOMPARE(label->shieldColor, QColor(Qt::transparent));
        QCOMPARE(label->haloColor, QColor(Qt::transparent));
        QVERIFY(!label->hasText && !label->allowIconOverlap && !label->allowTextOverlap && !label->iconHidden && !label->textHidden);
        // With neither text nor icon nor a visible shield there is nothing to paint, so the label
        // takes part in no phase.
        QCOMPARE(label->renderPhases(), SceneGraphItemPayload::NoPhase);
        const auto polygon = sg.fetchItem<MultiPolygonItem>(makeWay(2, 1), 0, {});
        QCOMPARE(polygon->brush.style(), Qt::NoBrush);
        QCOMPARE(polygon->textureBrush.style(), Qt::NoBrush);
        QCOMPARE(polygon->z, 0);
        QVERIFY(polygon->path.isEmpty());
        sg.endSwap();
    }

    void testClear()
    {
        SceneGraph sg;
        QVERIFY(!sg.backgroundColor().isValid());
        sg.setBackgroundColor(Qt::red);
        sg.setZoomLevel(18);
        // Zoom and floor level get values other than 0, so that the checks after clear() can tell
        // a reset from an untouched default.
        sg.setCurrentFloorLevel(10);
        sg.addItem(makeItem(makeWay(1, 1), 0, 0, 0));
        sg.zSort();
        sg.clear();
        QVERIFY(sg.items().empty());
        QVERIFY(sg.layerOffsets().empty());
        // A cleared scene has a valid background colour, unlike a new one, whose colour is
        // invalid.
        QCOMPARE(sg.backgroundColor(), QColor(Qt::color0));
        QCOMPARE(sg.zoomLevel(), 0);
        QCOMPARE(sg.currentFloorLevel(), 0);

        // A cleared scene can be moved from, the target accepts items, and the emptied source can
        // be assigned to again.
        SceneGraph moved(std::move(sg));
        moved.addItem(makeItem(makeWay(2, 1), 0, 0, 0));
        sg = std::move(moved);
        QCOMPARE(sg.items().size(), 1u);
    }

    // One row per combination of brushes and pens. Single phases are cast to int because the type
    // streamed into a row has to match the type of its column.
    void testPolygonPhases_data()
    {
        QTest::addColumn<bool>("fill");
        QTest::addColumn<bool>("texture");
        QTest::addColumn<bool>("pen");
        QTest::addColumn<bool>("casing");
        QTest::addColumn<int>("phases");
        using P = SceneGraphItemPayload;
        QTest::newRow("nothing") << false << false << false << false << int(P::NoPhase);
        QTest::newRow("fill") << true << false << false << false << int(P::FillPhase);
        QTest::newRow("texture") << false << true << false << false << int(P::FillPhase);
        QTest::newRow("fill and outline") << true << false << true << false << (P::FillPhase | P::StrokePhase);
        QTest::newRow("outline") << false << false << true << false << int(P::StrokePhase);
        // casing needs a fill, and then replaces the outline
        QTest::newRow("casing without fill") << false << false << false << true << int(P::NoPhase);
        QTest::newRow("casing and outline without fill") << false << false << true << true << int(P::StrokePhase);
        // FillPhase is missing here although the item has a fill: with a casing the item reports
        // CasingPhase and StrokePhase instead.
        QTest::newRow("casing and fill") << true << false << true << true << (P::CasingPhase | P::StrokePhase);
        // StrokePhase is reported even though the row has no outline pen.
        QTest::newRow("casing and texture") << false << true << false << true << (P::CasingPhase | P::StrokePhase);
    }
    void testPolygonPhases()
    {
        QFETCH(bool, fill);
        QFETCH(bool, texture);
        QFETCH(bool, pen);
        QFETCH(bool, casing);
        QFETCH(int, phases);
        PolygonItem item;
        // Each brush and pen is set in both cases, so no row depends on the defaults of the item.
        item.brush = fill ? QBrush(Qt::red) : QBrush(Qt::NoBrush);
        item.textureBrush = texture ? QBrush(QImage(4, 4, QImage::Format_ARGB32)) : QBrush(Qt::NoBrush);
        item.pen = pen ? QPen(Qt::blue) : QPen(Qt::NoPen);
        item.casingPen = casing ? QPen(Qt::green) : QPen(Qt::NoPen);
        QCOMPARE(int(item.renderPhases()), phases);
        // An item without any phase is in neither space, which lets a renderer skip it.
        QCOMPARE(item.inSceneSpace(), phases != 0);
        QVERIFY(!item.inHUDSpace());
    }

    void testPolyline()
    {
        QObject parent;
        const auto view = makeView(&parent);
        PolylineItem item;
        item.path = QPolygonF({QPointF(100.2, 100.2), QPointF(100.4, 100.2)});
        item.pen = QPen(Qt::NoPen);
        item.casingPen = QPen(Qt::NoPen);
        QCOMPARE(int(item.renderPhases()), int(SceneGraphItemPayload::NoPhase));
        // Cap and join are spelled out because the defaults of QPen are a square cap and a bevel
        // join, and the expected reach depends on both.
        item.pen = QPen(Qt::black, 4.0, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
        item.casingPen = QPen(Qt::black, 6.0, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
        QCOMPARE(int(item.renderPhases()), SceneGraphItemPayload::StrokePhase | SceneGraphItemPayload::CasingPhase);
        // 1000 pixels per scene unit: (4 + 6) / 2 pixels on each side
        auto r = item.boundingRect(view);
        QCOMPARE_LE(std::abs(r.top() - (100.2 - 0.005)), 1e-9);
        QCOMPARE_LE(std::abs(r.right() - (100.4 + 0.005)), 1e-9);
        // square caps reach to their corners, miters up to their limit in line widths
        item.casingPen.setCapStyle(Qt::SquareCap);
        // The corner of a square cap lies half a line width along and half a line width across
        // from the end point, hence the factor of the square root of 2.
        QCOMPARE_LE(std::abs(item.boundingRect(view).right() - (100.4 + 0.005 * std::numbers::sqrt2)), 1e-9);
        item.pen.setJoinStyle(Qt::MiterJoin);
        item.pen.setMiterLimit(3.0);
        // The combined width is 10 pixels and the limit 3 line widths, so the reach is 30 pixels
        // or 0.03 scene units. That is more than the square caps still set here need.
        QCOMPARE_LE(std::abs(item.boundingRect(view).right() - (100.4 + 0.005 * 6.0)), 1e-9);
        item.pen.setJoinStyle(Qt::RoundJoin);
        item.casingPen.setCapStyle(Qt::FlatCap);
        // widths in metres grow with the metre scale of the view
        item.penWidthUnit = Unit::Meter;
        // Without the casing only the 4 metre pen is left, which reaches 2 metres to each side.
        item.casingPen.setWidthF(0.0);
        r = item.boundingRect(view);
        QCOMPARE_LE(std::abs(r.top() - (100.2 - view->mapMetersToScene(2.0))), 1e-9);
    }

    void testPolygonOutlineReach()
    {
        // an area just off the screen whose outline still reaches into it
        QObject parent;
        const auto view = makeView(&parent);
        PolygonItem item;
        item.polygon = QPolygonF({QPointF(100.2, 100.2), QPointF(100.4, 100.2), QPointF(100.4, 100.4)});
        item.pen = QPen(Qt::NoPen);
        item.casingPen = QPen(Qt::NoPen);
        // With no pens the box is exactly that of the polygon, with no added margin.
        QCOMPARE(item.boundingRect(view), item.polygon.boundingRect());
        item.pen = QPen(Qt::black, 4.0, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
        // Half of the 4 pixel pen lies outside the area: 2 pixels are 0.002 scene units.
        QCOMPARE_LE(std::abs(item.boundingRect(view).left() - (100.2 - 0.002)), 1e-9);
        MultiPolygonItem multi;
        multi.path.addPolygon(item.polygon);
        multi.pen = QPen(Qt::NoPen);
        // Here the width comes from the casing pen alone, which has to widen the box in the same
        // way as the outline pen.
        multi.casingPen = item.pen;
        QCOMPARE_LE(std::abs(multi.boundingRect(view).left() - (100.2 - 0.002)), 1e-9);
    }

    void testLabelGeometry()
    {
        QObject parent;
        const auto view = makeView(&parent);
        using P = SceneGraphItemPayload;

        LabelItem label;
        label.pos = QPointF(100.5, 100.5); // screen (500, 500)
        label.text.setText(QStringLiteral("Platform 7"));
        label.hasText = true;
        QCOMPARE(int(label.renderPhases()), int(P::LabelPhase));
        QVERIFY(label.inHUDSpace() && !label.inSceneSpace());
        const auto textSize = label.textOutputSize();
        QVERIFY(textSize.width() > 0 && textSize.height() > 0);
        QCOMPARE(label.textSize, textSize); // cached
        auto textRect = label.textOutputRect(view);
        QCOMPARE(textRect.center(), QPointF(500, 500));

        QImage img(16, 16, QImage::Format_ARGB32);
        img.fill(Qt::red);
        label.icon = QIcon(QPixmap::fromImage(img));
        label.iconSize = QSizeF(20, 10);
        label.offset = 10; // below the icon
        QCOMPARE(int(label.renderPhases()), P::IconPhase | P::LabelPhase);
        // The 20 x 10 icon is centred on pixel (500, 500), so it starts at (490, 495).
        QCOMPARE(label.iconOutputRect(view), QRectF(490, 495, 20, 10));
        textRect = label.textOutputRect(view);
        // The icon ends at 495 + 10 = 505, which is where the text starts.
        QCOMPARE(textRect.top(), 505.0);
        QCOMPARE(textRect.center().x(), 500.0);

        // the bounding box covers icon and text, centred on the anchor, in pixels
        auto bbox = label.boundingRect(view);
        QCOMPARE(bbox.center(), label.pos);
        QCOMPARE(bbox.size(), QSizeF(std::max(20.0, textSize.width()), 10.0 + textSize.height()));

        // a shield draws everything in the icon phase, padded by casing plus the larger of frame and halo
        label.shieldColor = QColor(0, 0, 255, 128);
        label.casingWidth = 2;
        label.frameWidth = 1;
        label.haloRadius = 3;
        // The half transparent shield colour is enough to count as a shield.
        QVERIFY(label.hasShield());
        QCOMPARE(int(label.renderPhases()), int(P::IconPhase));
        const auto shield = label.shieldOutputRect(view);
        // The padding is 2 for the casing plus the larger of 1 and 3, so 5 pixels on each side and
        // 10 in each dimension of the bounding box below.
        QCOMPARE(shield, label.iconOutputRect(view).united(label.textOutputRect(view)).adjusted(-5, -5, 5, 5));
        bbox = label.boundingRect(view);
        QCOMPARE(bbox.size(), QSizeF(std::max(20.0, textSize.width()) + 10, 10.0 + textSize.height() + 10));

        // icon sizes in metres follow the zoom
        label.iconWidthUnit = Unit::Meter;
        QCOMPARE(label.iconOutputSize(view).width(), view->mapMetersToScreen(20));
        // The height keeps its own unit and stays at 10 pixels.
        QCOMPARE(label.iconOutputSize(view).height(), 10.0);

        // absurd sizes from style sheets or tags stay within what integer rectangles hold
        label.iconSize = QSizeF(1e12, std::numeric_limits<double>::quiet_NaN());
        label.iconWidthUnit = Unit::Pixel;
        // Too large a width is cut to 1 << 20, which is 1048576, and a width or height that is not
        // a number becomes 0.
        QCOMPARE(label.iconOutputSize(view), QSizeF(1 << 20, 0));

        // transparent shield parts do not count
        LabelItem plain;
        plain.casingWidth = 3;
        plain.frameColor = Qt::black;
        // A casing width without a visible casing and a frame colour without a frame width both
        // paint nothing.
        QVERIFY(!plain.hasShield());
        plain.icon = label.icon;
        QCOMPARE(int(plain.renderPhases()), int(P::IconPhase));
        QCOMPARE(plain.textOutputSize(), QSizeF(-1, -1)); // no text: nothing to lay out
    }

    void testWrappedText()
    {
        LabelItem label;
        label.text.setText(QStringLiteral("Information desk and lost property office"));
        label.hasText = true;
        const auto oneLine = label.textOutputSize();
        // Drops the cached size. Otherwise the next call would return the one-line result although
        // the text width has changed.
        label.textSize = QSizeF(-1, -1);
        label.text.setTextWidth(60);
        const auto wrapped = label.textOutputSize();
        // A single word can be wider than 60 pixels in some fonts, so being narrower than the
        // one-line layout is accepted as well.
        QVERIFY(wrapped.width() <= 60 || wrapped.width() < oneLine.width());
        QVERIFY(wrapped.height() > oneLine.height());
    }
};

// Labels need fonts and pixmaps, which Qt offers only with a GUI application object, so the
// variant without one would not do.
QTEST_MAIN(SceneGraphTest)
#include "tst_scenegraph.moc"
