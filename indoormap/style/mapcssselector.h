// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "mapcsscondition.h"
#include "mapcssdeclaration.h"
#include "mapcsstypes.h"
#include "vantrel_export.h"

#include <memory>
#include <vector>

// Declares the selectors that decide whether declarations apply to an element or to the canvas.
// Unions and chains own their member selectors and basic selectors own their tag conditions, so a
// whole tree is released with its root. compile() runs down the tree to prepare the conditions and
// has to come before any matching. matches() both tests and writes to the result, while
// matchCanvas() leaves applying the declarations to its caller.
class QIODevice;

namespace OSM {
class DataSet;
}

namespace Vantrel {

class MapCSSResult;
class MapCSSState;

/** Abstract base of all selectors. */
class VANTREL_EXPORT MapCSSSelector
{
public:
    MapCSSSelector() = default;
    virtual ~MapCSSSelector();
    // The rule index keeps plain pointers to selectors, so a selector must stay alive at its
    // address while such an index is in use.
    MapCSSSelector(const MapCSSSelector &) = delete;
    MapCSSSelector &operator=(const MapCSSSelector &) = delete;

    virtual void compile(const OSM::DataSet &dataSet) = 0;
    /** Tests the element and, on a match, applies @p declarations to @p result. */
    virtual bool matches(const MapCSSState &state, MapCSSResult &result, const MapCSSDeclarations &declarations) const = 0;
    [[nodiscard]] virtual bool matchCanvas(const MapCSSState &state) const = 0;
    // Null stands for the default layer; MapCSSUnionSelector::addSelector() groups its members by
    // this key.
    [[nodiscard]] virtual LayerSelectorKey layerSelector() const = 0;
    virtual void write(QIODevice *out) const = 0;
};

/** One element selector: type, class, zoom range, tag tests, pseudo classes, layer. */
class VANTREL_EXPORT MapCSSBasicSelector final : public MapCSSSelector
{
public:
    MapCSSBasicSelector();
    ~MapCSSBasicSelector() override;

    void compile(const OSM::DataSet &dataSet) override;
    bool matches(const MapCSSState &state, MapCSSResult &result, const MapCSSDeclarations &declarations) const override;
    [[nodiscard]] bool matchCanvas(const MapCSSState &state) const override;
    [[nodiscard]] LayerSelectorKey layerSelector() const override { return layer; }
    void write(QIODevice *out) const override;

    ObjectType objectType = ObjectType::Any;
    // Bit mask of PseudoClass flags; 0 asks for no particular state.
    int pseudoClass = NoPseudoClass;
    // All of them have to hold; an empty list accepts everything.
    std::vector<std::unique_ptr<MapCSSCondition>> conditions;
    ClassSelectorKey classSelector;
    LayerSelectorKey layer; ///< null = default layer
    int zoomLow = 0; ///< 0 = unbounded
    int zoomHigh = 0; ///< exclusive; 0 = unbounded

private:
    [[nodiscard]] bool matchesZoom(double zoomLevel) const;
};

/** A sequence of basic selectors; it never styles anything, it only survives write-back. */
class VANTREL_EXPORT MapCSSChainedSelector final : public MapCSSSelector
{
public:
    MapCSSChainedSelector();
    ~MapCSSChainedSelector() override;

    void compile(const OSM::DataSet &dataSet) override;
    bool matches(const MapCSSState &state, MapCSSResult &result, const MapCSSDeclarations &declarations) const override;
    [[nodiscard]] bool matchCanvas(const MapCSSState &state) const override;
    [[nodiscard]] LayerSelectorKey layerSelector() const override;
    void write(QIODevice *out) const override;

    std::vector<std::unique_ptr<MapCSSBasicSelector>> selectors;
};

/** Comma-separated selectors, grouped by the layer they apply to. */
class VANTREL_EXPORT MapCSSUnionSelector final : public MapCSSSelector
{
public:
    MapCSSUnionSelector();
    ~MapCSSUnionSelector() override;

    void compile(const OSM::DataSet &dataSet) override;
    bool matches(const MapCSSState &state, MapCSSResult &result, const MapCSSDeclarations &declarations) const override;
    [[nodiscard]] bool matchCanvas(const MapCSSState &state) const override;
    [[nodiscard]] LayerSelectorKey layerSelector() const override;
    void write(QIODevice *out) const override;

    void addSelector(std::unique_ptr<MapCSSSelector> &&selector);

    struct SelectorGroup {
        LayerSelectorKey layer;
        std::vector<std::unique_ptr<MapCSSSelector>> selectors;
    };
    // Later addSelector() calls may move the groups in memory, so hold no iterators or group
    // references across them.
    [[nodiscard]] const std::vector<SelectorGroup> &groups() const { return m_groups; }

private:
    // Each layer occurs once and no group is empty, as addSelector() creates a group only to put a
    // selector in it.
    std::vector<SelectorGroup> m_groups;
};

}
