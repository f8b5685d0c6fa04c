// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "overpassquery.h"
#include "abstractreader.h"
#include "io.h"

#include <QDebug>
#include <QNetworkReply>

using namespace OSM;

// Holds the settings, error state and accumulated data of one Overpass query. OverpassQueryManager
// reads the settings, calls query(box) for the request text of a tile and passes successful
// replies to processReply(), which reads them into the one m_result. The manager, a friend, sets
// m_error; processReply() just returns its verdict.
OverpassQuery::OverpassQuery(QObject *parent)
    : QObject(parent)
{
}
OverpassQuery::~OverpassQuery() = default;

QString OverpassQuery::query() const
{
    return m_query;
}

void OverpassQuery::setQuery(const QString &query)
{
    m_query = query;
}

QRectF OverpassQuery::boundingBox() const
{
    return m_bbox;
}

void OverpassQuery::setBoundingBox(const QRectF &box)
{
    m_bbox = box;
}

QSizeF OverpassQuery::tileSize() const
{
    return m_tileSize;
}

void OverpassQuery::setTileSize(const QSizeF &tileSize)
{
    m_tileSize = tileSize;
}

QSizeF OverpassQuery::minimumTileSize() const
{
    return m_minimumTileSize;
}

void OverpassQuery::setMinimumTileSize(const QSizeF &minimumTileSize)
{
    m_minimumTileSize = minimumTileSize;
}

int OverpassQuery::error() const
{
    return m_error;
}

const DataSet &OverpassQuery::result() const
{
    return m_result;
}

// Nothing is moved here: m_result keeps its data until the caller constructs or assigns a DataSet
// from the returned reference.
DataSet &&OverpassQuery::takeResult()
{
    return std::move(m_result);
}

// Numbers have up to six significant digits. A box with x 10, y 50, width 1 and height 2 gives
// "50,10,52,11".
QString OverpassQuery::query(const QRectF &box) const
{
    const auto bbox = QString::number(box.y(), 'g', 6) + QLatin1Char(',') + QString::number(box.x(), 'g', 6) + QLatin1Char(',')
        + QString::number(box.y() + box.height(), 'g', 6) + QLatin1Char(',') + QString::number(box.x() + box.width(), 'g', 6);
    auto text = m_query;
    text.replace(QLatin1String("{{bbox}}"), bbox);
    return text;
}

int OverpassQuery::processReply(QNetworkReply *reply)
{
    auto reader = IO::readerForMimeType(u"application/vnd.openstreetmap.data+xml", &m_result);
    if (!reader) {
        qWarning() << "No support for reading OSM XML available!";
        return QueryError;
    }
    reader->read(reply);
    if (reader->hasError()) {
        qWarning() << "Query error:" << reader->errorString();
        qWarning() << "Request:" << reply->request().url();
        // A timeout is recognised by the text of the reader's error. It is kept apart from other
        // errors because the manager answers it by splitting the tile.
        return reader->errorString().contains(QLatin1String("timed out"), Qt::CaseInsensitive) ? QueryTimeout : QueryError;
    }
    qDebug() << "Nodes:" << m_result.nodes.size();
    qDebug() << "Ways:" << m_result.ways.size();
    qDebug() << "Relations:" << m_result.relations.size();
    return NoError;
}
