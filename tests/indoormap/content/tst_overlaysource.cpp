// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include <indoormap/content/overlaysource.h>

#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

using namespace Vantrel;

namespace {
// Numbering starts at Qt::UserRole to stay clear of Qt's built-in roles. The source is handed no
// role numbers; it finds roles by the names that setRoles() announces.
enum Roles {
    ElementRole = Qt::UserRole,
    LevelRole,
    HiddenRole,
};

// stands in for a QML wrapper type that converts to an element
struct ElementWrapper {
    OSM::Element element;
};

// Flattened copy of one forEach() callback. The defaulted comparison lets QCOMPARE check whole
// lists, order included.
struct Reported {
    OSM::Id id;
    int level;
    bool operator==(const Reported &) const = default;
};

// QTest finds this overload by argument-dependent lookup when it prints a mismatch, so no call to
// it appears here. The returned buffer is allocated and belongs to the caller.
[[maybe_unused]] char *toString(const Reported &r)
{
    return QTest::toString(QStringLiteral("(%1, %2)").arg(r.id).arg(r.level));
}

// Records the callbacks in the order they arrive, so a comparison also checks the source's
// ordering. A null element shows up with id 0. The lambda writes to a local by reference, so it
// relies on forEach() finishing its callbacks before it returns.
QList<Reported> collect(const AbstractOverlaySource &source, int floorLevel)
{
    QList<Reported> result;
    source.forEach(floorLevel, [&result](OSM::Element e, int level) {
        result.push_back({e.id(), level});
    });
    return result;
}

// hiddenElements() fills a vector passed in by the caller; it starts empty here, so the result
// holds just what the source added.
QList<OSM::Id> hidden(const AbstractOverlaySource &source)
{
    std::vector<OSM::Element> elements;
    source.hiddenElements(elements);
    QList<OSM::Id> result;
    for (auto e : elements) {
        result.push_back(e.id());
    }
    return result;
}
}

// Builds small item models, wraps them in a ModelOverlaySource and compares what it reports
// through collect() and hidden(). All elements point into m_nodes, which therefore has to keep its
// size once initTestCase() has run.
class OverlaySourceTest : public QObject
{
    Q_OBJECT
private:
    std::vector<OSM::Node> m_nodes;

    // The element refers to the stored node. Ids are one higher than indexes: node(0) has id 1,
    // node(9) has id 10. The index is not checked and has to stay within 0 to 9.
    OSM::Element node(int i) const { return OSM::Element(&m_nodes[i]); }

    // The caller owns the item until it is appended to a model or to a parent item. With the
    // default hiddenIndex of -1 the hidden role stays unset, which differs from holding a null
    // element.
    QStandardItem *makeItem(int nodeIndex, int level, int hiddenIndex = -1) const
    {
        auto item = new QStandardItem;
        item->setData(QVariant::fromValue(node(nodeIndex)), ElementRole);
        item->setData(level, LevelRole);
        if (hiddenIndex >= 0) {
            item->setData(QVariant::fromValue(node(hiddenIndex)), HiddenRole);
        }
        return item;
    }

    // Replaces the model's role name table. Names are independent of the data stored in the items,
    // so an item can carry a value for a role that is not announced. The tests call this before
    // they construct the source.
    static void setRoles(QStandardItemModel &model, bool withLevel, bool withHidden)
    {
        QHash<int, QByteArray> roles{{ElementRole, "osmElement"}};
        if (withLevel) {
            roles.insert(LevelRole, "level");
        }
        if (withHidden) {
            roles.insert(HiddenRole, "hiddenElement");
        }
        model.setItemRoleNames(roles);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_nodes.resize(10);
        for (std::size_t i = 0; i < m_nodes.size(); ++i) {
            // Ids start at 1 so that no real node can be confused with the id 0 of a null element.
            m_nodes[i].id = static_cast<OSM::Id>(i + 1);
        }
        // The registration is global to the process and lets a QVariant holding an ElementWrapper
        // convert to OSM::Element. testConversion() depends on it.
        QMetaType::registerConverter<ElementWrapper, OSM::Element>([](const ElementWrapper &w) {
            return w.element;
        });
    }

    void testListModel()
    {
        QStandardItemModel model;
        setRoles(model, true, false);
        model.appendRow(makeItem(0, 0));
        model.appendRow(makeItem(1, 10, 5)); // hidden role not announced: ignored
        model.appendRow(makeItem(2, 5));
        model.appendRow(makeItem(3, 0));

        ModelOverlaySource source(&model);
        QCOMPARE(collect(source, 0), QList<Reported>({{1, 0}, {4, 0}}));
        QCOMPARE(collect(source, 10), QList<Reported>({{2, 10}}));
        // levels compare exactly
        QCOMPARE(collect(source, 5), QList<Reported>({{3, 5}}));
        QVERIFY(collect(source, 15).isEmpty());
        QVERIFY(hidden(source).isEmpty());
    }

    void testTreeModel()
    {
        QStandardItemModel model;
        setRoles(model, true, true);
        // a platform with its sections: sections before the platform
        auto platform = makeItem(0, 0, 6);
        // Node index 7 has id 8, which is missing from the hidden ids expected below because this
        // item is a child row.
        platform->appendRow(makeItem(1, 0, 7));
        platform->appendRow(makeItem(2, 0));
        platform->appendRow(makeItem(3, 10));
        model.appendRow(platform);
        // a platform on another floor hides its sections from this floor too
        auto other = makeItem(4, 10, 8);
        other->appendRow(makeItem(5, 0));
        model.appendRow(other);
        model.appendRow(makeItem(9, 0));

        ModelOverlaySource source(&model);
        // Ids 2 and 3 are the sections on floor 0, followed by their platform 1. Section 4 is on
        // floor 10 and drops out, section 6 is lost with its parent 5, and 10 is the last top
        // level row.
        QCOMPARE(collect(source, 0), QList<Reported>({{2, 0}, {3, 0}, {1, 0}, {10, 0}}));
        // Section 4 also has level 10, but its platform is on floor 0, so it is not reported here
        // either.
        QCOMPARE(collect(source, 10), QList<Reported>({{5, 10}}));
        // top level rows only, whatever their floor; rows without value hide nothing
        QCOMPARE(hidden(source), QList<OSM::Id>({7, 9}));
    }

    void testConversion()
    {
        QStandardItemModel model;
        setRoles(model, true, true);
        auto wrapped = new QStandardItem;
        wrapped->setData(QVariant::fromValue(ElementWrapper{node(2)}), ElementRole);
        wrapped->setData(QStringLiteral("0"), LevelRole); // convertible to int
        wrapped->setData(QVariant::fromValue(ElementWrapper{node(3)}), HiddenRole);
        model.appendRow(wrapped);
        auto bogus = new QStandardItem;
        bogus->setData(QStringLiteral("not an element"), ElementRole);
        bogus->setData(0, LevelRole);
        bogus->setData(QStringLiteral("nothing"), HiddenRole);
        model.appendRow(bogus);

        ModelOverlaySource source(&model);
        // an unconvertible value is reported as the null element
        QCOMPARE(collect(source, 0), QList<Reported>({{3, 0}, {0, 0}}));
        // The text "nothing" is left out here, whereas forEach() still reports the unconvertible
        // element of the same row as null.
        QCOMPARE(hidden(source), QList<OSM::Id>({4}));
    }

    void testMissingRoles_data()
    {
        QTest::addColumn<bool>("withLevel");
        QTest::addColumn<bool>("nullModel");
        QTest::newRow("no level") << false << false;
        // The level role is announced in this row, so the null model alone has to trigger the
        // warning.
        QTest::newRow("no model") << true << true;
    }
    void testMissingRoles()
    {
        QFETCH(bool, withLevel);
        QFETCH(bool, nullModel);
        QStandardItemModel model;
        setRoles(model, withLevel, true);
        model.appendRow(makeItem(0, 0, 1));

        // Has to be registered before the constructor runs, and fails the test if no such warning
        // arrives. The pattern leaves the printed class name and address open, so it fits both
        // rows.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Q.*\\) - model does not provide the required roles!$")));
        ModelOverlaySource source(nullModel ? nullptr : &model);
        QSignalSpy updateSpy(&source, &AbstractOverlaySource::update);
        QVERIFY(collect(source, 0).isEmpty());
        QVERIFY(hidden(source).isEmpty());
        // A row added later must neither bring the source to life nor make it emit update().
        model.appendRow(makeItem(2, 0));
        QVERIFY(collect(source, 0).isEmpty());
        QCOMPARE(updateSpy.count(), 0);
    }

    void testSignals()
    {
        QStandardItemModel model;
        setRoles(model, true, false);
        ModelOverlaySource source(&model);
        QSignalSpy updateSpy(&source, &AbstractOverlaySource::update);
        QSignalSpy resetSpy(&source, &AbstractOverlaySource::reset);

        model.appendRow(makeItem(0, 0));
        QCOMPARE(updateSpy.count(), 1);
        model.item(0)->setData(10, LevelRole);
        QCOMPARE(updateSpy.count(), 2);
        model.removeRow(0);
        QCOMPARE(updateSpy.count(), 3);
        QCOMPARE(resetSpy.count(), 0);

        // A reset raises both signals once, while the insertion, data change and removal above
        // raised update() alone.
        model.clear(); // a model reset
        QCOMPARE(updateSpy.count(), 4);
        QCOMPARE(resetSpy.count(), 1);
    }

    void testModelDestroyed()
    {
        // Allocated on the heap so that it can be deleted while the source is still alive. The
        // count of 1 before that proves the later empty results come from the deletion.
        auto model = new QStandardItemModel;
        setRoles(*model, true, true);
        model->appendRow(makeItem(0, 0, 1));
        ModelOverlaySource source(model);
        QCOMPARE(collect(source, 0).size(), 1);
        delete model;
        QVERIFY(collect(source, 0).isEmpty());
        QVERIFY(hidden(source).isEmpty());
    }

    void testDefaultHiddenElements()
    {
        class Source : public AbstractOverlaySource
        {
        public:
            // Overriding forEach() alone leaves the base class version of hiddenElements() in
            // place for the call below.
            void forEach(int, const std::function<void(OSM::Element, int)> &) const override {}
        } source;
        // Starting with one entry reveals both an implementation that clears the vector and one
        // that appends to it.
        std::vector<OSM::Element> elements{OSM::Element(&m_nodes[0])};
        source.hiddenElements(elements);
        QCOMPARE(elements.size(), 1u);
    }
};

QTEST_GUILESS_MAIN(OverlaySourceTest)
#include "tst_overlaysource.moc"
