#include <osm/datatypes.h>
#include <osm/element.h>

#include <QTest>

using namespace OSM;

class DataTypesTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void testCoordinate()
    {
        const Coordinate c(0.0, 0.0);
        QCOMPARE(c.latitude, 900'000'000u);
        QCOMPARE(c.longitude, 1'800'000'000u);
        QCOMPARE(c.latF(), 0.0);
        QCOMPARE(c.lonF(), 0.0);
        QVERIFY(!Coordinate().isValid());
    }

    void testAddDuplicateKeepsFirst()
    {
        DataSet ds;
        const auto key = ds.makeTagKey("name");
        ds.addNode(Node{10, Coordinate(1.0, 2.0), {Tag{key, "first"}}});
        ds.addNode(Node{10, Coordinate(3.0, 4.0), {}});
        QCOMPARE(ds.nodes.size(), 1u);
        QCOMPARE(Element(ds.node(10)).tagValue(key), QByteArray("first"));
        QCOMPARE(ds.node(10)->coordinate, Coordinate(1.0, 2.0));
        QVERIFY(!ds.node(5));
        QVERIFY(!DataSet().node(1));
    }
};

QTEST_GUILESS_MAIN(DataTypesTest)
#include "tst_datatypes.moc"
