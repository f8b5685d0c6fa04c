// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "mapcssdeclaration.h"
#include "vantrel_export.h"

#include <memory>

// Declares the rule type, which owns its selector and its declarations and therefore cannot be
// copied. MapCSSSelector is only forward declared here, so the constructor and destructor are
// defined in the source file, where the type is complete.
class QIODevice;

namespace OSM {
class DataSet;
}

namespace Vantrel {

class MapCSSResult;
class MapCSSSelector;
class MapCSSState;

/** A selector with its declarations. */
class VANTREL_EXPORT MapCSSRule
{
public:
    MapCSSRule();
    ~MapCSSRule();
    MapCSSRule(const MapCSSRule &) = delete;
    MapCSSRule &operator=(const MapCSSRule &) = delete;

    void compile(const OSM::DataSet &dataSet);
    bool evaluate(const MapCSSState &state, MapCSSResult &result) const;
    void evaluateCanvas(const MapCSSState &state, MapCSSResult &result) const;
    void write(QIODevice *out) const;

    void setSelector(std::unique_ptr<MapCSSSelector> &&selector);
    // Keeps the order of the calls; when applied, a later declaration overrides an earlier one of
    // the same property.
    void addDeclaration(std::unique_ptr<MapCSSDeclaration> &&declaration);

    [[nodiscard]] const MapCSSSelector *selector() const { return m_selector.get(); }
    // MapCSSRuleIndex stores the address of this list and of the selector, so the rule must
    // outlive an index built from it.
    [[nodiscard]] const MapCSSDeclarations &declarations() const { return m_declarations; }

private:
    std::unique_ptr<MapCSSSelector> m_selector;
    MapCSSDeclarations m_declarations;
};

}
