// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "platformfinder.h"

#include <indoormap/loader/level.h>
#include <indoormap/loader/mapdata.h>

#include <osm/element.h>

#include <QCollator>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>

using namespace Vantrel;

namespace {
// Routes list every way of their whole length, nearly none of which carries a stop of the
// station: a bit test turns those away before the hash lookup. False means "certainly not".
class IdFilter
{
public:
    void insert(OSM::Id id) { m_bits.set(slot(id)); }
    [[nodiscard]] bool mayContain(OSM::Id id) const { return m_bits.test(slot(id)); }
    // Ids can share a bit, so a single id cannot be taken out again; the filter can only be
    // emptied as a whole.
    void clear() { m_bits.reset(); }

private:
    static constexpr int Bits = 13;
    // The multiplication wraps in unsigned 64-bit arithmetic, so negative ids are fine too. The
    // top 13 bits of the product give a slot from 0 to 8191, which stays inside the bitset.
    // Different ids may land in the same slot, which is why callers confirm a hit in the real map.
    static std::size_t slot(OSM::Id id) { return static_cast<std::size_t>((static_cast<std::uint64_t>(id) * 0x9E3779B97F4A7C15ull) >> (64 - Bits)); }
    std::bitset<std::size_t(1) << Bits> m_bits;
};
}

namespace Vantrel {
// Working state of one find() call. Scanning fills the three platform lists, the route pass adds
// lines through the stop index, and the merge steps then reduce all of it to m_platforms. Only the
// collator is meant to last from one call to the next.
class PlatformFinderPrivate
{
public:
    PlatformFinderPrivate();

    void resolveTagKeys();
    void scanElement(const MapLevel &level, OSM::Element e);
    void scanTrack(const MapLevel &level, OSM::Element e);
    [[nodiscard]] int levelForPlatform(const MapLevel &level, OSM::Element e) const;
    [[nodiscard]] static Platform::Mode modeForElement(OSM::Element e);
    [[nodiscard]] std::vector<PlatformSection> sectionsForPath(const std::vector<const OSM::Node *> &path, const QString &platformName) const;
    void addPlatform(Platform &&platform);
    void scanRoute(OSM::Element element, OSM::Element route);
    void scanRoute(const OSM::Node &node, OSM::Element route);
    void mergePlatformAreas();
    void finalizeResult();

    [[nodiscard]] const OSM::DataSet &dataSet() const { return m_data.dataSet(); }

    // Set at the start of find() and reset at its end; dataSet() reads from it, so the helpers
    // only work in between.
    MapData m_data;
    struct {
        OSM::TagKey level;
        OSM::TagKey platform_ref;
        OSM::TagKey platform_colon_ref;
        OSM::TagKey public_transport;
        OSM::TagKey railway;
        OSM::TagKey railway_platform_section;
        OSM::TagKey route;
        OSM::TagKey disused;
    } m_tag;
    QCollator m_collator;
    // While m_stopIndex is in use, rows here must not be removed or reordered, because the index
    // stores row numbers.
    std::vector<Platform> m_platforms;
    // Kept apart until the stops, edges and routes are done, since one area may belong to several
    // platforms in the result.
    std::vector<Platform> m_platformAreas;
    // Section signs and markers found on their own, each wrapped in a platform record that holds
    // little besides that section.
    std::vector<Platform> m_floatingSections;
    // first result row per stop point, and the stop points on each way, while routes are scanned
    std::unordered_map<OSM::Id, std::size_t> m_stopIndex;
    std::unordered_map<OSM::Id, std::vector<OSM::Id>> m_stopsOnWay;
    IdFilter m_stopFilter;
    IdFilter m_wayFilter;
};
}

PlatformFinderPrivate::PlatformFinderPrivate()
{
    // the C locale collates by code point and ignores numeric mode, which would list
    // platform 10 before 2; English collation is the neutral choice there
    if (QLocale().language() == QLocale::C) {
        m_collator.setLocale(QLocale(QLocale::English));
    }
    // Numeric mode compares runs of digits as numbers, so "2" sorts before "10". The same collator
    // orders lines, sections and platforms.
    m_collator.setNumericMode(true);
    m_collator.setIgnorePunctuation(true);
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
}

PlatformFinder::PlatformFinder()
    : d(std::make_unique<PlatformFinderPrivate>())
{
}
// Defined here because destroying the unique_ptr needs the complete private class.
PlatformFinder::~PlatformFinder() = default;

namespace {
QString toString(const QByteArray &value)
{
    return QString::fromUtf8(value);
}

// Strips a word like "Gleis" from a track name such as "Gleis 7".
QString trackNameFromWayName(const QString &name)
{
    // The first word found decides, and each occurrence of it is removed, whatever its case. A
    // name with none of these words gives an empty string, so an ordinary line name is not taken
    // for a track name.
    for (const auto word : {QLatin1String("platform"), QLatin1String("voie"), QLatin1String("gleis")}) {
        if (name.contains(word, Qt::CaseInsensitive)) {
            return QString(name).remove(word, Qt::CaseInsensitive).trimmed();
        }
    }
    return {};
}
}

std::vector<Platform> PlatformFinder::find(const MapData &data)
{
    // Must come before resolveTagKeys(), which looks the keys up in the data set reached through
    // m_data.
    d->m_data = data;
    d->resolveTagKeys();

    for (const auto &[level, elements] : data.levelMap()) {
        for (const auto e : elements) {
            if (e.tagsBegin() != e.tagsEnd()) {
                d->scanElement(level, e);
            }
        }
    }

    // Built only now, when scanning is over and the row numbers are settled. emplace() keeps the
    // first row if two rows share a stop point.
    d->m_stopIndex.clear();
    for (std::size_t i = 0; i < d->m_platforms.size(); ++i) {
        if (const auto stop = d->m_platforms[i].stopPoint()) {
            d->m_stopIndex.emplace(stop.id(), i);
            d->m_stopFilter.insert(stop.id());
        }
    }
    // Inverts the way-to-node lists for the stops only, so that a route's way members lead
    // straight to their stops without walking the nodes of each way again for each route.
    if (!d->m_stopIndex.empty()) {
        for (const auto &way : data.dataSet().ways) {
            for (const auto id : way.nodes) {
                if (d->m_stopFilter.mayContain(id) && d->m_stopIndex.count(id)) {
                    d->m_stopsOnWay[way.id].push_back(id);
                    d->m_wayFilter.insert(way.id);
                }
            }
        }
    }
    for (const auto &rel : data.dataSet().relations) {
        if (d->m_stopIndex.empty()) {
            break;
        }
        const auto route = OSM::Element(&rel).tagValue(d->m_tag.route);
        // "railway" is what "tracks" is now called: the line that trains run on, not a service
        if (!route.isEmpty() && route != "tracks" && route != "railway") {
            // The relation is passed twice: as the place where the walk starts and as the source
            // of the line names. Nested relations are walked too, but the lines still come from
            // this one.
            d->scanRoute(OSM::Element(&rel), OSM::Element(&rel));
        }
    }
    // The row numbers are of no use once finalizeResult() erases and sorts rows, and a later
    // find() has to start with empty lookups.
    d->m_stopIndex.clear();
    d->m_stopsOnWay.clear();
    d->m_stopFilter.clear();
    d->m_wayFilter.clear();

    // Areas go first so that loose sections meet platforms that are as complete as possible. A
    // section that matches none becomes a row of its own, which has neither stop point nor area
    // for a position and is dropped by the validity check in finalizeResult().
    d->mergePlatformAreas();
    for (auto &p : d->m_floatingSections) {
        d->addPlatform(std::move(p));
    }
    d->m_floatingSections.clear();
    d->finalizeResult();

    auto result = std::move(d->m_platforms);
    // A moved-from vector has an unspecified content, so it is cleared to give the next call a
    // known empty list.
    d->m_platforms.clear();
    d->m_data = MapData();
    return result;
}

void PlatformFinderPrivate::resolveTagKeys()
{
    // Tag keys are looked up per data set, so they are resolved again for each call. Doing it once
    // up front spares a lookup by name for each element scanned.
    const auto &ds = dataSet();
    m_tag.level = ds.tagKey("level");
    m_tag.platform_ref = ds.tagKey("platform_ref");
    m_tag.platform_colon_ref = ds.tagKey("platform:ref");
    m_tag.public_transport = ds.tagKey("public_transport");
    m_tag.railway = ds.tagKey("railway");
    m_tag.railway_platform_section = ds.tagKey("railway:platform:section");
    m_tag.route = ds.tagKey("route");
    m_tag.disused = ds.tagKey("disused");
}

void PlatformFinderPrivate::scanElement(const MapLevel &level, OSM::Element e)
{
    if (e.tagValue(m_tag.disused) == "yes") {
        return;
    }

    // A sign can serve several platforms: "1;2" in platform:ref gives two records, named "1" and
    // "2", with the same section. There is no return afterwards, as the element may also carry a
    // railway tag handled below.
    if (const auto ref = e.tagValue(m_tag.platform_colon_ref); !ref.isEmpty() && e.tagValue("pole") == "landmark_sign") {
        const auto sectionName = toString(e.tagValue("local_ref", "ref"));
        for (const auto &part : toString(ref).split(QLatin1Char(';'))) {
            Platform p;
            p.setName(part);
            p.setLevel(levelForPlatform(level, e));
            PlatformSection section;
            section.setName(sectionName);
            section.setPosition(e);
            p.setSections({section});
            m_floatingSections.push_back(std::move(p));
        }
    }

    const auto railway = e.tagValue(m_tag.railway);
    if (railway == "platform_marker") {
        // No platform name is set here, so finding the platform it belongs to is left to
        // Platform::isSame().
        Platform p;
        p.setLevel(levelForPlatform(level, e));
        PlatformSection section;
        section.setName(toString(e.tagValue("ref")));
        section.setPosition(e);
        p.setSections({section});
        m_floatingSections.push_back(std::move(p));
    }

    // Nodes end here; those that are stop positions are picked up by scanTrack() through the way
    // they lie on.
    if (e.type() == OSM::Type::Node || railway.isEmpty()) {
        return;
    }
    if (railway == "platform_edge") {
        if (e.type() != OSM::Type::Way) {
            return;
        }
        Platform p;
        p.setEdge(e);
        p.setName(toString(e.tagValue("local_ref", "ref")));
        p.setLevel(levelForPlatform(level, e));
        // Reads p.name(), so the name has to be set first: sections meant for another platform are
        // filtered out by it.
        p.setSections(sectionsForPath(e.outerPath(dataSet()), p.name()));
        p.setIfopt(toString(e.tagValue("ref:IFOPT")));
        addPlatform(std::move(p));
    } else if (railway == "platform") {
        // An area between two tracks often carries both names: "1/2" gives two records that share
        // area, level and mode. An area without a name still gives one record, because splitting
        // an empty string yields one empty part, and that record can take its name from a merge.
        static const QRegularExpression separators(QStringLiteral("[;,/\\+]"));
        const auto names = toString(e.tagValue("local_ref", "ref")).split(separators);
        const auto ifopts = toString(e.tagValue("ref:IFOPT")).split(QLatin1Char(';'));
        const auto path = e.outerPath(dataSet());
        const auto mode = modeForElement(e);
        const auto platformLevel = levelForPlatform(level, e);
        for (qsizetype i = 0; i < names.size(); ++i) {
            Platform p;
            p.setArea(e);
            p.setName(names[i]);
            p.setLevel(platformLevel);
            p.setMode(mode);
            p.setSections(sectionsForPath(path, names[i]));
            // Identifiers are matched to names by position, which only works with equal counts.
            // With names "1;2" and a single identifier it is unclear which platform is meant, so
            // none is set.
            if (ifopts.size() == names.size()) {
                p.setIfopt(ifopts[i]);
            }
            m_platformAreas.push_back(std::move(p));
        }
    } else if (railway != "disused" && e.type() == OSM::Type::Way) {
        // Reached by ways with any other railway value, so the kinds of track need no list. A way
        // without a stop position on it adds nothing.
        scanTrack(level, e);
    }
}

// Makes one platform record per stop position on the track, so a way with two stops gives two
// records that share the track.
void PlatformFinderPrivate::scanTrack(const MapLevel &level, OSM::Element e)
{
    const auto bbox = m_data.boundingBox();
    std::optional<std::vector<const OSM::Node *>> path;
    for (const auto id : e.way()->nodes) {
        const auto *node = dataSet().node(id);
        // Tracks can run far beyond the station. Nodes that the data set lacks or that lie outside
        // its bounding box are skipped.
        if (!node || !bbox.contains(node->coordinate)) {
            continue;
        }
        const auto n = OSM::Element(node);
        if (n.tagValue(m_tag.railway) == "buffer_stop") {
            continue;
        }
        const auto pt = n.tagValue(m_tag.public_transport);
        if (pt != "stop_position" && pt != "stop_point") {
            continue;
        }

        Platform p;
        p.setStopPoint(n);
        p.setTrack({e});
        // The level comes from the track, not from the stop node.
        p.setLevel(levelForPlatform(level, e));
        const auto stopName = toString(n.tagValue("local_ref", "ref", "name"));
        auto trackName = toString(e.tagValue("railway:track_ref"));
        if (trackName.isEmpty()) {
            trackName = trackNameFromWayName(toString(e.tagValue("name")));
        }
        p.setName(Platform::preferredName(stopName, trackName));
        // The mode comes from the stop node, which may say for example tram=yes; without such a
        // tag it counts as rail.
        p.setMode(modeForElement(n));
        p.setIfopt(toString(n.tagValue("ref:IFOPT")));
        // The path is built at the first stop found and reused for further ones, so tracks without
        // a stop do not pay for it.
        if (!path) {
            path = e.outerPath(dataSet());
        }
        p.setSections(sectionsForPath(*path, p.name()));
        addPlatform(std::move(p));
    }
}

int PlatformFinderPrivate::levelForPlatform(const MapLevel &level, OSM::Element e) const
{
    // Levels count in tenths of a floor, and the result is a multiple of 10. For 15, 1.5 + 0.5 is
    // cut to 2 and gives 20; for 14, 1.9 is cut to 1 and gives 10; for -15, -2.0 gives -20.
    const auto value = level.numericLevel();
    if (value != 0) {
        // to the nearest full floor, halves away from zero
        return static_cast<int>(value / 10.0 + (value > 0 ? 0.5 : -0.5)) * 10;
    }
    // Level 0 may be stated or just a default. Only an element with a level tag gets 0; the others
    // get NoLevel, so that the record does not claim a floor nobody mapped.
    return e.tagValue(m_tag.level).isEmpty() ? Platform::NoLevel : 0;
}

Platform::Mode PlatformFinderPrivate::modeForElement(OSM::Element e)
{
    // light rail and monorail platforms are shown with their nearest common relative
    static constexpr struct {
        const char *word;
        Platform::Mode mode;
    } modeTable[] = {
        {"rail", Platform::Rail}, {"light_rail", Platform::Rail}, {"subway", Platform::Subway},
        {"tram", Platform::Tram}, {"monorail", Platform::Tram},   {"bus", Platform::Bus},
    };
    const auto railway = e.tagValue("railway");
    // The order of the rows decides, and each row tests both the railway value and a tag of that
    // name. An element with tram=yes and bus=yes is Tram, as that row comes first; one that
    // matches no row is Rail.
    for (const auto &row : modeTable) {
        if (railway == row.word) {
            return row.mode;
        }
        const auto v = e.tagValue(row.word);
        if (!v.isEmpty() && v != "no") {
            return row.mode;
        }
    }
    return Platform::Rail;
}

std::vector<PlatformSection> PlatformFinderPrivate::sectionsForPath(const std::vector<const OSM::Node *> &path, const QString &platformName) const
{
    std::vector<PlatformSection> sections;
    if (path.empty()) {
        return sections;
    }
    const auto name = platformName.toUtf8();
    // A closed path repeats its first node at the end, and leaving that out keeps a section there
    // from being listed twice. The size check matters for a single node, which equals itself and
    // would otherwise give an empty range.
    const auto end = (path.size() > 1 && path.front() == path.back()) ? std::prev(path.end()) : path.end();
    for (auto it = path.begin(); it != end; ++it) {
        const auto n = OSM::Element(*it);
        // A node naming another platform is skipped: with platform_ref "2" it adds nothing to
        // platform "1". A node without the tag counts for whichever platform is asked about.
        if (const auto ref = n.tagValue(m_tag.platform_ref); !ref.isEmpty() && ref != name) {
            continue;
        }
        PlatformSection section;
        if (n.tagValue(m_tag.public_transport) == "platform_section_sign") {
            section.setName(toString(n.tagValue("platform_section_sign_value", "local_ref", "ref", "platform_section_sign")));
        } else if (const auto s = n.tagValue(m_tag.railway_platform_section); !s.isEmpty()) {
            section.setName(toString(s));
        } else {
            continue;
        }
        section.setPosition(n);
        sections.push_back(std::move(section));
    }
    return sections;
}

void PlatformFinderPrivate::addPlatform(Platform &&platform)
{
    // Merges into the first match only. The merged record may then match a further row as well,
    // which is left to finalizeResult(). Rows are replaced in place or appended, so existing row
    // numbers stay valid.
    for (auto &p : m_platforms) {
        if (Platform::isSame(p, platform, dataSet())) {
            p = Platform::merge(p, platform, dataSet());
            return;
        }
    }
    m_platforms.push_back(std::move(platform));
}

void PlatformFinderPrivate::scanRoute(OSM::Element element, OSM::Element route)
{
    // Routes nest and share sub-relations, and some contain themselves: relations are walked
    // with an explicit stack and entered once. Only nodes that are stop points of a platform
    // can take lines, so the others are not even looked up.
    const auto &ds = dataSet();
    // The filter can report ids that were not inserted, so the index lookup has to confirm them.
    const auto visitNode = [&](OSM::Id id) {
        if (m_stopFilter.mayContain(id) && m_stopIndex.count(id)) {
            if (const auto *node = ds.node(id)) {
                scanRoute(*node, route);
            }
        }
    };
    const auto visitWay = [&](OSM::Id id) {
        if (!m_wayFilter.mayContain(id)) {
            return;
        }
        if (const auto it = m_stopsOnWay.find(id); it != m_stopsOnWay.end()) {
            std::for_each(it->second.begin(), it->second.end(), visitNode);
        }
    };

    std::vector<const OSM::Relation *> stack;
    std::unordered_set<const OSM::Relation *> visited;
    switch (element.type()) {
    case OSM::Type::Node:
        visitNode(element.id());
        return;
    case OSM::Type::Way:
        visitWay(element.id());
        return;
    case OSM::Type::Relation:
        stack.push_back(element.relation());
        // The start counts as visited from the outset, so a cycle leading back to it does not walk
        // it again.
        visited.insert(element.relation());
        break;
    case OSM::Type::Null:
        return;
    }
    while (!stack.empty()) {
        const auto *rel = stack.back();
        stack.pop_back();
        for (const auto &m : rel->members) {
            switch (m.type()) {
            case OSM::Type::Node:
                visitNode(m.id);
                break;
            case OSM::Type::Way:
                visitWay(m.id);
                break;
            case OSM::Type::Relation:
                // A member relation can be absent from the data set, giving a null pointer.
                // insert() reports true only for the first visit, which also makes the walk end on
                // cycles.
                if (const auto *sub = ds.relation(m.id); sub && visited.insert(sub).second) {
                    stack.push_back(sub);
                }
                break;
            case OSM::Type::Null:
                break;
            }
        }
    }
}

void PlatformFinderPrivate::scanRoute(const OSM::Node &node, OSM::Element route)
{
    if (OSM::Element(&node).tagValue(m_tag.public_transport).isEmpty()) {
        return;
    }
    const auto it = m_stopIndex.find(node.id);
    if (it == m_stopIndex.end()) {
        return;
    }
    auto &platform = m_platforms[it->second];
    // The list is moved out of the platform and handed back at the end, so nothing in between may
    // return early or the lines would be lost.
    auto lines = platform.takeLines();
    // A route can name several lines, as in "S1;S2". A route without a ref gives one empty part,
    // which is skipped.
    for (const auto &line : toString(route.tagValue("ref")).split(QLatin1Char(';'))) {
        if (line.isEmpty()) {
            continue;
        }
        // Needs the list to be sorted by the same collator, which inserting at the found position
        // preserves. With "2" and "10" present, "3" finds "10" and goes in before it.
        const auto pos = std::lower_bound(lines.begin(), lines.end(), line, [this](const QString &lhs, const QString &rhs) {
            return m_collator.compare(lhs, rhs) < 0;
        });
        if (pos == lines.end() || *pos != line) {
            lines.insert(pos, line);
        }
    }
    platform.setLines(std::move(lines));
}

void PlatformFinderPrivate::mergePlatformAreas()
{
    // After a pass without any merge only the one area moved into the result is new, and
    // comparing against the unchanged rest again cannot give another answer.
    std::size_t firstChanged = 0;
    // Each pass either merges away at least one area or moves one into the result, so the loop
    // ends.
    while (!m_platformAreas.empty()) {
        bool merged = false;
        for (auto it = m_platformAreas.begin(); it != m_platformAreas.end();) {
            bool found = false;
            // There is no break after a match: an area beside two tracks is merged into both of
            // their platforms before it is erased.
            for (auto i = firstChanged; i < m_platforms.size(); ++i) {
                if (Platform::isSame(m_platforms[i], *it, dataSet())) {
                    m_platforms[i] = Platform::merge(m_platforms[i], *it, dataSet());
                    found = true;
                }
            }
            if (found) {
                it = m_platformAreas.erase(it);
                merged = true;
            } else {
                ++it;
            }
        }
        if (merged) {
            // A merged platform has gained data and may now match areas it did not match before,
            // so all rows are compared again.
            firstChanged = 0;
        } else {
            // Has to be read before the push_back, so that it is the index of the new row. With
            // three rows and areas X and Y unmatched, Y becomes row 3 and the next pass compares X
            // with row 3 alone.
            firstChanged = m_platforms.size();
            m_platforms.push_back(std::move(m_platformAreas.back()));
            m_platformAreas.pop_back();
        }
    }
}

void PlatformFinderPrivate::finalizeResult()
{
    // Merging can make two rows recognisable as the same platform, so the rows are compared
    // pairwise once more. After an erase j stays put, as the next row has moved into its place.
    for (std::size_t i = 0; i < m_platforms.size(); ++i) {
        for (std::size_t j = i + 1; j < m_platforms.size();) {
            if (Platform::isSame(m_platforms[i], m_platforms[j], dataSet())) {
                m_platforms[i] = Platform::merge(m_platforms[i], m_platforms[j], dataSet());
                m_platforms.erase(m_platforms.begin() + static_cast<std::ptrdiff_t>(j));
            } else {
                ++j;
            }
        }
    }

    // Has to follow the merging, since a partial record may only become valid through it. As
    // merge() keeps the larger mode, a record merged with a bus one counts as Bus here and goes
    // too.
    std::erase_if(m_platforms, [](const Platform &p) {
        return !p.isValid() || p.mode() == Platform::Bus;
    });

    for (auto &p : m_platforms) {
        auto sections = p.takeSections();
        // Sections without a usable name or position may come from incomplete tags, and are
        // removed before sorting.
        std::erase_if(sections, [](const PlatformSection &s) {
            return !s.isValid();
        });
        std::sort(sections.begin(), sections.end(), [this](const auto &lhs, const auto &rhs) {
            return m_collator.compare(lhs.name(), rhs.name()) < 0;
        });
        p.setSections(std::move(sections));
    }

    // names the collator holds equal but that differ ("a1", "A1") are ordered by their exact
    // spelling, so that the order stays strict for the sort
    std::sort(m_platforms.begin(), m_platforms.end(), [this](const Platform &lhs, const Platform &rhs) {
        // Modes sort by enum value, so rail platforms come first, then subway, then tram.
        if (lhs.mode() != rhs.mode()) {
            return lhs.mode() < rhs.mode();
        }
        // Platforms with the same name are told apart by the id of their stop point, which gives
        // the same order on each run.
        if (lhs.name() == rhs.name()) {
            return lhs.stopPoint().id() < rhs.stopPoint().id();
        }
        if (const auto c = m_collator.compare(lhs.name(), rhs.name()); c != 0) {
            return c < 0;
        }
        return lhs.name() < rhs.name();
    });
}
