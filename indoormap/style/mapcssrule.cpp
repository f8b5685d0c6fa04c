// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "mapcssrule.h"
#include "mapcssresult.h"
#include "mapcssselector.h"

#include <QIODevice>

using namespace Vantrel;

// Joins one selector with its declarations and forwards compiling, matching and writing to them. A
// rule without a selector never matches, but its declarations are still compiled and written.
MapCSSRule::MapCSSRule() = default;
MapCSSRule::~MapCSSRule() = default;

void MapCSSRule::compile(const OSM::DataSet &dataSet)
{
    if (m_selector) {
        m_selector->compile(dataSet);
    }
    for (const auto &declaration : m_declarations) {
        declaration->compile(dataSet);
    }
}

bool MapCSSRule::evaluate(const MapCSSState &state, MapCSSResult &result) const
{
    // The declarations go along with the call, so applying them on a match is left to the
    // selector.
    return m_selector && m_selector->matches(state, result, m_declarations);
}

void MapCSSRule::evaluateCanvas(const MapCSSState &state, MapCSSResult &result) const
{
    if (!m_selector || !m_selector->matchCanvas(state)) {
        return;
    }
    // Canvas properties go to the layer with the default key, which becomes active even if the
    // rule sets no property.
    auto &layer = result[LayerSelectorKey()];
    for (const auto &declaration : m_declarations) {
        // Unlike applyDeclarations(), this skips class and tag declarations.
        if (declaration->type() == MapCSSDeclaration::PropertyDeclaration) {
            layer.addDeclaration(declaration.get());
        }
    }
}

void MapCSSRule::write(QIODevice *out) const
{
    if (m_selector) {
        m_selector->write(out);
    }
    out->write("\n{\n");
    for (const auto &declaration : m_declarations) {
        declaration->write(out);
    }
    out->write("}\n\n");
}

void MapCSSRule::setSelector(std::unique_ptr<MapCSSSelector> &&selector)
{
    m_selector = std::move(selector);
}

void MapCSSRule::addDeclaration(std::unique_ptr<MapCSSDeclaration> &&declaration)
{
    m_declarations.push_back(std::move(declaration));
}
