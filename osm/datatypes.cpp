// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "datatypes.h"

#include <QDebug>

using namespace OSM;

// Keeps the three element vectors of a data set sorted by id and tag lists sorted by key, so that
// finding and inserting share the same binary search. Elements are added through insertById() and
// looked up through findById(); both need the public vectors to be in order already, also after
// code has filled them directly.
DataSet::DataSet() = default;
DataSet::DataSet(DataSet &&other) noexcept
    : nodes(std::move(other.nodes))
    , ways(std::move(other.ways))
    , relations(std::move(other.relations))
    , m_tagKeyRegistry(std::move(other.m_tagKeyRegistry))
    , m_roleRegistry(std::move(other.m_roleRegistry))
{
    other.nodes.clear();
    other.ways.clear();
    other.relations.clear();
}

DataSet &DataSet::operator=(DataSet &&other) noexcept
{
    if (this != &other) {
        // Move assignment alone would leave the source's vectors unspecified; the exchange leaves
        // them empty. The storage changes hands, so pointers to the elements stay valid.
        nodes = std::exchange(other.nodes, {});
        ways = std::exchange(other.ways, {});
        relations = std::exchange(other.relations, {});
        m_tagKeyRegistry = std::move(other.m_tagKeyRegistry);
        m_roleRegistry = std::move(other.m_roleRegistry);
    }
    return *this;
}

DataSet::~DataSet() = default;

namespace {
// The lower bound is the first element whose id is not smaller, hence the second test for
// equality. The pointer goes into the vector and lasts until that is next changed.
template <typename Elem>
Elem *findById(std::vector<Elem> &elements, Id id)
{
    const auto it = lowerBoundById(elements, id);
    return (it != elements.end() && it->id == id) ? &(*it) : nullptr;
}

// With ids 1, 3 and 5 present, 7 is appended, 4 goes before the 5, and a second 3 is dropped in
// favour of the first. Inserting can move elements, which invalidates pointers and Element handles
// to them.
template <typename Elem>
void insertById(std::vector<Elem> &elements, Elem &&elem)
{
    // ordinary files arrive in ascending id order: append without searching
    if (elements.empty() || elements.back().id < elem.id) {
        elements.push_back(std::move(elem));
        return;
    }
    const auto it = lowerBoundById(elements, elem.id);
    if (it != elements.end() && it->id == elem.id) {
        return;
    }
    elements.insert(it, std::move(elem));
}
}

const Node *DataSet::node(Id id) const
{
    // The cast only lets both kinds of access share one template; the result is const again.
    return findById(const_cast<std::vector<Node> &>(nodes), id);
}

const Way *DataSet::way(Id id) const
{
    return findById(const_cast<std::vector<Way> &>(ways), id);
}

Way *DataSet::way(Id id)
{
    return findById(ways, id);
}

const Relation *DataSet::relation(Id id) const
{
    return findById(const_cast<std::vector<Relation> &>(relations), id);
}

void DataSet::addNode(Node &&node)
{
    insertById(nodes, std::move(node));
}

void DataSet::addWay(Way &&way)
{
    insertById(ways, std::move(way));
}

void DataSet::addRelation(Relation &&relation)
{
    insertById(relations, std::move(relation));
}

TagKey DataSet::makeTagKey(const char *name, StringMemory memory)
{
    return m_tagKeyRegistry.makeKey(name, memory);
}

Role DataSet::makeRole(const char *name, StringMemory memory)
{
    return m_roleRegistry.makeKey(name, memory);
}

TagKey DataSet::tagKey(const char *name) const
{
    return m_tagKeyRegistry.key(name);
}

Role DataSet::role(const char *name) const
{
    return m_roleRegistry.key(name);
}

Id DataSet::nextInternalId()
{
    // Decremented before use, so the first id is -1 and not 0, the id of a default-constructed
    // element.
    static Id s_internalId = 0;
    return --s_internalId;
}

void DataSetMergeBuffer::clear()
{
    nodes.clear();
    ways.clear();
    relations.clear();
}

void OSM::setTagValue(std::vector<Tag> &tags, TagKey key, QByteArray &&value)
{
    // Needs a sorted list: in an unsorted one the search can miss the key, and a second tag for it
    // would be inserted.
    const auto it = std::lower_bound(tags.begin(), tags.end(), key);
    if (it != tags.end() && it->key == key) {
        it->value = std::move(value);
    } else {
        tags.insert(it, Tag{key, std::move(value)});
    }
}

void OSM::removeTag(std::vector<Tag> &tags, TagKey key)
{
    const auto it = std::lower_bound(tags.begin(), tags.end(), key);
    if (it != tags.end() && it->key == key) {
        tags.erase(it);
    }
}

QDebug OSM::operator<<(QDebug debug, Coordinate coord)
{
    QDebugStateSaver saver(debug);
    // Invalid coordinates are printed like others, with a latitude of about 339.5 degrees.
    debug.nospace() << '(' << coord.latF() << ',' << coord.lonF() << ')';
    return debug;
}

QDebug OSM::operator<<(QDebug debug, BoundingBox bbox)
{
    QDebugStateSaver saver(debug);
    debug.nospace() << '[' << bbox.min.latF() << ',' << bbox.min.lonF() << '|' << bbox.max.latF() << ',' << bbox.max.lonF() << ']';
    return debug;
}
