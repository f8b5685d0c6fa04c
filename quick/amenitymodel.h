// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <indoormap/loader/mapdata.h>
#include <indoormap/style/mapcssresult.h>
#include <indoormap/style/mapcssstyle.h>

#include <osm/element.h>
#include <osm/languages.h>

#include <QAbstractListModel>
#include <QCollator>
#include <QSortFilterProxyModel>

#include <vector>

namespace Vantrel {

/** Shops, places to eat, toilets and other points of interest of a map, classified by a style sheet. */
class AmenityModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(Vantrel::MapData mapData READ mapData WRITE setMapData NOTIFY mapDataChanged)

public:
    explicit AmenityModel(QObject *parent = nullptr);
    ~AmenityModel() override;

    // The numbers are also the sort order of the groups, both in populate() and in the proxy's
    // lessThan(), so renumbering moves whole groups. Entries in the list never have
    // UndefinedGroup.
    enum Group {
        UndefinedGroup = 0,
        FoodGroup = 1,
        ShopGroup = 2,
        ToiletGroup = 3,
        AmenityGroup = 4,
        HealthcareGroup = 5,
        AccommodationGroup = 6,
    };
    Q_ENUM(Group)

    enum Role {
        // Views that only know the display role show the name. A new role also needs a case in
        // data() and a name in roleNames() to be usable from QML.
        NameRole = Qt::DisplayRole,
        CoordinateRole = Qt::UserRole,
        LevelRole,
        ElementRole,
        TypeNameRole,
        GroupRole,
        GroupNameRole,
        IconSourceRole,
        CuisineRole,
        FallbackNameRole,
        OpeningHoursRole,
    };
    Q_ENUM(Role)

    [[nodiscard]] MapData mapData() const;
    void setMapData(const MapData &data);

    // Can be costly on the first call after a new map, as it then classifies the map's elements.
    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    /** Translated name of @p group, empty for the undefined group. */
    [[nodiscard]] static QString groupName(Group group);

Q_SIGNALS:
    void mapDataChanged();

private:
    // One row, with the results of the style evaluation that data() needs later.
    struct Entry {
        OSM::Element element;
        // In tenths of a floor, so 10 is one floor above 0.
        int level = 0;
        Group group = UndefinedGroup;
        // Key of the tag that holds the type, not the type itself; typeName() reads the value from
        // the element.
        QByteArray typeKey;
        QString icon;
    };

    void populate() const;
    [[nodiscard]] QString typeName(const Entry &entry) const;

    MapData m_data;
    // Parsed once, but compiled for the data set of m_data, so the two must change together.
    MapCSSStyle m_style;
    OSM::Languages m_languages;
    // filled on demand by the const accessors
    mutable std::vector<Entry> m_entries;
    // Working storage of populate(), with no meaning between calls.
    mutable MapCSSResult m_result;
};

/** Amenities sorted by group and name, filtered by a search text. */
class AmenitySortFilterProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT
    Q_PROPERTY(QString filterString READ filterString WRITE setFilterString NOTIFY filterStringChanged)

public:
    explicit AmenitySortFilterProxyModel(QObject *parent = nullptr);
    ~AmenitySortFilterProxyModel() override;

    [[nodiscard]] QString filterString() const;
    void setFilterString(const QString &filterString);

    // Also starts the sorting, which the base class does not do by itself.
    void setSourceModel(QAbstractItemModel *model) override;

Q_SIGNALS:
    void filterStringChanged();

protected:
    [[nodiscard]] bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
    [[nodiscard]] bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    QCollator m_collator;
    QString m_filter;
    // m_filter without accents and case, kept so that it is not computed again for each row;
    // setFilterString() must update both.
    QString m_foldedFilter;
};

}
