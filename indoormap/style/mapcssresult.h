// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "mapcssproperty.h"
#include "mapcsstypes.h"
#include "vantrel_export.h"

#include <osm/datatypes.h>

#include <memory>
#include <vector>

namespace Vantrel {

class MapCSSDeclaration;
class MapCSSResultLayerPrivate;
class MapCSSResultPrivate;

/** Evaluation result of one style layer: winning declarations, classes and tag overrides. */
class VANTREL_EXPORT MapCSSResultLayer
{
public:
    MapCSSResultLayer();
    MapCSSResultLayer(MapCSSResultLayer &&) noexcept;
    MapCSSResultLayer &operator=(MapCSSResultLayer &&) noexcept;
    MapCSSResultLayer(const MapCSSResultLayer &) = delete;
    MapCSSResultLayer &operator=(const MapCSSResultLayer &) = delete;
    ~MapCSSResultLayer();

    /** Empties the layer, keeping the list capacities. */
    void clear();

    [[nodiscard]] bool hasAreaProperties() const;
    [[nodiscard]] bool hasLineProperties() const;
    [[nodiscard]] bool hasLabelProperties() const;
    [[nodiscard]] bool hasExtrudeProperties() const;

    /** The declaration for @p property, or null. Points into the style. */
    [[nodiscard]] const MapCSSDeclaration *declaration(MapCSSProperty property) const;
    /** All declarations, sorted by property. */
    [[nodiscard]] const std::vector<const MapCSSDeclaration *> &declarations() const;

    [[nodiscard]] bool hasClass(ClassSelectorKey cls) const;
    [[nodiscard]] const std::vector<ClassSelectorKey> &classes() const;
    [[nodiscard]] LayerSelectorKey layerSelector() const;

    /** The override value for @p key, or an empty value. */
    [[nodiscard]] QByteArray tagValue(OSM::TagKey key) const;
    [[nodiscard]] const std::vector<OSM::Tag> &tags() const;

    void addDeclaration(const MapCSSDeclaration *declaration);
    void addClass(ClassSelectorKey cls);
    void setTag(OSM::Tag &&tag);

private:
    friend class MapCSSResult;
    std::unique_ptr<MapCSSResultLayerPrivate> d;
};

/** Result of one style evaluation: one layer per layer selector touched, in order of first use. */
class VANTREL_EXPORT MapCSSResult
{
public:
    MapCSSResult();
    MapCSSResult(MapCSSResult &&) noexcept;
    MapCSSResult &operator=(MapCSSResult &&) noexcept;
    MapCSSResult(const MapCSSResult &) = delete;
    MapCSSResult &operator=(const MapCSSResult &) = delete;
    ~MapCSSResult();

    /** Moves all active layers to the spare list. */
    void clear();

    [[nodiscard]] const std::vector<MapCSSResultLayer> &results() const;
    /** The active layer of @p layer, made active if necessary. */
    MapCSSResultLayer &operator[](LayerSelectorKey layer);
    /** The active layer of @p layer, or an empty layer that does not become active. */
    const MapCSSResultLayer &operator[](LayerSelectorKey layer) const;

    /** Applies the declarations of a matching rule to the layer @p layer. */
    void applyDeclarations(LayerSelectorKey layer, const std::vector<std::unique_ptr<MapCSSDeclaration>> &declarations);

private:
    std::unique_ptr<MapCSSResultPrivate> d;
};

}
