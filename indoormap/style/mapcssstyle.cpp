// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "mapcssstyle.h"
#include "mapcssresult.h"
#include "mapcssrule.h"
#include "mapcssruleindex_p.h"
#include "mapcssstate.h"

#include <osm/datatypes.h>
#include <osm/element.h>

#include <QIODevice>

using namespace Vantrel;

namespace Vantrel {
// Holds the rules of a style sheet and runs them for one element or for the canvas. compile()
// resolves the tag keys, compiles the rules and builds the index; evaluate() classifies the
// element and then uses that index, or tries every rule while the index is empty. Adding a rule
// empties the index, so compile() has to run again to bring it back. A moved-from style has no
// private object left, and only isEmpty() checks for that.
class MapCSSStylePrivate
{
public:
    std::vector<std::unique_ptr<MapCSSRule>> rules;
    OSM::StringKeyRegistry<ClassSelectorKey> classRegistry;
    OSM::StringKeyRegistry<LayerSelectorKey> layerRegistry;
    OSM::TagKey areaKey;
    OSM::TagKey typeKey;
    MapCSSRuleIndex index; ///< empty until compiled
};
}

MapCSSStyle::MapCSSStyle()
    : d(std::make_unique<MapCSSStylePrivate>())
{
}

// Defaulted here, not in the header, because unique_ptr needs the complete MapCSSStylePrivate type
// to delete it.
MapCSSStyle::MapCSSStyle(MapCSSStyle &&) noexcept = default;
MapCSSStyle &MapCSSStyle::operator=(MapCSSStyle &&) noexcept = default;
MapCSSStyle::~MapCSSStyle() = default;

bool MapCSSStyle::isEmpty() const
{
    return !d || d->rules.empty();
}

void MapCSSStyle::compile(const OSM::DataSet &dataSet)
{
    d->areaKey = dataSet.tagKey("area");
    d->typeKey = dataSet.tagKey("type");
    for (const auto &rule : d->rules) {
        rule->compile(dataSet);
    }
    // Has to come last, as the index is built from rules that are already compiled.
    d->index.build(d->rules);
}

void MapCSSStyle::evaluate(MapCSSState &&state, MapCSSResult &result) const
{
    result.clear();

    switch (state.element.type()) {
    case OSM::Type::Null:
        break;
    case OSM::Type::Node:
        state.objectType = ObjectType::Node;
        break;
    case OSM::Type::Way:
        // area=yes counts only on a closed way; an open one stays a Line whatever its tags say.
        if (state.element.way()->isClosed()) {
            state.objectType = state.element.tagValue(d->areaKey) == "yes" ? ObjectType::Area : ObjectType::LineOrArea;
        } else {
            state.objectType = ObjectType::Line;
        }
        break;
    case OSM::Type::Relation:
        state.objectType = state.element.tagValue(d->typeKey) == "multipolygon" ? ObjectType::Area : ObjectType::Relation;
        break;
    }

    // The index expects a classified, non-null element, so a null one takes the rule loop below
    // with whatever objectType the caller set.
    if (state.element.type() != OSM::Type::Null && !d->index.isEmpty()) {
        d->index.evaluate(state, result);
        return;
    }
    for (const auto &rule : d->rules) {
        rule->evaluate(state, result);
    }
}

void MapCSSStyle::evaluateCanvas(const MapCSSState &state, MapCSSResult &result) const
{
    result.clear();
    // Tries all rules in order, since the index only serves elements.
    for (const auto &rule : d->rules) {
        rule->evaluateCanvas(state, result);
    }
}

void MapCSSStyle::write(QIODevice *out) const
{
    for (const auto &rule : d->rules) {
        rule->write(out);
    }
}

ClassSelectorKey MapCSSStyle::classKey(const char *name) const
{
    return d->classRegistry.key(name);
}

LayerSelectorKey MapCSSStyle::layerKey(const char *name) const
{
    return d->layerRegistry.key(name);
}

ClassSelectorKey MapCSSStyle::makeClassKey(const char *name, std::size_t length)
{
    return d->classRegistry.makeKey(name, length, OSM::StringMemory::Transient);
}

LayerSelectorKey MapCSSStyle::makeLayerKey(const char *name, std::size_t length)
{
    return d->layerRegistry.makeKey(name, length, OSM::StringMemory::Transient);
}

void MapCSSStyle::addRule(std::unique_ptr<MapCSSRule> &&rule)
{
    d->rules.push_back(std::move(rule));
    d->index.clear(); // would miss the new rule until the next compile
}

const std::vector<std::unique_ptr<MapCSSRule>> &MapCSSStyle::rules() const
{
    return d->rules;
}
