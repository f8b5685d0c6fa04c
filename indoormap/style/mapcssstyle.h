// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "mapcsstypes.h"
#include "vantrel_export.h"

#include <memory>
#include <vector>

class QIODevice;

namespace OSM {
class DataSet;
}

namespace Vantrel {

class MapCSSResult;
class MapCSSRule;
class MapCSSState;
class MapCSSStylePrivate;

/** A parsed style sheet: rules in source order plus the class and layer name registries. */
class VANTREL_EXPORT MapCSSStyle
{
public:
    MapCSSStyle();
    MapCSSStyle(MapCSSStyle &&) noexcept;
    MapCSSStyle &operator=(MapCSSStyle &&) noexcept;
    MapCSSStyle(const MapCSSStyle &) = delete;
    MapCSSStyle &operator=(const MapCSSStyle &) = delete;
    ~MapCSSStyle();

    [[nodiscard]] bool isEmpty() const;

    /** Resolves tag keys against @p dataSet (never creating any); again after the data set changes. */
    void compile(const OSM::DataSet &dataSet);
    /** Styles @p state's element into @p result. */
    void evaluate(MapCSSState &&state, MapCSSResult &result) const;
    /** Canvas declarations at the state's zoom and floor level, in the default layer. */
    void evaluateCanvas(const MapCSSState &state, MapCSSResult &result) const;
    /** Writes the rules back as style sheet text. */
    void write(QIODevice *out) const;

    /** The key of a class or layer name used in this style, or the null key. */
    [[nodiscard]] ClassSelectorKey classKey(const char *name) const;
    [[nodiscard]] LayerSelectorKey layerKey(const char *name) const;

    /** Building the style, used by the parser. */
    [[nodiscard]] ClassSelectorKey makeClassKey(const char *name, std::size_t length);
    [[nodiscard]] LayerSelectorKey makeLayerKey(const char *name, std::size_t length);
    void addRule(std::unique_ptr<MapCSSRule> &&rule);
    [[nodiscard]] const std::vector<std::unique_ptr<MapCSSRule>> &rules() const;

private:
    std::unique_ptr<MapCSSStylePrivate> d;
};

}
