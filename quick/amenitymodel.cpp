// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "amenitymodel.h"
#include "logging.h"
#include "osmelement.h"

#include <quick/i18n/tagvaluenames.h>

#include <indoormap/style/mapcssdeclaration.h>
#include <indoormap/style/mapcssparser.h>
#include <indoormap/style/mapcssstate.h>

#include <lingra/lingra.h>

#include <QFile>
#include <QLocale>
#include <QPointF>
#include <QStringList>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <utility>

using namespace Vantrel;

namespace {

constexpr const char *StyleSheet = ":/org.pellan.vantrel/assets/quick/amenity-model.mapcss";

// Ties a value of the layer tag, as set by the style sheet, to a group of the model.
struct GroupInfo {
    const char *layer;
    AmenityModel::Group group;
};
// in the order the layer values are looked up
constexpr GroupInfo LayerGroups[] = {
    {"accommodation", AmenityModel::AccommodationGroup},
    {"amenity", AmenityModel::AmenityGroup},
    {"healthcare", AmenityModel::HealthcareGroup},
    {"food", AmenityModel::FoodGroup},
    {"shop", AmenityModel::ShopGroup},
    {"toilets", AmenityModel::ToiletGroup},
};

// A layer without a table entry gives UndefinedGroup, which makes populate() leave the element
// out.
AmenityModel::Group groupForLayer(const QByteArray &layer)
{
    for (const auto &info : LayerGroups) {
        if (layer == info.layer) {
            return info.group;
        }
    }
    return AmenityModel::UndefinedGroup;
}

// A tag can list several values separated by semicolons: "cafe; bar" gives "cafe" and "bar". An
// empty value gives a list with one empty part, not an empty list.
QList<QByteArray> typeValues(const QByteArray &value)
{
    auto parts = value.split(';');
    for (auto &part : parts) {
        part = part.trimmed();
    }
    return parts;
}

}

// The languages for names are taken from the default locale once, at construction.
AmenityModel::AmenityModel(QObject *parent)
    : QAbstractListModel(parent)
    , m_languages(OSM::Languages::fromQLocale(QLocale()))
{
}

AmenityModel::~AmenityModel() = default;

MapData AmenityModel::mapData() const
{
    return m_data;
}

void AmenityModel::setMapData(const MapData &data)
{
    if (m_data == data) {
        return;
    }
    // The style sheet is parsed on first use and then kept for later maps. On a parse error the
    // function returns before the reset, so the old map stays in place and no signal is sent.
    if (m_style.isEmpty()) {
        MapCSSParser parser;
        m_style = parser.parse(QString::fromLatin1(StyleSheet));
        if (parser.hasError()) {
            qCWarning(QuickLog) << parser.errorMessage();
            return;
        }
    }

    // The entries hold elements of the old map, so they are dropped in the same reset that
    // replaces it. They are not rebuilt here: the next rowCount() call does that.
    beginResetModel();
    m_entries.clear();
    m_data = data;
    if (!m_data.isEmpty()) {
        // The style is compiled against one particular data set, so this is repeated for each new
        // map, and before populate() can evaluate the style.
        m_style.compile(m_data.dataSet());
    }
    endResetModel();
    Q_EMIT mapDataChanged();
}

int AmenityModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid()) {
        return 0;
    }
    // Rows are computed when somebody first asks for their number. This sends no insert signals,
    // which works because setMapData() has just reset the model and views ask for the count again
    // after that.
    if (m_entries.empty() && !m_data.isEmpty()) {
        populate();
    }
    return static_cast<int>(m_entries.size());
}

QVariant AmenityModel::data(const QModelIndex &index, int role) const
{
    // Calling rowCount() here also fills m_entries if needed, so the access below does not depend
    // on a view having asked for the count before.
    if (!index.isValid() || index.parent().isValid() || index.row() < 0 || index.row() >= rowCount()) {
        return {};
    }
    const auto &entry = m_entries[static_cast<std::size_t>(index.row())];
    switch (role) {
    case NameRole:
        return QString::fromUtf8(entry.element.tagValue(m_languages, "name", "loc_name", "int_name"));
    case CoordinateRole: {
        const auto c = entry.element.center();
        // The point is x, y, thus longitude first and latitude second.
        return QPointF(c.lonF(), c.latF());
    }
    case LevelRole:
        return entry.level;
    case ElementRole:
        return QVariant::fromValue(OSMElement(entry.element));
    case TypeNameRole:
        return typeName(entry);
    case GroupRole:
        return static_cast<int>(entry.group);
    case GroupNameRole:
        return groupName(entry.group);
    case IconSourceRole: {
        const auto path = QLatin1String(":/org.pellan.vantrel/assets/icons/") + entry.icon + QLatin1String(".svg");
        // The result is either a resource path, such as the one ending in "cafe.svg" for the icon
        // "cafe", or the plain icon name "map-symbolic" if the style gave no icon or no such file
        // exists. Users of the role must accept both forms.
        return !entry.icon.isEmpty() && QFile::exists(path) ? path : QStringLiteral("map-symbolic");
    }
    case CuisineRole:
        return translatedCuisines(entry.element.tagValue("cuisine"), UnknownValue::Drop);
    case FallbackNameRole:
        return QString::fromUtf8(entry.element.tagValue(m_languages, "brand", "operator", "network"));
    case OpeningHoursRole:
        return QString::fromUtf8(entry.element.tagValue("opening_hours"));
    default:
        return {};
    }
}

QHash<int, QByteArray> AmenityModel::roleNames() const
{
    return {
        {NameRole, "name"},
        {CoordinateRole, "coordinate"},
        {LevelRole, "level"},
        {ElementRole, "element"},
        {TypeNameRole, "typeName"},
        {GroupRole, "group"},
        {GroupNameRole, "groupName"},
        {IconSourceRole, "iconSource"},
        {CuisineRole, "cuisine"},
        {FallbackNameRole, "fallbackName"},
        {OpeningHoursRole, "openingHours"},
    };
}

QString AmenityModel::groupName(Group group)
{
    const char *text = nullptr;
    switch (group) {
    case UndefinedGroup:
        return {};
    case FoodGroup:
        text = "Food & Drinks";
        break;
    case ShopGroup:
        text = "Shops";
        break;
    case ToiletGroup:
        text = "Toilets";
        break;
    case AmenityGroup:
        text = "Amenities";
        break;
    case HealthcareGroup:
        text = "Healthcare";
        break;
    case AccommodationGroup:
        text = "Accommodations";
        break;
    }
    // The text stays null for a value outside the enum, which gives an empty name like the
    // undefined group.
    return text ? Lingra::Message("vantrel", "amenity category", text).toString() : QString();
}

// Translates each part of the type tag, drops those without a known name and joins the rest in the
// manner of the current locale. populate() only keeps elements with at least one known part.
QString AmenityModel::typeName(const Entry &entry) const
{
    QStringList names;
    for (const auto &part : typeValues(entry.element.tagValue(entry.typeKey.constData()))) {
        auto name = translatedTypeName(part, UnknownValue::Drop);
        if (!name.isEmpty()) {
            names.push_back(std::move(name));
        }
    }
    return QLocale().createSeparatedList(names);
}

// Evaluates the style sheet for the elements of each level and reads the outcome as a
// classification, not as drawing instructions: opacity says whether to list the element, the layer
// gives its group, the font family names the tag with its type, and the icon image gives its icon.
// Afterwards duplicates are removed and the entries put in group order. It appends to m_entries,
// so that must be empty on entry.
void AmenityModel::populate() const
{
    const auto &dataSet = m_data.dataSet();
    // Looked up once, since the key is the same for all elements of the data set.
    const auto layerKey = dataSet.tagKey("layer");
    const auto bbox = m_data.boundingBox();

    for (const auto &[level, elements] : m_data.levelMap()) {
        for (const auto e : elements) {
            if (!bbox.contains(e.center())) {
                continue;
            }
            MapCSSState state;
            state.element = e;
            // The result object is reused for all elements, so it is emptied first to keep
            // declarations of the previous element out of this one.
            m_result.clear();
            m_style.evaluate(std::move(state), m_result);
            const auto &layer = std::as_const(m_result)[LayerSelectorKey()];

            const auto *opacity = layer.declaration(MapCSSProperty::Opacity);
            // Only fully opaque elements are listed: a missing opacity or 0.5 skips the element, 1
            // keeps it. The negated comparison also rejects NaN.
            if (!opacity || !(opacity->doubleValue() >= 1.0)) {
                continue;
            }
            const auto group = groupForLayer(layer.tagValue(layerKey));
            if (group == UndefinedGroup) {
                continue;
            }
            // The font family holds a tag key here. With the key "shop", the element's type is the
            // value of its shop tag.
            const auto *font = layer.declaration(MapCSSProperty::FontFamily);
            if (!font || font->keyValue().isEmpty()) {
                continue;
            }
            const auto typeKey = font->keyValue();
            const auto types = typeValues(e.tagValue(typeKey.constData()));
            // One translatable part is enough, so "cafe;xyz" stays if only "cafe" is known.
            // Without any, the row would have no type name to show.
            if (std::none_of(types.begin(), types.end(), [](const auto &t) {
                    return !translatedTypeName(t, UnknownValue::Drop).isEmpty();
                })) {
                qCDebug(QuickLog) << "unknown type:" << types << e.url();
                continue;
            }

            QString icon;
            if (const auto *iconDecl = layer.declaration(MapCSSProperty::IconImage)) {
                icon = iconDecl->stringValue();
                // The style can give the icon as a literal name or as a tag key. With the key
                // "amenity", an element tagged amenity=cafe gets the icon "cafe".
                if (icon.isEmpty() && !iconDecl->keyValue().isEmpty()) {
                    icon = QString::fromUtf8(e.tagValue(iconDecl->keyValue().constData()));
                }
            }
            // An element that is on several levels gets one entry for each of them at first.
            m_entries.push_back(Entry{e, level.numericLevel(), group, typeKey, icon});
        }
    }

    // Brings the entries of one element together, the one closest to level 0 first: of the levels
    // -10, 20 and 30, -10 leads. The removal below relies on both, as std::unique only compares
    // neighbours and keeps the first of them.
    std::sort(m_entries.begin(), m_entries.end(), [](const Entry &lhs, const Entry &rhs) {
        if (lhs.element == rhs.element) {
            return std::abs(lhs.level) < std::abs(rhs.level);
        }
        return lhs.element < rhs.element;
    });
    m_entries.erase(std::unique(m_entries.begin(), m_entries.end(),
                                [](const Entry &lhs, const Entry &rhs) {
                                    return lhs.element == rhs.element;
                                }),
                    m_entries.end());
    // Has to come after the removal of duplicates, which needs the order by element. Being stable,
    // it keeps that order within each group.
    std::stable_sort(m_entries.begin(), m_entries.end(), [](const Entry &lhs, const Entry &rhs) {
        return lhs.group < rhs.group;
    });

    qCDebug(QuickLog) << m_entries.size() << "amenities found";
}

AmenitySortFilterProxyModel::AmenitySortFilterProxyModel(QObject *parent)
    : QSortFilterProxyModel(parent)
    , m_collator(QLocale())
{
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
    m_collator.setIgnorePunctuation(true);
    setDynamicSortFilter(true);
    // Connected in the constructor, ahead of any outside listener, so the rows are already
    // filtered again when others hear of the new filter.
    connect(this, &AmenitySortFilterProxyModel::filterStringChanged, this, &QSortFilterProxyModel::invalidate);
}

AmenitySortFilterProxyModel::~AmenitySortFilterProxyModel() = default;

void AmenitySortFilterProxyModel::setSourceModel(QAbstractItemModel *model)
{
    // not from sourceModelChanged(): that arrives in the middle of the proxy's reset
    QSortFilterProxyModel::setSourceModel(model);
    // A sort proxy keeps the source order until sort() is called, so without this lessThan() would
    // go unused. With dynamic sorting on, later source changes are sorted in as well.
    sort(0, Qt::AscendingOrder);
}

namespace {
// Travellers type "cafe" for "Café" and "café" for the type "Cafe": compare without accents as well.
QString foldedForSearch(const QString &text)
{
    // Form D splits "é" into "e" and a combining accent. The accent is a nonspacing mark and is
    // removed below, so "Café" ends up as "cafe".
    auto folded = text.normalized(QString::NormalizationForm_D);
    folded.removeIf([](QChar c) {
        return c.category() == QChar::Mark_NonSpacing;
    });
    return folded.toCaseFolded();
}
}

QString AmenitySortFilterProxyModel::filterString() const
{
    return m_filter;
}

void AmenitySortFilterProxyModel::setFilterString(const QString &filterString)
{
    if (m_filter == filterString) {
        return;
    }
    m_filter = filterString;
    // Both forms of the filter must be updated before the signal, because it runs the filter again
    // at once and filterAcceptsRow() reads both.
    m_foldedFilter = foldedForSearch(filterString);
    Q_EMIT filterStringChanged();
}

// Accepts a row if the filter text occurs in any one of the roles below, so a search for "toilets"
// also finds entries by their group. An empty filter accepts everything.
bool AmenitySortFilterProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    if (m_filter.isEmpty()) {
        return true;
    }
    const auto idx = sourceModel()->index(sourceRow, 0, sourceParent);
    for (const int role : {AmenityModel::NameRole, AmenityModel::TypeNameRole, AmenityModel::GroupNameRole, AmenityModel::FallbackNameRole,
                           AmenityModel::CuisineRole}) {
        const auto text = idx.data(role).toString();
        // The folded comparison ignores accents but has to normalise the text, so it only runs if
        // the plain one fails.
        if (text.contains(m_filter, Qt::CaseInsensitive) || foldedForSearch(text).contains(m_foldedFilter)) {
            return true;
        }
    }
    return false;
}

// Orders by group number first, then by name in the rules of the locale. The group has to come
// first to keep each group's rows together.
bool AmenitySortFilterProxyModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const auto leftGroup = left.data(AmenityModel::GroupRole).toInt();
    const auto rightGroup = right.data(AmenityModel::GroupRole).toInt();
    if (leftGroup != rightGroup) {
        return leftGroup < rightGroup;
    }
    // Entries without a name are sorted by their type name, so they appear among the named ones
    // and not all at the top.
    const auto sortText = [](const QModelIndex &idx) {
        auto text = idx.data(AmenityModel::NameRole).toString();
        return text.isEmpty() ? idx.data(AmenityModel::TypeNameRole).toString() : text;
    };
    return m_collator.compare(sortText(left), sortText(right)) < 0;
}

#include "moc_amenitymodel.cpp"
