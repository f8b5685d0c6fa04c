// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "mapcssselector.h"
#include "mapcsscondition.h"
#include "mapcssresult.h"
#include "mapcssstate.h"

#include <QIODevice>

#include <algorithm>

using namespace Vantrel;

namespace {
// Tests elements and the canvas against selectors, applies declarations when an element matches,
// and writes selectors back as text. A union passes each call on to its members, layer by layer; a
// basic selector does the testing and hands the declarations to the result. Canvas tests only
// answer yes or no. Conditions have to be compiled before they are tested. The name table is
// indexed by the value of ObjectType, so its order must follow the enum.
constexpr const char *ObjectTypeNames[] = {"node", "way", "relation", "area", "line", "*", "canvas", "*"};
}

MapCSSSelector::~MapCSSSelector() = default;

MapCSSBasicSelector::MapCSSBasicSelector() = default;
MapCSSBasicSelector::~MapCSSBasicSelector() = default;

void MapCSSBasicSelector::compile(const OSM::DataSet &dataSet)
{
    for (const auto &condition : conditions) {
        condition->compile(dataSet);
    }
}

bool MapCSSBasicSelector::matchesZoom(double zoomLevel) const
{
    // With zoomLow 17 and zoomHigh 19, zoom 17.0 and 18.9 pass and 19.0 does not, so the adjoining
    // ranges 17-19 and 19-21 never both match.
    return (zoomLow <= 0 || zoomLevel >= zoomLow) && (zoomHigh <= 0 || zoomLevel < zoomHigh);
}

bool MapCSSBasicSelector::matches(const MapCSSState &state, MapCSSResult &result, const MapCSSDeclarations &declarations) const
{
    switch (objectType) {
    case ObjectType::Node:
        if (state.element.type() != OSM::Type::Node) {
            return false;
        }
        break;
    case ObjectType::Way:
        if (state.element.type() != OSM::Type::Way) {
            return false;
        }
        break;
    case ObjectType::Relation:
        // A multipolygon relation passes here although it is classified as Area, because the
        // element's own type is compared.
        if (state.element.type() != OSM::Type::Relation) {
            return false;
        }
        break;
    case ObjectType::Area:
        // LineOrArea passes here and in the Line case, so a closed way without area=yes can be
        // styled by both area and line selectors.
        if (state.objectType != ObjectType::Area && state.objectType != ObjectType::LineOrArea) {
            return false;
        }
        break;
    case ObjectType::Line:
        if (state.objectType != ObjectType::Line && state.objectType != ObjectType::LineOrArea) {
            return false;
        }
        break;
    case ObjectType::Canvas:
        // Canvas selectors are tested through matchCanvas() and never style an element.
        return false;
    case ObjectType::LineOrArea:
    case ObjectType::Any:
        break;
    }

    if (!matchesZoom(state.zoomLevel)) {
        return false;
    }
    // Classes are looked up in the result being built, in this selector's own layer, so the answer
    // depends on what earlier rules did there; changing the rule order can change the match.
    if (!classSelector.isNull() && !result[layer].hasClass(classSelector)) {
        return false;
    }
    // One shared flag is enough: a selector with Active and Hovered (3) accepts a state of just
    // Hovered (2), since 3 & 2 is 2.
    if (pseudoClass != NoPseudoClass && (pseudoClass & state.state) == 0) {
        return false;
    }
    if (!std::all_of(conditions.begin(), conditions.end(), [&state](const auto &c) {
            return c->matches(state);
        })) {
        return false;
    }

    result.applyDeclarations(layer, declarations);
    return true;
}

// Ignores class, pseudo class and layer; MapCSSUnionSelector checks the layer before it asks its
// members.
bool MapCSSBasicSelector::matchCanvas(const MapCSSState &state) const
{
    return objectType == ObjectType::Canvas && matchesZoom(state.zoomLevel)
        && std::all_of(conditions.begin(), conditions.end(), [&state](const auto &c) {
               return c->matchCanvas(state);
           });
}

void MapCSSBasicSelector::write(QIODevice *out) const
{
    out->write(ObjectTypeNames[static_cast<int>(objectType)]);
    if (!classSelector.isNull()) {
        out->write(".");
        out->write(classSelector.name());
    }
    if (zoomLow > 0 || zoomHigh > 0) {
        out->write("|z");
        // An open end is left blank: 17 and 19 give |z17-19, 17 and 0 give |z17-, 0 and 19 give
        // |z-19.
        if (zoomLow != zoomHigh) {
            if (zoomLow > 0) {
                out->write(QByteArray::number(zoomLow));
            }
            out->write("-");
            if (zoomHigh > 0) {
                out->write(QByteArray::number(zoomHigh));
            }
        } else {
            out->write(QByteArray::number(zoomLow));
        }
    }
    for (const auto &condition : conditions) {
        condition->write(out);
    }
    if (pseudoClass & Active) {
        out->write(":active");
    }
    if (pseudoClass & Hovered) {
        out->write(":hovered");
    }
    if (!layer.isNull()) {
        out->write("::");
        out->write(layer.name());
    }
}

MapCSSChainedSelector::MapCSSChainedSelector() = default;
MapCSSChainedSelector::~MapCSSChainedSelector() = default;

void MapCSSChainedSelector::compile(const OSM::DataSet &dataSet)
{
    for (const auto &selector : selectors) {
        selector->compile(dataSet);
    }
}

bool MapCSSChainedSelector::matches(const MapCSSState &, MapCSSResult &, const MapCSSDeclarations &) const
{
    // descendant/child relations are not evaluated
    return false;
}

bool MapCSSChainedSelector::matchCanvas(const MapCSSState &) const
{
    return false;
}

LayerSelectorKey MapCSSChainedSelector::layerSelector() const
{
    return selectors.empty() ? LayerSelectorKey() : selectors.back()->layerSelector();
}

void MapCSSChainedSelector::write(QIODevice *out) const
{
    for (std::size_t i = 0; i < selectors.size(); ++i) {
        if (i > 0) {
            out->write(" ");
        }
        selectors[i]->write(out);
    }
}

MapCSSUnionSelector::MapCSSUnionSelector() = default;
MapCSSUnionSelector::~MapCSSUnionSelector() = default;

// Groups are kept in order of first appearance: a::x, b, c::x becomes the groups {a, c} and {b},
// and write() prints the selectors in that order.
void MapCSSUnionSelector::addSelector(std::unique_ptr<MapCSSSelector> &&selector)
{
    const auto layer = selector->layerSelector();
    auto it = std::find_if(m_groups.begin(), m_groups.end(), [layer](const auto &group) {
        return group.layer == layer;
    });
    if (it == m_groups.end()) {
        m_groups.push_back({layer, {}});
        // push_back() may reallocate and invalidate the old iterator, so it is set anew.
        it = std::prev(m_groups.end());
    }
    it->selectors.push_back(std::move(selector));
}

void MapCSSUnionSelector::compile(const OSM::DataSet &dataSet)
{
    for (const auto &group : m_groups) {
        for (const auto &selector : group.selectors) {
            selector->compile(dataSet);
        }
    }
}

bool MapCSSUnionSelector::matches(const MapCSSState &state, MapCSSResult &result, const MapCSSDeclarations &declarations) const
{
    bool matched = false;
    // Goes on after a match, because each group styles a different layer.
    for (const auto &group : m_groups) {
        // the first match of a group applies the declarations; more would only repeat them
        for (const auto &selector : group.selectors) {
            if (selector->matches(state, result, declarations)) {
                matched = true;
                break;
            }
        }
    }
    return matched;
}

bool MapCSSUnionSelector::matchCanvas(const MapCSSState &state) const
{
    for (const auto &group : m_groups) {
        if (group.layer.isNull()) {
            // addSelector() keeps one group per layer, so no second default-layer group can follow
            // and the search ends here.
            return std::any_of(group.selectors.begin(), group.selectors.end(), [&state](const auto &selector) {
                return selector->matchCanvas(state);
            });
        }
    }
    return false;
}

LayerSelectorKey MapCSSUnionSelector::layerSelector() const
{
    // A union can span several layers and has no single one to report; a union added to another
    // union therefore lands in the default-layer group.
    return {};
}

void MapCSSUnionSelector::write(QIODevice *out) const
{
    bool first = true;
    for (const auto &group : m_groups) {
        for (const auto &selector : group.selectors) {
            if (!first) {
                out->write(",\n");
            }
            first = false;
            selector->write(out);
        }
    }
}
