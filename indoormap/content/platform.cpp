// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "platform.h"

#include <osm/geometry.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <optional>

using namespace Vantrel;

namespace Vantrel {
// Stores platforms and their sections as reference-counted data, decides whether two partly known
// platforms are one, and unites them. isSame() first rejects on contradictions in level, mode,
// name and geometry, then looks for positive evidence, from shared or connected elements down to
// short distances. merge() does not ask isSame(); it takes the pair as matching, fills gaps on the
// left from the right and joins tracks and sections. Getters such as edge() fall back to other
// elements, so both functions read the stored elements directly.
class PlatformSectionPrivate : public QSharedData
{
public:
    QString name;
    OSM::Element position;
};

class PlatformPrivate : public QSharedData
{
public:
    QString name;
    OSM::Element stopPoint;
    OSM::Element edge;
    OSM::Element area;
    std::vector<OSM::Element> track;
    Platform::Mode mode = Platform::Rail;
    int level = Platform::NoLevel;
    std::vector<PlatformSection> sections;
    QString ifopt;
    QStringList lines;
};
}

PlatformSection::PlatformSection()
    : d(new PlatformSectionPrivate)
{
}
PlatformSection::PlatformSection(const PlatformSection &) = default;
PlatformSection::PlatformSection(PlatformSection &&) noexcept = default;
PlatformSection &PlatformSection::operator=(const PlatformSection &) = default;
PlatformSection &PlatformSection::operator=(PlatformSection &&) noexcept = default;
PlatformSection::~PlatformSection() = default;

QString PlatformSection::name() const
{
    return d->name;
}
void PlatformSection::setName(const QString &name)
{
    d->name = name;
}
OSM::Element PlatformSection::position() const
{
    return d->position;
}
void PlatformSection::setPosition(const OSM::Element &position)
{
    d->position = position;
}
bool PlatformSection::isValid() const
{
    return !d->name.isEmpty() && !d->position.isNull();
}

Platform::Platform()
    : d(new PlatformPrivate)
{
}
Platform::Platform(const Platform &) = default;
Platform::Platform(Platform &&) noexcept = default;
Platform &Platform::operator=(const Platform &) = default;
Platform &Platform::operator=(Platform &&) noexcept = default;
Platform::~Platform() = default;

bool Platform::isValid() const
{
    return !d->name.isEmpty() && position().isValid() && d->mode != Unknown;
}

QString Platform::name() const
{
    return d->name;
}
void Platform::setName(const QString &name)
{
    d->name = name;
}

int Platform::level() const
{
    // 0 is also a real level, so hasLevel() is needed to tell the two cases apart.
    return hasLevel() ? d->level : 0;
}
bool Platform::hasLevel() const
{
    return d->level != NoLevel;
}
void Platform::setLevel(int level)
{
    d->level = level;
}

// The stop point wins over the centre of the area; an edge is not consulted.
OSM::Coordinate Platform::position() const
{
    if (d->stopPoint) {
        return d->stopPoint.center();
    }
    return d->area ? d->area.center() : OSM::Coordinate();
}

OSM::Element Platform::stopPoint() const
{
    return d->stopPoint;
}
void Platform::setStopPoint(OSM::Element stop)
{
    d->stopPoint = stop;
}
// Falls back to the stop point, and area() in turn falls back to this, so a non-null result does
// not prove that an edge was set.
OSM::Element Platform::edge() const
{
    return d->edge ? d->edge : d->stopPoint;
}
void Platform::setEdge(OSM::Element edge)
{
    d->edge = edge;
}
OSM::Element Platform::area() const
{
    return d->area ? d->area : edge();
}
void Platform::setArea(OSM::Element area)
{
    d->area = area;
}

const std::vector<OSM::Element> &Platform::track() const
{
    return d->track;
}
void Platform::setTrack(std::vector<OSM::Element> &&track)
{
    d->track = std::move(track);
}
// Returns a reference into this platform, not a new list: nothing is moved until the caller moves
// from it.
std::vector<OSM::Element> &&Platform::takeTrack()
{
    return std::move(d->track);
}

const std::vector<PlatformSection> &Platform::sections() const
{
    return d->sections;
}
void Platform::setSections(std::vector<PlatformSection> &&sections)
{
    d->sections = std::move(sections);
}
std::vector<PlatformSection> &&Platform::takeSections()
{
    return std::move(d->sections);
}

Platform::Mode Platform::mode() const
{
    return d->mode;
}
void Platform::setMode(Mode mode)
{
    d->mode = mode;
}

QString Platform::ifopt() const
{
    return d->ifopt;
}
void Platform::setIfopt(const QString &ifopt)
{
    d->ifopt = ifopt;
}

const QStringList &Platform::lines() const
{
    return d->lines;
}
void Platform::setLines(QStringList &&lines)
{
    d->lines = std::move(lines);
}
QStringList &&Platform::takeLines()
{
    return std::move(d->lines);
}

namespace {
// A relation stands for its first outer way.
const OSM::Way *lineWay(OSM::Element e, const OSM::DataSet &dataSet)
{
    if (const auto *w = e.way()) {
        return w;
    }
    if (const auto *r = e.relation()) {
        for (const auto &m : r->members) {
            if (m.type() == OSM::Type::Way && m.role().name() && std::strcmp(m.role().name(), "outer") == 0) {
                return dataSet.way(m.id);
            }
        }
    }
    return nullptr;
}

using Segment = std::pair<OSM::Id, OSM::Id>;

// Segments of a closed ring, direction-free; the pair closing the ring is (last, first), which is
// degenerate for a closed way and says nothing about a shared segment, so such pairs are left out.
std::vector<Segment> ringSegments(const std::vector<OSM::Id> &nodes)
{
    std::vector<Segment> segments;
    segments.reserve(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        // Nodes 1, 2, 3, 1 give (1,2), (2,3) and (1,3), and the wrap-around pair (1,1) is skipped.
        const auto a = nodes[i];
        const auto b = nodes[(i + 1) % nodes.size()];
        if (a != b) {
            segments.emplace_back(std::min(a, b), std::max(a, b));
        }
    }
    std::sort(segments.begin(), segments.end());
    return segments;
}

// Tells whether two different lines touch: open ways by a common end node, closed ways by a common
// segment. An element is not connected to itself, so callers test for equality separately; this
// also covers two null elements.
bool isConnected(OSM::Element x, OSM::Element y, const OSM::DataSet &dataSet)
{
    if (x == y) {
        return false;
    }
    const auto *wx = lineWay(x, dataSet);
    const auto *wy = lineWay(y, dataSet);
    if (!wx || !wy || wx->nodes.empty() || wy->nodes.empty()) {
        return false;
    }
    if (wx->isClosed() || wy->isClosed()) {
        // An open way never counts as connected to a closed one, and a ring needs more than two
        // nodes to be compared.
        if (!wx->isClosed() || !wy->isClosed() || wx->nodes.size() <= 2 || wy->nodes.size() <= 2) {
            return false;
        }
        const auto sx = ringSegments(wx->nodes);
        const auto sy = ringSegments(wy->nodes);
        // A single common corner is not enough. Rings 1, 2, 3, 4, 1 and 3, 2, 5, 3 share the
        // segment (2,3) and are connected.
        return std::any_of(sy.begin(), sy.end(), [&sx](const auto &s) {
            return std::binary_search(sx.begin(), sx.end(), s);
        });
    }
    const auto xf = wx->nodes.front();
    const auto xb = wx->nodes.back();
    const auto yf = wy->nodes.front();
    const auto yb = wy->nodes.back();
    return xf == yf || xf == yb || xb == yf || xb == yb;
}

// Requires every node of the way to be a node of the outline; lying close to it does not count.
bool isOnOutline(const OSM::Way *way, OSM::Element area, const OSM::DataSet &dataSet)
{
    if (way->nodes.empty()) {
        return true;
    }
    const auto path = area.outerPath(dataSet);
    std::vector<OSM::Id> ids;
    ids.reserve(path.size());
    for (const auto *n : path) {
        ids.push_back(n->id);
    }
    std::sort(ids.begin(), ids.end());
    return std::all_of(way->nodes.begin(), way->nodes.end(), [&ids](OSM::Id id) {
        return std::binary_search(ids.begin(), ids.end(), id);
    });
}

std::vector<const OSM::Node *> trackPath(const std::vector<OSM::Element> &track, const OSM::DataSet &dataSet)
{
    std::vector<const OSM::Node *> path;
    OSM::assemblePath(dataSet, track, path);
    return path;
}

// Gives the distance of the farthest section from the edge, else the area, else the track, so one
// remote section is enough to miss the limit. Without a line or without sections the result stays
// at -DBL_MAX, which isSame() recognises by its sign as no answer.
double sectionDistance(const PlatformPrivate &p, const std::vector<PlatformSection> &sections, const OSM::DataSet &dataSet)
{
    const auto line = p.edge ? p.edge : p.area;
    std::vector<const OSM::Node *> path;
    if (line) {
        path = line.outerPath(dataSet);
    } else if (!p.track.empty()) {
        path = trackPath(p.track, dataSet);
    } else {
        return -DBL_MAX;
    }
    double result = -DBL_MAX;
    for (const auto &s : sections) {
        result = std::max(result, OSM::distance(path, s.position().center()));
    }
    return result;
}

// In metres, like the next one; a distance equal to the limit is already too far.
constexpr double MaxStopDistance = 4.5;
constexpr double MaxSectionDistance = 5.0;

// Whether @p c lies outside the box of @p path widened by twice @p metres. The finder asks
// about every pair of stop and platform, and most lie far apart: the box answers those
// without the trigonometry of the exact distance.
bool isClearlyFar(const std::vector<const OSM::Node *> &path, OSM::Coordinate c, double metres)
{
    // False only means undecided, so isNear() goes on to the exact distance. Towards the poles a
    // degree of longitude shrinks quickly, and an empty path has no box.
    if (path.empty() || !c.isValid() || std::abs(c.latF()) > 80.0) {
        return false;
    }
    constexpr double MetresPerDegree = 111'195.0;
    // In units of 1e-7 degree: for 4.5 metres, 9 / 111195 * 1e7 is about 809.4, so the margin is
    // 810.
    const auto latMargin = static_cast<std::int64_t>(2.0 * metres / MetresPerDegree * 1e7) + 1;
    // A degree of longitude shrinks with the cosine of the latitude, so the margin grows: at 60
    // degrees, 4.5 metres give 1619.
    const auto lonMargin = static_cast<std::int64_t>(2.0 * metres / (MetresPerDegree * std::cos(c.latF() * std::numbers::pi / 180.0)) * 1e7) + 1;
    const auto [minLat, maxLat] = std::minmax_element(path.begin(), path.end(), [](const OSM::Node *a, const OSM::Node *b) {
        return a->coordinate.latitude < b->coordinate.latitude;
    });
    const auto [minLon, maxLon] = std::minmax_element(path.begin(), path.end(), [](const OSM::Node *a, const OSM::Node *b) {
        return a->coordinate.longitude < b->coordinate.longitude;
    });
    // Signed 64-bit values keep the margins from wrapping around at the ends of the coordinate
    // range.
    const auto lat = static_cast<std::int64_t>(c.latitude);
    const auto lon = static_cast<std::int64_t>(c.longitude);
    return lat < static_cast<std::int64_t>((*minLat)->coordinate.latitude) - latMargin
        || lat > static_cast<std::int64_t>((*maxLat)->coordinate.latitude) + latMargin
        || lon < static_cast<std::int64_t>((*minLon)->coordinate.longitude) - lonMargin
        || lon > static_cast<std::int64_t>((*maxLon)->coordinate.longitude) + lonMargin;
}

bool isNear(OSM::Element line, OSM::Element point, const OSM::DataSet &dataSet)
{
    const auto path = line.outerPath(dataSet);
    const auto c = point.center();
    return !isClearlyFar(path, c, MaxStopDistance) && OSM::distance(path, c) < MaxStopDistance;
}
}

bool Platform::isSame(const Platform &lhs, const Platform &rhs, const OSM::DataSet &dataSet)
{
    // If both carry an ifopt it decides alone, in either direction; if one is missing, the
    // comparison goes on with the rest.
    if (!lhs.ifopt().isEmpty() && !rhs.ifopt().isEmpty()) {
        return lhs.ifopt() == rhs.ifopt();
    }

    const auto &l = *lhs.d;
    const auto &r = *rhs.d;

    // The steps up to the outline test can only reject, so the cheap ones go first; the
    // connectivity facts are computed when a step needs them.
    if (lhs.hasLevel() && rhs.hasLevel() && l.level != r.level) {
        return false;
    }
    if (l.mode != Unknown && r.mode != Unknown && l.mode != r.mode) {
        return false;
    }
    // Different names reject only if both are plausible: "3" and "4" do, "3" and "Platform 3" do
    // not.
    if (!l.name.isEmpty() && !r.name.isEmpty() && l.name != r.name && isPlausibleName(l.name) && isPlausibleName(r.name)) {
        return false;
    }

    // Each fact is filled on first use and kept, since several steps below ask for it again.
    std::optional<bool> edgeConnectedFact;
    std::optional<bool> areaConnectedFact;
    std::optional<bool> trackConnectedFact;
    const auto edgeConnected = [&]() {
        if (!edgeConnectedFact) {
            edgeConnectedFact = isConnected(l.edge, r.edge, dataSet);
        }
        return *edgeConnectedFact;
    };
    const auto areaConnected = [&]() {
        if (!areaConnectedFact) {
            areaConnectedFact = isConnected(l.area, r.area, dataSet);
        }
        return *areaConnectedFact;
    };
    const auto trackConnected = [&]() {
        if (!trackConnectedFact) {
            trackConnectedFact = std::any_of(l.track.begin(), l.track.end(), [&](OSM::Element lt) {
                return std::any_of(r.track.begin(), r.track.end(), [&](OSM::Element rt) {
                    return isConnected(lt, rt, dataSet);
                });
            });
        }
        return *trackConnectedFact;
    };
    // Needed besides trackConnected(), because isConnected() is false for one and the same
    // element.
    const bool trackShared = std::any_of(l.track.begin(), l.track.end(), [&](OSM::Element lt) {
        return std::find(r.track.begin(), r.track.end(), lt) != r.track.end();
    });

    // Different stop points may belong to one platform, provided the tracks are equal or touch.
    if (l.stopPoint && r.stopPoint && l.stopPoint != r.stopPoint && l.track != r.track && !trackConnected()) {
        return false;
    }
    if (l.edge && r.edge && l.edge != r.edge && !edgeConnected()) {
        return false;
    }
    if (l.area && r.area && l.area != r.area && !areaConnected()) {
        return false;
    }
    if (!l.track.empty() && !r.track.empty() && !trackShared && !trackConnected()) {
        return false;
    }
    // With no link between the edges or the areas themselves, an edge way known on one side must
    // run along the outline of the area known on the other.
    if (!edgeConnected() && !areaConnected()) {
        if (l.area && r.edge.way() && !isOnOutline(r.edge.way(), l.area, dataSet)) {
            return false;
        }
        if (r.area && l.edge.way() && !isOnOutline(l.edge.way(), r.area, dataSet)) {
            return false;
        }
    }
    // No contradiction was found up to here; from now on the first evidence that applies decides.
    if (l.stopPoint && l.stopPoint == r.stopPoint) {
        return true;
    }
    if (trackShared || edgeConnected() || (l.edge && l.edge == r.edge)) {
        return true;
    }
    // The distance is the final answer here, also when it says no; the later steps are then not
    // reached.
    if (l.edge && r.stopPoint) {
        return isNear(l.edge, r.stopPoint, dataSet);
    }
    if (r.edge && l.stopPoint) {
        return isNear(r.edge, l.stopPoint, dataSet);
    }
    // Ranks behind the edge tests, so a stop too far from an edge rejects even if the areas touch.
    if (areaConnected()) {
        return true;
    }
    if (l.area && r.stopPoint) {
        return isNear(l.area, r.stopPoint, dataSet);
    }
    if (r.area && l.stopPoint) {
        return isNear(r.area, l.stopPoint, dataSet);
    }
    // Equal emptiness with unequal text means that both are named and differ. At least one name is
    // implausible, as two plausible ones were rejected above.
    if (l.name.isEmpty() == r.name.isEmpty() && l.name != r.name) {
        return trackConnected();
    }
    // A negative distance means no answer, so the same test is then tried the other way round.
    if (const auto dist = sectionDistance(l, r.sections, dataSet); dist >= 0.0) {
        return dist < MaxSectionDistance;
    }
    if (const auto dist = sectionDistance(r, l.sections, dataSet); dist >= 0.0) {
        return dist < MaxSectionDistance;
    }
    return trackConnected();
}

namespace {
// Orders by name, then by position, which puts equal names side by side as merge() needs.
bool sectionLess(const PlatformSection &a, const PlatformSection &b)
{
    const auto c = a.name().compare(b.name());
    return c == 0 ? a.position() < b.position() : c < 0;
}

std::vector<PlatformSection> sortedSections(std::vector<PlatformSection> sections)
{
    std::sort(sections.begin(), sections.end(), sectionLess);
    return sections;
}
}

Platform Platform::merge(const Platform &lhs, const Platform &rhs, const OSM::DataSet &dataSet)
{
    const auto &l = *lhs.d;
    const auto &r = *rhs.d;
    Platform p;
    auto &m = *p.d;
    m.name = preferredName(l.name, r.name);
    m.stopPoint = l.stopPoint ? l.stopPoint : r.stopPoint;
    m.edge = l.edge ? l.edge : r.edge;
    m.area = l.area ? l.area : r.area;
    m.track = l.track;
    for (const auto t : r.track) {
        if (std::find(m.track.begin(), m.track.end(), t) == m.track.end()) {
            m.track.push_back(t);
        }
    }
    m.level = lhs.hasLevel() ? l.level : r.level;
    m.ifopt = l.ifopt.isEmpty() ? r.ifopt : l.ifopt;
    m.lines = l.lines.isEmpty() ? r.lines : l.lines;
    // The larger enumerator wins, so the order of the Mode values matters.
    m.mode = std::max(l.mode, r.mode);

    std::optional<std::vector<const OSM::Node *>> path;
    const auto distanceToPath = [&](const PlatformSection &s) {
        // The path is needed only when two sections share a name, so it is built at the first such
        // clash.
        if (!path) {
            path = m.edge ? m.edge.outerPath(dataSet) : trackPath(m.track, dataSet);
        }
        // Without a path all distances are 0, and the strict comparison in append() keeps the
        // section already there.
        return path->empty() ? 0.0 : OSM::distance(*path, s.position().center());
    };
    // Keeps one section per name, the one nearer to the path. Looking at the last entry alone
    // suffices because input arrives sorted by name.
    const auto append = [&](const PlatformSection &s) {
        if (!m.sections.empty() && m.sections.back().name() == s.name()) {
            if (distanceToPath(s) < distanceToPath(m.sections.back())) {
                m.sections.back() = s;
            }
            return;
        }
        m.sections.push_back(s);
    };

    const auto ls = sortedSections(l.sections);
    const auto rs = sortedSections(r.sections);
    auto li = ls.begin();
    auto ri = rs.begin();
    // Merges both sorted lists in one pass. A, B with B, C gives A, B, C: a B at the same position
    // is taken once, while two at different positions both go to append(), which picks one.
    while (li != ls.end() || ri != rs.end()) {
        if (ri == rs.end() || (li != ls.end() && sectionLess(*li, *ri))) {
            append(*li++);
        } else if (li == ls.end() || sectionLess(*ri, *li)) {
            append(*ri++);
        } else {
            append(*li++);
            ++ri;
        }
    }
    return p;
}

bool Platform::isPlausibleName(const QString &name)
{
    // "^(\d{1,3}[a-z]?|[A-Z])$", written out: the finder asks this for every pair it compares
    if (name.size() == 1 && name[0] >= QLatin1Char('A') && name[0] <= QLatin1Char('Z')) {
        return true;
    }
    qsizetype digits = 0;
    // Counts up to four digits, so that "1234" is seen to be too long.
    while (digits < name.size() && digits < 4 && name[digits] >= QLatin1Char('0') && name[digits] <= QLatin1Char('9')) {
        ++digits;
    }
    if (digits == 0 || digits > 3) {
        return false;
    }
    return digits == name.size() || (digits + 1 == name.size() && name[digits] >= QLatin1Char('a') && name[digits] <= QLatin1Char('z'));
}

// Prefers a non-empty name, then a plausible one, then the shorter, and the left one on a tie:
// "Platform 3" and "3" give "3".
QString Platform::preferredName(const QString &lhs, const QString &rhs)
{
    if (lhs.isEmpty()) {
        return rhs;
    }
    if (rhs.isEmpty()) {
        return lhs;
    }
    if (isPlausibleName(lhs)) {
        return lhs;
    }
    if (isPlausibleName(rhs)) {
        return rhs;
    }
    return rhs.size() < lhs.size() ? rhs : lhs;
}
