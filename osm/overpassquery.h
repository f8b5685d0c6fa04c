// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "datatypes.h"
#include "gralic_overpass_export.h"

#include <QObject>
#include <QRectF>
#include <QSizeF>
#include <QString>

class QNetworkReply;

namespace OSM {

/** An Overpass API query over an area, run tile by tile by OverpassQueryManager. */
class GRALIC_OVERPASS_EXPORT OverpassQuery : public QObject
{
    Q_OBJECT
public:
    enum Error {
        NoError = 0,
        QueryError = 1,
        QueryTimeout = 2,
        NetworkError = 3,
    };

    explicit OverpassQuery(QObject *parent = nullptr);
    ~OverpassQuery() override;

    /** Overpass QL text; "{{bbox}}" stands for the box of each tile. */
    [[nodiscard]] QString query() const;
    void setQuery(const QString &query);

    /** x = west longitude, y = south latitude, in degrees. */
    [[nodiscard]] QRectF boundingBox() const;
    void setBoundingBox(const QRectF &box);

    [[nodiscard]] QSizeF tileSize() const;
    void setTileSize(const QSizeF &tileSize);

    /** Tiles whose query timed out are split until they reach this size. */
    [[nodiscard]] QSizeF minimumTileSize() const;
    void setMinimumTileSize(const QSizeF &minimumTileSize);

    /** One of Error. */
    [[nodiscard]] int error() const;

    [[nodiscard]] const DataSet &result() const;
    [[nodiscard]] DataSet &&takeResult();

    /** The query text for @p box ("south,west,north,east" in place of "{{bbox}}"). */
    [[nodiscard]] QString query(const QRectF &box) const;
    /** Reads a finished reply into the result; returns one of Error. */
    int processReply(QNetworkReply *reply);

Q_SIGNALS:
    /** Emitted once per execution, after the last tile or on failure. */
    void finished();

private:
    friend class OverpassQueryManager;
    friend class OverpassQueryManagerPrivate;

    QString m_query;
    QRectF m_bbox = {-180.0, -90.0, 360.0, 180.0};
    QSizeF m_tileSize = {360.0, 180.0};
    QSizeF m_minimumTileSize = {1.0, 1.0};
    int m_error = NoError;
    DataSet m_result;
};

}
