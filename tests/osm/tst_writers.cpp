// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include <osm/abstractwriter.h>
#include <osm/datatypes.h>
#include <osm/io.h>

#include <QBuffer>
#include <QTest>

#include <algorithm>

using namespace OSM;

namespace {
/** A device that takes @p capacity bytes, as a full disk does: a short write, then failures. */
class FullDevice : public QIODevice
{
public:
    explicit FullDevice(qint64 capacity)
        : m_capacity(capacity)
    {
        open(QIODevice::WriteOnly);
        setErrorString(QStringLiteral("No space left on device"));
    }
    [[nodiscard]] qint64 written() const { return m_written; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64 len) override
    {
        const auto taken = std::min(len, m_capacity - m_written);
        m_written += taken;
        return taken > 0 || len == 0 ? taken : -1;
    }

private:
    qint64 m_capacity;
    qint64 m_written = 0;
};

/** Enough elements for several blocks of buffered output. */
DataSet sampleData()
{
    DataSet ds;
    const auto name = ds.makeTagKey("name");
    const auto role = ds.makeRole("outer");
    for (Id id = 1; id <= 20'000; ++id) {
        ds.nodes.push_back(Node{id, Coordinate(50.0 + double(id) * 1e-6, 8.0), {Tag{name, "node " + QByteArray::number(id)}}});
    }
    for (Id id = 1; id <= 2'000; ++id) {
        ds.ways.push_back(Way{id, {}, {id, id + 1, id + 2}, {Tag{name, "way " + QByteArray::number(id)}}});
    }
    Member member;
    member.id = 1;
    member.setType(Type::Way);
    member.setRole(role);
    ds.relations.push_back(Relation{1, {}, {member}, {Tag{name, "relation"}}});
    return ds;
}

QByteArray writeAll(AbstractWriter &writer, const DataSet &ds)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    return writer.write(ds, &buffer) ? data : QByteArray();
}
}

class WritersTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void testFullDevice_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<double>("fraction"); // of the complete output that fits
        for (const auto *name : {"out.o5m", "out.opl", "out.osm"}) {
            QTest::addRow("%s nothing fits", name) << QString::fromLatin1(name) << 0.0;
            QTest::addRow("%s first bytes fit", name) << QString::fromLatin1(name) << 0.0001;
            QTest::addRow("%s half fits", name) << QString::fromLatin1(name) << 0.5;
            QTest::addRow("%s all but the last byte fit", name) << QString::fromLatin1(name) << 1.0;
        }
    }
    void testFullDevice()
    {
        QFETCH(QString, fileName);
        QFETCH(double, fraction);
        const auto ds = sampleData();
        const auto writer = IO::writerForFileName(fileName);
        QVERIFY(writer);
        const auto complete = writeAll(*writer, ds);
        QVERIFY(complete.size() > 100'000);
        QVERIFY(!writer->hasError());

        FullDevice device(std::max<qint64>(0, qint64(double(complete.size()) * fraction) - 1));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("No space left on device")));
        QVERIFY(!writer->write(ds, &device));
        QVERIFY(writer->hasError());
        QVERIFY2(writer->errorMessage().contains(QLatin1String("No space left on device")), qPrintable(writer->errorMessage()));
        QVERIFY(device.written() < complete.size());

        // the error belongs to that write only
        QCOMPARE(writeAll(*writer, ds), complete);
        QVERIFY(!writer->hasError());
    }

    // the same data gives the same file: tags by name, not by where their keys were interned
    void testTagOrder_data()
    {
        QTest::addColumn<QString>("fileName");
        for (const auto *name : {"out.o5m", "out.opl", "out.osm"}) {
            QTest::newRow(name) << QString::fromLatin1(name);
        }
    }
    void testTagOrder()
    {
        QFETCH(QString, fileName);
        DataSet ds;
        Node node{1, Coordinate(50.0, 8.0), {}};
        // interned in reverse, so that their addresses likely run against their names
        for (char c = 'j'; c >= 'a'; --c) {
            node.tags.push_back(Tag{ds.makeTagKey((QByteArray("key_") + c).constData(), StringMemory::Transient), QByteArray("value_") + c});
        }
        std::sort(node.tags.begin(), node.tags.end());
        ds.nodes.push_back(std::move(node));
        const auto writer = IO::writerForFileName(fileName);
        QVERIFY(writer);
        const auto data = writeAll(*writer, ds);
        qsizetype previous = -1;
        for (char c = 'a'; c <= 'j'; ++c) {
            const auto at = data.indexOf(QByteArray("key_") + c);
            QVERIFY2(at > previous, qPrintable(QStringLiteral("key_%1").arg(QLatin1Char(c))));
            previous = at;
        }
    }
};

QTEST_GUILESS_MAIN(WritersTest)
#include "tst_writers.moc"
