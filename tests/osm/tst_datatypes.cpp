// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include <osm/datatypes.h>
#include <osm/element.h>

#include <QTest>

using namespace OSM;

// Exercises the OSM data model: fixed-point coordinates and boxes, the sorted id lookup of a data
// set, and the element handles that refer to or own nodes, ways and relations. Test functions with
// a _data partner run once per table row, the others build their own small DataSet or elements on
// the stack. Tag keys and roles are made by a DataSet first and then used in tags and members, so
// the set comes before them in each test. The metatype declarations let boxes and coordinates
// travel through the QTest tables as QVariant values.
Q_DECLARE_METATYPE(OSM::BoundingBox)
Q_DECLARE_METATYPE(OSM::Coordinate)

namespace {
// Takes the minimum corner first, then the maximum, each as latitude before longitude in degrees.
// The double arguments select the degree constructor of Coordinate, not the one for stored
// integers.
BoundingBox box(double lat1, double lon1, double lat2, double lon2)
{
    return BoundingBox(Coordinate(lat1, lon1), Coordinate(lat2, lon2));
}

template <typename T>
QString debugString(const T &value)
{
    QString s;
    // The temporary QDebug ends with this statement, so its text has reached s before the next
    // line reads it. QDebug adds a space after a value by default, which is why the result is
    // trimmed.
    QDebug(&s) << value;
    return s.trimmed();
}
}

// QTest calls the private slots as test functions and pairs each with the slot of the same name
// plus _data. The class is defined in a .cpp file, so the moc output has to be included at the
// end.
class DataTypesTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void testCoordinate_data()
    {
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lon");
        // The stored form is (degrees + offset) * 10^7, with offset 90 for latitude and 180 for
        // longitude. The largest longitude, 3'600'000'000, does not fit a signed 32 bit integer,
        // hence the unsigned columns.
        QTest::addColumn<uint>("latitude");
        QTest::addColumn<uint>("longitude");
        QTest::newRow("origin") << 0.0 << 0.0 << 900'000'000u << 1'800'000'000u;
        QTest::newRow("south-west corner") << -90.0 << -180.0 << 0u << 0u;
        QTest::newRow("north-east corner") << 90.0 << 180.0 << 1'800'000'000u << 3'600'000'000u;
        // Worked example: (47.5 + 90) * 10^7 = 1'375'000'000 and (8.25 + 180) * 10^7 =
        // 1'882'500'000.
        QTest::newRow("north-east") << 47.5 << 8.25 << 1'375'000'000u << 1'882'500'000u;
        QTest::newRow("south-west") << -33.75 << -70.5 << 562'500'000u << 1'095'000'000u;
        // truncation toward zero of the offset value, not rounding
        QTest::newRow("truncated") << 0.00000019 << 0.00000019 << 900'000'001u << 1'800'000'001u;
    }
    void testCoordinate()
    {
        QFETCH(double, lat);
        QFETCH(double, lon);
        QFETCH(uint, latitude);
        QFETCH(uint, longitude);
        const Coordinate c(lat, lon);
        QCOMPARE(c.latitude, latitude);
        QCOMPARE(c.longitude, longitude);
        // This also covers the south-west corner, which is stored as 0 and 0: zero is a real
        // position and must not be taken for "unset".
        QVERIFY(c.isValid());
        // Truncation loses less than one stored step of 10^-7 degrees. In the "truncated" row
        // 0.00000019 comes back as about 0.0000001, off by 0.9 steps.
        QVERIFY(std::abs(c.latF() - lat) < 1e-7);
        QVERIFY(std::abs(c.lonF() - lon) < 1e-7);
    }

    void testCoordinateValidity()
    {
        // A default constructed coordinate is invalid, unlike 0.0, 0.0, which must survive the
        // round trip exactly.
        QVERIFY(!Coordinate().isValid());
        QCOMPARE(Coordinate(0.0, 0.0).latF(), 0.0);
        QCOMPARE(Coordinate(0.0, 0.0).lonF(), 0.0);
        // One invalid half is enough to make the whole coordinate invalid. The unsigned arguments
        // are stored values, not degrees.
        QVERIFY(!Coordinate(Coordinate::Invalid, 5u).isValid());
        QVERIFY(!Coordinate(5u, Coordinate::Invalid).isValid());
        QVERIFY(!BoundingBox().isValid());
        // A box needs two valid corners; a single good one does not make it valid.
        QVERIFY(!BoundingBox(Coordinate(1.0, 1.0), Coordinate()).isValid());
        QCOMPARE(debugString(Coordinate(47.5, 8.25)), QStringLiteral("(47.5,8.25)"));
        QCOMPARE(debugString(box(1, 2, 3, 4.5)), QStringLiteral("[1,2|3,4.5]"));
    }

    void testUnite_data()
    {
        QTest::addColumn<BoundingBox>("a");
        QTest::addColumn<BoundingBox>("b");
        QTest::addColumn<BoundingBox>("expected");
        const auto valid = box(1, 2, 3, 4);
        // An invalid box is the neutral element of unite, on either side. That allows a box to be
        // grown from a default constructed one.
        QTest::newRow("invalid + valid") << BoundingBox() << valid << valid;
        QTest::newRow("valid + invalid") << valid << BoundingBox() << valid;
        QTest::newRow("invalid + invalid") << BoundingBox() << BoundingBox() << BoundingBox();
        // Minimum and maximum are taken separately: latitude runs from min(1, -5) = -5 to max(3,
        // -4) = 3, longitude from min(2, 10) = 2 to max(4, 11) = 11. The gap between the boxes
        // becomes part of the result.
        QTest::newRow("disjoint") << valid << box(-5, 10, -4, 11) << box(-5, 2, 3, 11);
        // The second box is a single point, which is still valid and here changes nothing.
        QTest::newRow("contained") << valid << box(2, 3, 2, 3) << valid;
        // corners taken per field, not as whole coordinates
        QTest::newRow("crossing") << box(0, 5, 10, 6) << box(4, 0, 5, 20) << box(0, 0, 10, 20);
    }
    void testUnite()
    {
        QFETCH(BoundingBox, a);
        QFETCH(BoundingBox, b);
        QFETCH(BoundingBox, expected);
        QCOMPARE(unite(a, b), expected);
    }

    void testCenter()
    {
        QCOMPARE(box(0, 0, 10, 20).center(), Coordinate(5.0, 10.0));
        // computed on the stored integers: an odd difference is halved downwards
        const BoundingBox odd(Coordinate(10u, 20u), Coordinate(13u, 25u));
        // Latitude: 13 - 10 = 3, halved to 1, gives 11. Longitude: 25 - 20 = 5, halved to 2, gives
        // 22.
        QCOMPARE(odd.center(), Coordinate(11u, 22u));
        const auto c = Coordinate(47.1, 8.2);
        QCOMPARE(BoundingBox(c, c).center(), c);
        // A plain coordinate is accepted in place of a box and yields a box of zero size around
        // it.
        QCOMPARE(unite(BoundingBox(), c), BoundingBox(c, c));
    }

    void testAddAndLookup()
    {
        DataSet ds;
        // Lookups in an empty set give null rather than failing, so callers have to check the
        // result.
        QVERIFY(!ds.node(1));
        QVERIFY(!ds.way(1));
        QVERIFY(!ds.relation(1));

        const auto key = ds.makeTagKey("name");
        // out of order, with negative ids, and a duplicate that must not replace the first
        for (const Id id : {30, -7, 10, 20, -100}) {
            // The tag value repeats the id, so a later lookup shows which node was really found.
            ds.addNode(Node{id, Coordinate(1.0, 2.0), {Tag{key, QByteArray::number(id)}}});
        }
        // Same id as an earlier node but another position and no tags, so the checks below can
        // tell which of the two was kept.
        ds.addNode(Node{10, Coordinate(3.0, 4.0), {}});
        QCOMPARE(ds.nodes.size(), 5u);
        // Lookup by id relies on this order, here -100, -7, 10, 20, 30. Code that fills the
        // vectors directly has to keep it.
        QVERIFY(std::is_sorted(ds.nodes.begin(), ds.nodes.end()));
        QCOMPARE(ds.nodes.front().id, -100);
        QCOMPARE(Element(ds.node(10)).tagValue(key), QByteArray("10"));
        QCOMPARE(ds.node(10)->coordinate, Coordinate(1.0, 2.0));
        QCOMPARE(ds.node(-7)->id, -7);
        // A binary search for 15 stops at 20, so the id found must still be compared with the one
        // asked for.
        QVERIFY(!ds.node(15)); // between two present ids
        QVERIFY(!ds.node(31)); // beyond the last
        QVERIFY(!ds.node(-200)); // before the first

        Way way;
        way.id = 5;
        way.nodes = {10, 20};
        ds.addWay(std::move(way));
        Way duplicate;
        duplicate.id = 5;
        ds.addWay(std::move(duplicate));
        QCOMPARE(ds.ways.size(), 1u);
        // The duplicate way has no nodes, so a size of 2 proves that the first one stayed.
        QCOMPARE(ds.way(5)->nodes.size(), 2u);
        ds.way(5)->nodes.push_back(30); // the mutable overload gives access for bounding box updates
        // as_const selects the const overload. Seeing three nodes through it shows that the line
        // above changed the stored way and not a copy.
        QCOMPARE(std::as_const(ds).way(5)->nodes.size(), 3u);

        ds.addRelation(Relation{2, {}, {}, {}});
        ds.addRelation(Relation{1, {}, {}, {}});
        QCOMPARE(ds.relations.front().id, 1);
        QCOMPARE(ds.relation(2)->id, 2);
    }

    void testMove()
    {
        DataSet ds;
        const auto key = ds.makeTagKey("amenity");
        ds.makeRole("outer");
        ds.addNode(Node{1, Coordinate(1.0, 1.0), {Tag{key, "cafe"}}});
        ds.addWay(Way{2, {}, {1}, {}});
        ds.addRelation(Relation{3, {}, {}, {}});

        DataSet moved(std::move(ds));
        // The source must be left empty, not just unspecified as for moved-from objects in
        // general. The registries below count as well.
        QVERIFY(ds.nodes.empty() && ds.ways.empty() && ds.relations.empty());
        QVERIFY(ds.tagKeyRegistry().empty() && ds.roleRegistry().empty());
        QVERIFY(!ds.tagKey("amenity").isValid());
        // Keys handed out before the move stay usable with the new owner: the one made by ds
        // equals the one looked up in moved, and tags that carry it are still found.
        QCOMPARE(moved.tagKey("amenity"), key);
        QCOMPARE(Element(moved.node(1)).tagValue(key), QByteArray("cafe"));

        DataSet assigned;
        // Gives the target content of its own, to check that move assignment replaces the registry
        // instead of merging into it.
        assigned.makeTagKey("other", StringMemory::Transient);
        assigned = std::move(moved);
        QVERIFY(moved.nodes.empty() && moved.tagKeyRegistry().empty());
        QCOMPARE(assigned.tagKey("amenity"), key);
        QVERIFY(!assigned.tagKey("other").isValid());
        QCOMPARE(assigned.ways.size(), 1u);
    }

    void testNextInternalId()
    {
        DataSet a;
        DataSet b;
        // one counter for the whole process, shared by all data sets
        const Id first = a.nextInternalId();
        QVERIFY(first < 0);
        // Only the sign and the step are fixed, not the start value, as other code in the process
        // may have drawn ids before. If first is -1, the next two calls give -2 and -3.
        QCOMPARE(b.nextInternalId(), first - 1);
        QCOMPARE(DataSet::nextInternalId(), first - 2);
    }

    void testMergeBuffer()
    {
        DataSetMergeBuffer buffer;
        buffer.nodes.push_back(Node{2, {}, {}});
        // The buffer is a set of plain vectors, so unlike DataSet::addNode this neither sorts nor
        // drops the repeated id.
        buffer.nodes.push_back(Node{2, {}, {}});
        buffer.ways.push_back(Way{});
        buffer.relations.push_back(Relation{});
        buffer.clear();
        QVERIFY(buffer.nodes.empty() && buffer.ways.empty() && buffer.relations.empty());
    }

    void testIsClosed_data()
    {
        QTest::addColumn<std::vector<Id>>("nodes");
        QTest::addColumn<bool>("closed");
        QTest::newRow("empty") << std::vector<Id>{} << false;
        QTest::newRow("single") << std::vector<Id>{1} << false;
        // Closed means at least two entries with the first equal to the last. So {1, 1} counts as
        // closed although it encloses nothing, while a lone node does not.
        QTest::newRow("same node twice") << std::vector<Id>{1, 1} << true;
        QTest::newRow("open") << std::vector<Id>{1, 2, 3} << false;
        QTest::newRow("aba") << std::vector<Id>{1, 2, 1} << true;
    }
    void testIsClosed()
    {
        QFETCH(std::vector<Id>, nodes);
        QFETCH(bool, closed);
        Way way;
        way.nodes = nodes;
        QCOMPARE(way.isClosed(), closed);
    }

    void testMember()
    {
        DataSet ds;
        const auto outer = ds.makeRole("outer");
        const auto inner = ds.makeRole("inner", StringMemory::Transient);
        // Role and type share one word. A default member has neither, so type() gives Null and
        // role() a null role.
        Member m;
        QCOMPARE(m.type(), Type::Null);
        QVERIFY(m.role().isNull());
        m.setRole(outer);
        m.setType(Type::Relation);
        QCOMPARE(m.role(), outer);
        QCOMPARE(m.type(), Type::Relation);
        // each setter keeps the other half of the word
        m.setRole(inner);
        QCOMPARE(m.type(), Type::Relation);
        QCOMPARE(m.role(), inner);
        QCOMPARE(m.role().name(), "inner");
        // Replaces the Relation type set before; bits of the old type must not remain, and the
        // role has to stay as it was.
        m.setType(Type::Way);
        QCOMPARE(m.role(), inner);
        QCOMPARE(m.type(), Type::Way);
    }

    void testElementHandle()
    {
        const Element null;
        // A null handle can be queried without a check: each accessor gives a neutral value such
        // as id 0, an invalid box or an empty tag range.
        QVERIFY(null.isNull());
        QCOMPARE(null.type(), Type::Null);
        QCOMPARE(null.id(), 0);
        QVERIFY(!null.center().isValid());
        QVERIFY(!null.boundingBox().isValid());
        QVERIFY(!null.node() && !null.way() && !null.relation());
        QVERIFY(null.tagValue("name").isNull());
        QVERIFY(null.tagsBegin() == null.tagsEnd());
        QVERIFY(null.url().isEmpty());
        // A handle is as large as a pointer, so there is no room for a separate type field. This
        // keeps it cheap to pass by value.
        static_assert(sizeof(Element) == sizeof(void *));
        static_assert(sizeof(UniqueElement) == sizeof(void *));

        const Node node{7, Coordinate(10.0, 20.0), {}};
        // Element only refers to the node and does not own it. The node lives on the stack here
        // and must outlive the handle.
        const Element n(&node);
        QCOMPARE(n.type(), Type::Node);
        QCOMPARE(n.node(), &node);
        // Asking for the wrong type gives null instead of a cast to something the element is not.
        QVERIFY(!n.way());
        QCOMPARE(n.id(), 7);
        QCOMPARE(n.center(), node.coordinate);
        // A node has no stored box, so the handle builds one of zero size from its coordinate.
        QCOMPARE(n.boundingBox(), BoundingBox(node.coordinate, node.coordinate));
        QCOMPARE(n, Element(&node));
        QVERIFY(!(n == null));

        Way way;
        way.id = 8;
        way.bbox = box(0, 0, 10, 20);
        const Element w(&way);
        QCOMPARE(w.type(), Type::Way);
        QCOMPARE(w.id(), 8);
        // The way has no nodes, so the centre can only come from the stored box: halfway between
        // 0, 0 and 10, 20. The box must therefore be set before centre or bounds are used.
        QCOMPARE(w.center(), Coordinate(5.0, 10.0));
        QCOMPARE(w.boundingBox(), way.bbox);

        Relation rel;
        rel.id = -9;
        const Element r(&rel);
        QCOMPARE(r.type(), Type::Relation);
        QCOMPARE(r.relation(), &rel);
        QCOMPARE(r.id(), -9);
        QVERIFY(!r.center().isValid()); // no box computed yet
    }

    void testForEach_data()
    {
        QTest::addColumn<int>("types");
        QTest::addColumn<int>("order");
        QTest::addColumn<QString>("visited");
        // The enum values travel as int, so they need no metatype of their own; testForEach turns
        // them back.
        const auto all = int(ElementTypes::All);
        const auto nodesFirst = int(ElementOrder::NodesFirst);
        const auto relationsFirst = int(ElementOrder::RelationsFirst);
        QTest::newRow("all") << all << nodesFirst << QStringLiteral("n1 n2 w3 r4 r5");
        // The order swaps nodes and relations while ways stay in the middle. Within one type the
        // ids ascend either way.
        QTest::newRow("all, relations first") << all << relationsFirst << QStringLiteral("r4 r5 w3 n1 n2");
        QTest::newRow("nodes") << int(ElementTypes::Nodes) << nodesFirst << QStringLiteral("n1 n2");
        QTest::newRow("ways and relations, relations first")
            << int(ElementTypes::Ways | ElementTypes::Relations) << relationsFirst << QStringLiteral("r4 r5 w3");
        QTest::newRow("nodes and relations") << int(ElementTypes::Nodes | ElementTypes::Relations) << nodesFirst << QStringLiteral("n1 n2 r4 r5");
        QTest::newRow("nodes and relations, relations first")
            << int(ElementTypes::Nodes | ElementTypes::Relations) << relationsFirst << QStringLiteral("r4 r5 n1 n2");
    }

    void testForEach()
    {
        QFETCH(int, types);
        QFETCH(int, order);
        QFETCH(QString, visited);

        DataSet ds;
        // added out of order: the walk follows the sorted vectors
        ds.addNode(Node{2, Coordinate(1.0, 1.0), {}});
        ds.addNode(Node{1, Coordinate(0.0, 0.0), {}});
        Way way;
        way.id = 3;
        ds.addWay(std::move(way));
        for (const Id id : {5, 4}) {
            Relation rel;
            rel.id = id;
            ds.addRelation(std::move(rel));
        }

        QStringList seen;
        forEach(
            ds,
            [&seen](Element e) {
                // Anything that is neither node nor way is written as r, which holds as forEach is
                // expected to pass no null elements.
                const char kind = e.type() == Type::Node ? 'n' : e.type() == Type::Way ? 'w' : 'r';
                seen.push_back(QLatin1Char(kind) + QString::number(e.id()));
            },
            ElementTypes(types), ElementOrder(order));
        QCOMPARE(seen.join(QLatin1Char(' ')), visited);
    }

    void testUniqueElementTags()
    {
        DataSet ds;
        // keys created in an order that differs from both their address and their name order
        const auto k2 = ds.makeTagKey("b", StringMemory::Transient);
        const auto k1 = ds.makeTagKey("a", StringMemory::Transient);
        const auto k3 = ds.makeTagKey("c", StringMemory::Transient);
        const auto unused = ds.makeTagKey("unused", StringMemory::Transient);

        // UniqueElement takes ownership of the new node and releases it at the end of the test.
        UniqueElement e(new Node{1, Coordinate(1.0, 1.0), {}});
        for (const auto key : {k3, k1, k2}) {
            e.setTagValue(key, QByteArray(key.name()));
        }
        const auto isSorted = [](Element el) {
            // Tags have to be sorted by their own comparison, whatever order they were set in.
            // Setting a value therefore has to insert at the right place, not append.
            return std::is_sorted(el.tagsBegin(), el.tagsEnd());
        };
        QCOMPARE(std::distance(e.element().tagsBegin(), e.element().tagsEnd()), 3);
        QVERIFY(isSorted(e));
        QCOMPARE(e.element().tagValue(k1), QByteArray("a"));

        e.setTagValue(k1, "replaced");
        // Still three tags: setting a key that exists replaces its value and adds no second entry.
        QCOMPARE(std::distance(e.element().tagsBegin(), e.element().tagsEnd()), 3);
        QCOMPARE(e.element().tagValue(k1), QByteArray("replaced"));
        QCOMPARE(e.element().tagValue(k2), QByteArray("b"));

        // The key is known to the data set but not set on this element. Removing it must not take
        // a neighbouring tag instead.
        e.removeTag(unused);
        QCOMPARE(std::distance(e.element().tagsBegin(), e.element().tagsEnd()), 3);
        e.removeTag(k2);
        QCOMPARE(std::distance(e.element().tagsBegin(), e.element().tagsEnd()), 2);
        QVERIFY(!e.element().hasTag(k2));
        QVERIFY(e.element().hasTag(k1) && e.element().hasTag(k3));
        QVERIFY(isSorted(e));

        e.setId(-42);
        QCOMPARE(e.element().id(), -42);

        // a null handle ignores everything
        UniqueElement null;
        null.setTagValue(k1, "x");
        null.removeTag(k1);
        null.setId(3);
        QVERIFY(null.isNull());
    }

    void testUniqueElementOwnership()
    {
        DataSet ds;
        const auto key = ds.makeTagKey("name");
        Way way;
        way.id = 3;
        way.bbox = box(1, 1, 2, 2);
        way.nodes = {1, 2, 3};
        way.tags = {Tag{key, "original"}};

        auto copy = copy_element(Element(&way));
        QCOMPARE(copy.element().type(), Type::Way);
        // The copy is a separate object with its own tags, so the change made below does not reach
        // the original.
        QVERIFY(copy.way() != &way);
        QCOMPARE(copy.way()->nodes, way.nodes);
        QCOMPARE(copy.way()->bbox, way.bbox);
        copy.setTagValue(key, "changed");
        QCOMPARE(Element(&way).tagValue(key), QByteArray("original"));

        UniqueElement moved(std::move(copy));
        // Ownership moves with the handle. The source becomes null, so two handles never release
        // the same way.
        QVERIFY(copy.isNull());
        QCOMPARE(moved.element().tagValue(key), QByteArray("changed"));
        UniqueElement assigned(new Node{5, {}, {}});
        assigned = std::move(moved); // the node is released, the way taken over
        QCOMPARE(assigned.element().id(), 3);
        QVERIFY(moved.isNull());

        const Node node{9, Coordinate(1.0, 2.0), {Tag{key, "n"}}};
        const auto nodeCopy = copy_element(Element(&node));
        QCOMPARE(nodeCopy.node()->coordinate, node.coordinate);
        QCOMPARE(nodeCopy.element().tagValue(key), QByteArray("n"));
        // The fields are given in the order id, box, members, tags.
        Relation rel{4, box(0, 0, 1, 1), {Member{}}, {}};
        const auto relCopy = copy_element(Element(&rel));
        QCOMPARE(relCopy.relation()->members.size(), 1u);
        QCOMPARE(relCopy.relation()->bbox, rel.bbox);
        // Copying a null element gives a null handle rather than an empty element of some type.
        QVERIFY(copy_element(Element()).isNull());
    }
};

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(DataTypesTest)
#include "tst_datatypes.moc"
