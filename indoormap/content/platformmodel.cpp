// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "platformmodel.h"
#include "platformfinder.h"

#include <indoormap/logging.h>

#include <osm/element.h>

#include <QPointF>
#include <QRegularExpression>
#include <QTimer>

using namespace Vantrel;

namespace {
// Serves a two-level tree: platforms are the top rows, their sections the child rows, and the
// internal id tells them apart (this value for a platform, the parent's row number for a section).
// setMapData() finds the platforms and builds a label node for each platform and section. A change
// of the map or of a requested platform starts a timer, whose timeout matches both requests to
// rows, writes "1" or "0" into the label tags and emits dataChanged. The platform and label
// vectors share their row order, so they have to be filled and cleared together.
constexpr quintptr PlatformRowId = ~quintptr(0);
}

namespace Vantrel {
// The two requests survive a change of map and are matched again, while platforms, rows and labels
// belong to the current map.
class PlatformModelPrivate
{
public:
    explicit PlatformModelPrivate(PlatformModel *model)
        : q(model)
    {
    }

    void createLabels();
    [[nodiscard]] int matchPlatform(const Platform &platform) const;
    void applySectionSelection(int row, OSM::TagKey tag, QStringView expression);
    /** Tags the newly matched row; returns it. */
    int updateSide(int previousRow, const Platform &request, OSM::TagKey tag);
    void notifyUnmarked(int row);
    void notifySide(int row, const Platform &request, OSM::TagKey tag);
    void runMatching();

    PlatformModel *q;
    MapData data;
    std::vector<Platform> platforms;
    std::vector<OSM::UniqueElement> platformLabels;
    // Indexed by platform row, then by section row.
    std::vector<std::vector<OSM::UniqueElement>> sectionLabels;
    OSM::TagKey arrivalTag;
    OSM::TagKey departureTag;
    Platform arrival;
    Platform departure;
    // -1 while nothing matches, otherwise a valid index into platforms and both label vectors.
    int arrivalRow = -1;
    int departureRow = -1;
    QTimer matchTimer;
};
}

namespace {
// The node stands on its own and is not added to the data set's nodes, so the loaded elements stay
// as they are.
OSM::UniqueElement makeLabel(OSM::Coordinate coordinate, OSM::TagKey tag, const QString &value)
{
    auto *node = new OSM::Node;
    node->id = OSM::DataSet::nextInternalId();
    node->coordinate = coordinate;
    OSM::UniqueElement label(node);
    label.setTagValue(tag, value.toUtf8());
    return label;
}

// "12 A-C" asks for sections A-C; "12" for the whole platform
QStringView effectiveSections(const QString &name)
{
    QStringView v(name);
    qsizetype i = 0;
    while (i < v.size() && (v[i].isDigit() || v[i].isSpace())) {
        ++i;
    }
    // For "12 A-C" the loop stops at 3 and leaves "A-C"; for "12" nothing is left. The view points
    // into the caller's string and must not outlive it.
    return v.mid(i);
}
}

PlatformModel::PlatformModel(QObject *parent)
    : QAbstractItemModel(parent)
    , d(std::make_unique<PlatformModelPrivate>(this))
{
    d->matchTimer.setSingleShot(true);
    // With interval 0 the timeout comes once control is back in the event loop. Restarting a
    // pending timer adds no second timeout, so setting map, arrival and departure in a row costs
    // one matching run. Until then the row getters do not reflect the new requests.
    d->matchTimer.setInterval(0);
    connect(&d->matchTimer, &QTimer::timeout, this, [this]() {
        d->runMatching();
    });
    const auto startMatching = [this]() {
        d->matchTimer.start();
    };
    connect(this, &PlatformModel::mapDataChanged, this, startMatching);
    connect(this, &PlatformModel::arrivalPlatformChanged, this, startMatching);
    connect(this, &PlatformModel::departurePlatformChanged, this, startMatching);
}

PlatformModel::~PlatformModel() = default;

MapData PlatformModel::mapData() const
{
    return d->data;
}

void PlatformModel::setMapData(const MapData &data)
{
    // Equal means sharing the same data, not having the same content, so this is a cheap pointer
    // comparison.
    if (d->data == data) {
        return;
    }
    beginResetModel();
    d->platforms.clear();
    d->platformLabels.clear();
    d->sectionLabels.clear();
    // The rows refer to the platforms just cleared. Left as they were, the next updateSide() would
    // index label vectors that no longer have them.
    d->arrivalRow = -1;
    d->departureRow = -1;
    d->data = data;
    if (!d->data.isEmpty()) {
        PlatformFinder finder;
        d->platforms = finder.find(d->data);
        d->arrivalTag = d->data.dataSet().makeTagKey("mx:arrival", OSM::StringMemory::Transient);
        d->departureTag = d->data.dataSet().makeTagKey("mx:departure", OSM::StringMemory::Transient);
        d->createLabels();
    }
    endResetModel();
    // Also starts the matching that looks for both requests in the new map; until it has run, both
    // rows are -1.
    Q_EMIT mapDataChanged();
    Q_EMIT platformIndexChanged();
}

// Appends in platform order, so both label vectors have to be empty on entry, as setMapData()
// leaves them.
void PlatformModelPrivate::createLabels()
{
    auto &ds = data.dataSet();
    const auto platformTag = ds.makeTagKey("mx:platform", OSM::StringMemory::Transient);
    const auto sectionTag = ds.makeTagKey("mx:platform_section", OSM::StringMemory::Transient);
    platformLabels.reserve(platforms.size());
    sectionLabels.reserve(platforms.size());
    for (const auto &p : platforms) {
        platformLabels.push_back(makeLabel(p.position(), platformTag, p.name()));
        std::vector<OSM::UniqueElement> sections;
        sections.reserve(p.sections().size());
        for (const auto &s : p.sections()) {
            sections.push_back(makeLabel(s.position().center(), sectionTag, s.name()));
        }
        sectionLabels.push_back(std::move(sections));
    }
}

bool PlatformModel::isEmpty() const
{
    return d->platforms.empty();
}

int PlatformModel::arrivalPlatformRow() const
{
    return d->arrivalRow;
}

int PlatformModel::departurePlatformRow() const
{
    return d->departureRow;
}

Platform PlatformModel::arrivalPlatform() const
{
    return d->arrival;
}

void PlatformModel::setArrivalPlatform(const Platform &platform)
{
    // There is no comparison with the old value: each call emits the signal and thereby starts a
    // new matching run.
    d->arrival = platform;
    Q_EMIT arrivalPlatformChanged();
}

Platform PlatformModel::departurePlatform() const
{
    return d->departure;
}

void PlatformModel::setDeparturePlatform(const Platform &platform)
{
    d->departure = platform;
    Q_EMIT departurePlatformChanged();
}

void PlatformModel::setArrivalPlatform(const QString &name, Platform::Mode mode)
{
    d->arrival.setName(name);
    d->arrival.setMode(mode);
    Q_EMIT arrivalPlatformChanged();
}

void PlatformModel::setDeparturePlatform(const QString &name, Platform::Mode mode)
{
    d->departure.setName(name);
    d->departure.setMode(mode);
    Q_EMIT departurePlatformChanged();
}

// Goes from the strongest evidence to the weakest: same ifopt, then same name and mode, then same
// mode and the number in front of the section letters. The first row that fits wins, and -1 means
// that none does.
int PlatformModelPrivate::matchPlatform(const Platform &platform) const
{
    const auto rows = static_cast<int>(platforms.size());
    if (!platform.ifopt().isEmpty()) {
        for (int i = 0; i < rows; ++i) {
            if (platforms[i].ifopt() == platform.ifopt()) {
                return i;
            }
        }
    }
    const auto name = platform.name();
    // A request that was never set ends here; without this check it could match an unnamed
    // platform of the same mode.
    if (name.isEmpty()) {
        return -1;
    }
    // A platform that is itself named "12A" is found here, before the section rule below can
    // reduce the request to "12".
    for (int i = 0; i < rows; ++i) {
        if (platforms[i].name() == name && platforms[i].mode() == platform.mode()) {
            return i;
        }
    }
    // Captures the number without its sections: "12 A-C" and "12A" both give "12". A plain "12"
    // has no letter behind it and does not match.
    static const QRegularExpression withSections(QStringLiteral("(\\d+)\\s?[A-Z-]+"));
    const auto match = withSections.match(name);
    if (!match.hasMatch()) {
        return -1;
    }
    const auto number = match.captured(1);
    for (int i = 0; i < rows; ++i) {
        const auto &p = platforms[i];
        if (p.mode() == platform.mode() && p.name().size() < name.size() && p.name() == number) {
            return i;
        }
    }
    return -1;
}

// Turns an expression such as "A-C,E" into the letters "ABCE", then tags the sections with these
// names "1" and the others "0". It emits nothing, so announcing the change is up to the caller.
void PlatformModelPrivate::applySectionSelection(int row, OSM::TagKey tag, QStringView expression)
{
    if (row < 0) {
        return;
    }
    QString selected;
    for (const auto part : expression.split(QLatin1Char(','))) {
        // A range has to ascend: "A-C" adds A, B and C, while "C-A" ends in the debug message
        // below.
        if (part.size() == 3 && part[1] == QLatin1Char('-') && part[0] < part[2]) {
            for (auto c = part[0].unicode(); c <= part[2].unicode(); ++c) {
                selected.push_back(QChar(c));
            }
        } else if (part.size() == 1) {
            selected.push_back(part[0]);
        } else {
            // The part is skipped and the others still count. An empty expression arrives as one
            // empty part, so it ends here too and leaves the sections at "0"; updateSide() clears
            // a row this way.
            qCDebug(Log) << "failed to parse platform section expression:" << part;
        }
    }

    const auto &sections = platforms[row].sections();
    auto &labels = sectionLabels[row];
    std::size_t count = 0;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const auto name = sections[i].name();
        // Only sections with a one-character name can be selected, and the comparison is
        // case-sensitive.
        const bool isSelected = name.size() == 1 && selected.contains(name[0]);
        labels[i].setTagValue(tag, isSelected ? "1" : "0");
        count += isSelected ? 1 : 0;
    }
    // the whole platform is no particular part of it
    if (count == sections.size()) {
        // With sections A to D, a request for "A-D" selects four of four, so all go back to "0"
        // and only the platform label stays marked.
        for (auto &label : labels) {
            label.setTagValue(tag, "0");
        }
    }
}

int PlatformModelPrivate::updateSide(int previousRow, const Platform &request, OSM::TagKey tag)
{
    if (previousRow >= 0) {
        // Clearing comes before matching, so a request that finds the same row again still ends
        // with "1". The new row's sections are tagged later, in notifySide().
        platformLabels[previousRow].setTagValue(tag, "0");
        applySectionSelection(previousRow, tag, {});
    }
    const auto row = matchPlatform(request);
    if (row >= 0) {
        platformLabels[row].setTagValue(tag, "1");
    }
    return row;
}

// Needs the new rows to be stored already, because data() compares with them when a view reacts to
// the signal.
void PlatformModelPrivate::notifySide(int row, const Platform &request, OSM::TagKey tag)
{
    if (row < 0) {
        return;
    }
    const auto platformIndex = q->index(row, 0);
    Q_EMIT q->dataChanged(platformIndex, platformIndex);
    // The tags have to be in place before the sections are announced below. The section view
    // borrows from the name and is used up within this statement, so it should not be kept in a
    // variable.
    applySectionSelection(row, tag, effectiveSections(request.name()));
    const auto sectionCount = static_cast<int>(platforms[row].sections().size());
    if (sectionCount > 0) {
        // One dataChanged covers rows of a single parent, so the sections need a signal apart from
        // their platform's.
        Q_EMIT q->dataChanged(q->index(0, 0, platformIndex), q->index(sectionCount - 1, 0, platformIndex));
    }
}

void PlatformModelPrivate::notifyUnmarked(int row)
{
    const auto platformIndex = q->index(row, 0);
    Q_EMIT q->dataChanged(platformIndex, platformIndex);
    const auto sectionCount = static_cast<int>(platforms[row].sections().size());
    if (sectionCount > 0) {
        Q_EMIT q->dataChanged(q->index(0, 0, platformIndex), q->index(sectionCount - 1, 0, platformIndex));
    }
}

void PlatformModelPrivate::runMatching()
{
    const auto previousArrival = arrivalRow;
    const auto previousDeparture = departureRow;
    // Both rows are settled before the first signal goes out, so a slot cannot see one new and one
    // outdated row.
    arrivalRow = updateSide(arrivalRow, arrival, arrivalTag);
    departureRow = updateSide(departureRow, departure, departureTag);
    Q_EMIT q->platformIndexChanged();
    notifySide(arrivalRow, arrival, arrivalTag);
    notifySide(departureRow, departure, departureTag);
    // a row that lost its mark changed too, or a map would keep drawing the old mark
    for (const auto row : {previousArrival, previousDeparture}) {
        // If arrival moves from row 2 to row 5 while departure stays on row 2, notifySide() has
        // already announced row 2 for the departure side.
        if (row >= 0 && row != arrivalRow && row != departureRow) {
            notifyUnmarked(row);
        }
    }
}

int PlatformModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid()) {
        return static_cast<int>(d->platforms.size());
    }
    // A section's id is a row number, never PlatformRowId, so sections get 0 children and the tree
    // ends there.
    if (parent.internalId() == PlatformRowId && parent.row() >= 0 && parent.row() < static_cast<int>(d->platforms.size())) {
        return static_cast<int>(d->platforms[parent.row()].sections().size());
    }
    return 0;
}

int PlatformModel::columnCount(const QModelIndex &parent) const
{
    Q_UNUSED(parent);
    return 1;
}

QModelIndex PlatformModel::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column != 0 || row >= rowCount(parent)) {
        return {};
    }
    // The second section of the platform in row 3 becomes row 1 with id 3; parent() reads that 3
    // back as the platform's row.
    return createIndex(row, column, parent.isValid() ? static_cast<quintptr>(parent.row()) : PlatformRowId);
}

QModelIndex PlatformModel::parent(const QModelIndex &child) const
{
    if (!child.isValid() || child.internalId() == PlatformRowId) {
        return {};
    }
    return createIndex(static_cast<int>(child.internalId()), 0, PlatformRowId);
}

QVariant PlatformModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid()) {
        return {};
    }
    if (index.internalId() == PlatformRowId) {
        if (index.row() >= static_cast<int>(d->platforms.size())) {
            return {};
        }
        const auto &platform = d->platforms[index.row()];
        switch (role) {
        case Qt::DisplayRole:
            return platform.name();
        case CoordinateRole:
            return QPointF(platform.position().lonF(), platform.position().latF());
        case ElementRole:
            // Hands out the label node that carries the arrival and departure tags, not the OSM
            // element the platform came from.
            return QVariant::fromValue(d->platformLabels[index.row()].element());
        case LevelRole:
            return platform.level();
        case TransportModeRole:
            return static_cast<int>(platform.mode());
        case LinesRole:
            return platform.lines();
        case ArrivalPlatformRole:
            return index.row() == d->arrivalRow;
        case DeparturePlatformRole:
            return index.row() == d->departureRow;
        default:
            return {};
        }
    }

    const auto platformRow = static_cast<std::size_t>(index.internalId());
    // An index kept from before a reset may point past the current platforms or sections.
    if (platformRow >= d->platforms.size() || index.row() >= static_cast<int>(d->platforms[platformRow].sections().size())) {
        return {};
    }
    const auto &platform = d->platforms[platformRow];
    const auto &section = platform.sections()[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return section.name();
    case CoordinateRole: {
        const auto c = section.position().center();
        return QPointF(c.lonF(), c.latF());
    }
    case ElementRole:
        return QVariant::fromValue(d->sectionLabels[platformRow][index.row()].element());
    case LevelRole:
        // The level is taken from the platform the section belongs to.
        return platform.level();
    default:
        return {};
    }
}

QHash<int, QByteArray> PlatformModel::roleNames() const
{
    // Starts from the base names so that roles such as "display" stay available to QML.
    auto names = QAbstractItemModel::roleNames();
    names.insert(CoordinateRole, "coordinate");
    names.insert(ElementRole, "osmElement");
    names.insert(LevelRole, "level");
    names.insert(TransportModeRole, "mode");
    names.insert(LinesRole, "lines");
    names.insert(ArrivalPlatformRole, "isArrivalPlatform");
    names.insert(DeparturePlatformRole, "isDeparturePlatform");
    return names;
}
