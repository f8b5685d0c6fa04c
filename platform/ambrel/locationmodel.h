// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "ambrel_export.h"
#include "location.h"

#include <QAbstractListModel>
#include <QByteArray>
#include <QList>
#include <QRectF>
#include <QUrl>

#include <memory>

class QNetworkReply;

namespace Ambrel {

class AbstractLocationModelPrivate;

/** Base of the models that list live locations from an open data feed.
 *
 *  Rows keep their place while the feed changes: a refresh updates rows in place, removes the
 *  locations that went away and appends new ones, and never resets the model. A failed
 *  refresh keeps the previous rows and reports why through hasError/errorMessage.
 *
 *  Transfers use a User-Agent, a transfer timeout and an HTTP disk cache; a feed that wants
 *  a key gets it through setRequestHeader(), whose value is never logged. */
class AMBREL_EXPORT AbstractLocationModel : public QAbstractListModel
{
    Q_OBJECT
    /** x = west longitude, y = south latitude, width and height in degrees; a box without
     *  area keeps everything. */
    Q_PROPERTY(QRectF boundingBox READ boundingBox WRITE setBoundingBox NOTIFY boundingBoxChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY errorChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorChanged)
    /** How the latest load went; Ready also when it found nothing inside the bounding box. */
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(QByteArray userAgent READ userAgent WRITE setUserAgent)
    /** Milliseconds without progress after which a transfer is given up. */
    Q_PROPERTY(int transferTimeout READ transferTimeout WRITE setTransferTimeout)
    /** Milliseconds; no feed is fetched again sooner than this, whatever it announces. */
    Q_PROPERTY(int minimumRefreshInterval READ minimumRefreshInterval WRITE setMinimumRefreshInterval)

public:
    enum Role {
        LocationRole = Qt::UserRole, ///< the row's Location
    };
    Q_ENUM(Role)

    enum Status {
        Null, ///< no feed set
        Loading, ///< the first load of the feed has not finished yet
        Ready, ///< the latest load succeeded
        Error, ///< the latest load failed, see errorMessage; earlier rows stay
    };
    Q_ENUM(Status)

    ~AbstractLocationModel() override;

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] QRectF boundingBox() const;
    void setBoundingBox(const QRectF &box);
    [[nodiscard]] bool hasError() const;
    [[nodiscard]] QString errorMessage() const;
    [[nodiscard]] Status status() const;
    [[nodiscard]] QByteArray userAgent() const;
    void setUserAgent(const QByteArray &userAgent);
    [[nodiscard]] int transferTimeout() const;
    void setTransferTimeout(int ms);
    [[nodiscard]] int minimumRefreshInterval() const;
    void setMinimumRefreshInterval(int ms);

    /** Sends @p name: @p value with every request, e.g. an API key; an empty value removes it. */
    Q_INVOKABLE void setRequestHeader(const QByteArray &name, const QByteArray &value);

Q_SIGNALS:
    void boundingBoxChanged();
    void errorChanged();
    void statusChanged();

protected:
    /** @p cacheName names the HTTP cache directory of this kind of feed. */
    explicit AbstractLocationModel(const QString &cacheName, QObject *parent);

    /** Replaces the full list of locations; what lies outside the bounding box is not shown. */
    void setLocations(QList<Location> &&locations);
    /** Starts a GET for @p url (http, https or file) with the configured headers. */
    QNetworkReply *get(const QUrl &url);
    /** The body of a finished reply, or an empty array with @p error set. */
    [[nodiscard]] static QByteArray readReply(QNetworkReply *reply, QString &error);
    /** Aborts all transfers without calling back; for the destructors of subclasses. */
    void abortTransfers();
    void setErrorMessage(const QString &message);
    /** Refreshes keep Ready or Error rather than going back to Loading, so a view does not flicker. */
    void setStatus(Status status);
    /** The delay until a feed that announced @p ttlSeconds is fetched again. */
    [[nodiscard]] int refreshDelay(qint64 ttlSeconds) const;
    /** A URL fit for the log: no user information, query or fragment, which may hold keys. */
    [[nodiscard]] static QString displayUrl(const QUrl &url);

private:
    std::unique_ptr<AbstractLocationModelPrivate> d;
};

}
