#pragma once

#include <indoormap/style/mapcssparser.h>
#include <indoormap/style/mapcssstyle.h>

#include <osm/datatypes.h>
#include <osm/element.h>

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

namespace MapCSSTest {

/** Style sheet files written into a temporary directory. */
class SheetDir
{
public:
    QString write(const QString &name, const QByteArray &content)
    {
        const auto path = m_dir.filePath(name);
        QFile f(path);
        if (!f.open(QFile::WriteOnly)) {
            qFatal("cannot write %s", qPrintable(path));
        }
        f.write(content);
        return path;
    }
    [[nodiscard]] QString path(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

inline QByteArray written(const Vantrel::MapCSSStyle &style)
{
    QByteArray text;
    QBuffer buffer(&text);
    buffer.open(QIODevice::WriteOnly);
    style.write(&buffer);
    return text;
}

/** Small data sets built in code; tag lists are "key=value" strings. */
class Fixture
{
public:
    OSM::Id node(const QStringList &tags = {})
    {
        OSM::Node n;
        n.id = ++m_lastId;
        n.coordinate = OSM::Coordinate(47.0, 8.0);
        n.tags = makeTags(tags);
        dataSet.addNode(std::move(n));
        return m_lastId;
    }
    OSM::Id way(const QStringList &tags, bool closed)
    {
        OSM::Way w;
        w.nodes = {node(), node(), node()};
        if (closed) {
            w.nodes.push_back(w.nodes.front());
        }
        w.id = ++m_lastId;
        w.tags = makeTags(tags);
        dataSet.addWay(std::move(w));
        return m_lastId;
    }
    OSM::Id relation(const QStringList &tags)
    {
        OSM::Relation r;
        r.id = ++m_lastId;
        r.tags = makeTags(tags);
        dataSet.addRelation(std::move(r));
        return m_lastId;
    }
    /** kind: "node", "line" (open way), "closed" (closed way) or "relation". */
    OSM::Id element(const QString &kind, const QStringList &tags)
    {
        if (kind == QLatin1String("node")) {
            return node(tags);
        }
        if (kind == QLatin1String("relation")) {
            return relation(tags);
        }
        return way(tags, kind == QLatin1String("closed"));
    }
    [[nodiscard]] OSM::Element get(OSM::Id id) const
    {
        if (const auto n = dataSet.node(id)) {
            return OSM::Element(n);
        }
        if (const auto w = dataSet.way(id)) {
            return OSM::Element(w);
        }
        return OSM::Element(dataSet.relation(id));
    }

    OSM::DataSet dataSet;

private:
    std::vector<OSM::Tag> makeTags(const QStringList &tags)
    {
        std::vector<OSM::Tag> result;
        for (const auto &tag : tags) {
            const auto kv = tag.toUtf8();
            const auto sep = kv.indexOf('=');
            const auto key = dataSet.makeTagKey(kv.left(sep).constData(), OSM::StringMemory::Transient);
            OSM::setTagValue(result, key, kv.mid(sep + 1));
        }
        return result;
    }

    OSM::Id m_lastId = 0;
};

}
