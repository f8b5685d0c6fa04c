// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "mapcssdeclaration.h"
#include "mapcsstypes.h"

#include <osm/datatypes.h>

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <vector>

namespace Vantrel {

class MapCSSResult;
class MapCSSRule;
class MapCSSSelector;
class MapCSSState;

/** Narrows down which selectors can match an element from its tags and type.
 *  Most selectors need a tag the element does not have; finding them by tag instead of trying
 *  every selector is what keeps large style sheets cheap per element. A selector is skipped only
 *  if it cannot match and trying it would leave no trace in the result, so the outcome equals
 *  evaluating every rule in order.
 */
class MapCSSRuleIndex
{
public:
    /** Built from compiled rules; invalid once the rules change or are recompiled. */
    void build(const std::vector<std::unique_ptr<MapCSSRule>> &rules);
    void clear();
    [[nodiscard]] bool isEmpty() const { return m_entries.empty(); }

    /** Evaluates the candidate selectors in rule order; @p state holds a classified, non-null element. */
    void evaluate(const MapCSSState &state, MapCSSResult &result) const;

private:
    struct Entry {
        const MapCSSSelector *selector;
        const MapCSSDeclarations *declarations;
        uint32_t group; ///< one per union layer group (or plain rule): at most one member applies
    };
    struct ValueBucket {
        QByteArray value;
        std::size_t bits; ///< offset into m_bits
    };
    struct KeyBucket {
        OSM::TagKey key;
        std::size_t bits; ///< selectors needing just the key
        std::vector<ValueBucket> values; ///< selectors needing a given value, sorted by value
    };
    enum TypeClass { NodeClass, WayAreaClass, WayLineOrAreaClass, WayLineClass, RelationAreaClass, RelationClass, TypeClassCount };

    std::size_t newBitSet();
    void setBit(std::size_t bitSet, std::size_t index);
    KeyBucket &keyBucket(OSM::TagKey key);
    std::size_t valueBitSet(KeyBucket &bucket, const QByteArray &value);

    std::vector<Entry> m_entries;
    std::vector<KeyBucket> m_keys; ///< sorted by key
    std::vector<uint64_t> m_bits; ///< all bit sets, m_words words each
    std::size_t m_words = 0;
    std::size_t m_alwaysBits = 0; ///< selectors without a required tag
    std::size_t m_typeBits[TypeClassCount] = {}; ///< selectors whose object type allows the element class
};

}
