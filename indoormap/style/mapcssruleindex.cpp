// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "mapcssruleindex_p.h"
#include "mapcsscondition.h"
#include "mapcssrule.h"
#include "mapcssselector.h"
#include "mapcssstate.h"

#include <QVarLengthArray>

#include <algorithm>
#include <bit>
#include <cmath>

using namespace Vantrel;

namespace {
// what an element must carry for a selector to have any chance
struct Requirement {
    // Nothing makes the selector a candidate for each element of a fitting type, Key and KeyValue
    // ask for a tag, and Impossible keeps the selector out of the index.
    enum Kind { Nothing, Key, KeyValue, Impossible };
    Kind kind = Nothing;
    OSM::TagKey key;
    // Only set for KeyValue.
    QByteArray value;
};

// Picks one necessary tag from the conditions. The index merely filters and matches() still tests
// everything, so a requirement may be too weak, but it must never ask for something a matching
// element can lack.
Requirement requirement(const MapCSSBasicSelector &selector)
{
    // canvas selectors fail before anything else, class tests touch their layer even when they fail
    if (selector.objectType == ObjectType::Canvas) {
        return {Requirement::Impossible, {}, {}};
    }
    if (!selector.classSelector.isNull()) {
        return {};
    }
    // For conditions building, level>0 and indoor=room this becomes Key building, stays so at
    // level, and ends as KeyValue indoor=room.
    Requirement best;
    for (const auto &condition : selector.conditions) {
        switch (condition->operation()) {
        case MapCSSCondition::Equal:
            // All conditions have to hold, so one that has no key to look for rules out the whole
            // selector.
            if (condition->tagKey().isNull()) {
                return {Requirement::Impossible, {}, {}};
            }
            if (std::isnan(condition->doubleValue())) {
                // an exact value is more selective than a key: take the first one
                if (best.kind != Requirement::KeyValue) {
                    best = {Requirement::KeyValue, condition->tagKey(), condition->value()};
                }
            } else if (best.kind == Requirement::Nothing) {
                // A numeric comparison can accept several spellings, such as 2 and 2.0, so only
                // the key is required and not the exact bytes.
                best = {Requirement::Key, condition->tagKey(), {}};
            }
            break;
        case MapCSSCondition::KeySet:
        case MapCSSCondition::LessThan:
        case MapCSSCondition::GreaterThan:
        case MapCSSCondition::LessOrEqual:
        case MapCSSCondition::GreaterOrEqual:
        case MapCSSCondition::IsClosed:
            if (condition->tagKey().isNull()) {
                return {Requirement::Impossible, {}, {}};
            }
            if (best.kind == Requirement::Nothing) {
                best = {Requirement::Key, condition->tagKey(), {}};
            }
            break;
        // These can hold for an element without the tag, so they must not add a requirement.
        case MapCSSCondition::KeyNotSet:
        case MapCSSCondition::NotEqual:
        case MapCSSCondition::IsNotClosed:
            break;
        }
    }
    return best;
}
}

void MapCSSRuleIndex::clear()
{
    m_entries.clear();
    m_keys.clear();
    m_bits.clear();
    m_words = 0;
}

// Returns an offset rather than a pointer, because a later resize can move the storage. m_words
// must have its final value before the first call.
std::size_t MapCSSRuleIndex::newBitSet()
{
    const auto offset = m_bits.size();
    m_bits.resize(offset + m_words, 0);
    return offset;
}

void MapCSSRuleIndex::setBit(std::size_t bitSet, std::size_t index)
{
    // Index 70 in a set at offset 4 lands in word 5, bit 6.
    m_bits[bitSet + index / 64] |= uint64_t(1) << (index % 64);
}

// Inserts in key order, which the binary search in evaluate() relies on. The reference is valid
// only until another key is inserted.
MapCSSRuleIndex::KeyBucket &MapCSSRuleIndex::keyBucket(OSM::TagKey key)
{
    auto it = std::lower_bound(m_keys.begin(), m_keys.end(), key, [](const auto &bucket, OSM::TagKey k) {
        return bucket.key < k;
    });
    if (it == m_keys.end() || !(it->key == key)) {
        const auto bits = newBitSet();
        it = m_keys.insert(it, KeyBucket{key, bits, {}});
    }
    return *it;
}

// Like keyBucket(), but for the values of one key; they are ordered by their bytes.
std::size_t MapCSSRuleIndex::valueBitSet(KeyBucket &bucket, const QByteArray &value)
{
    auto it = std::lower_bound(bucket.values.begin(), bucket.values.end(), value, [](const auto &v, const QByteArray &val) {
        return v.value < val;
    });
    if (it == bucket.values.end() || it->value != value) {
        const auto bits = newBitSet();
        it = bucket.values.insert(it, ValueBucket{value, bits});
    }
    return it->bits;
}

// Collects the entries first and creates the bit sets afterwards, since the size of a set depends
// on the number of entries. Selectors and declarations are kept by pointer and tag keys are
// copied, so the rules must outlive the index and their keys must be final by now.
void MapCSSRuleIndex::build(const std::vector<std::unique_ptr<MapCSSRule>> &rules)
{
    clear();

    // flatten into the order in which evaluating every rule would try the selectors
    std::vector<Requirement> requirements;
    // Runs parallel to m_entries, as does requirements; add() extends all three or none.
    std::vector<int> typeMasks;
    constexpr int AllTypes = (1 << TypeClassCount) - 1;
    uint32_t group = 0;
    const auto add = [&](const MapCSSSelector *selector, const MapCSSRule &rule) {
        if (dynamic_cast<const MapCSSChainedSelector *>(selector)) {
            return; // never matches, never touches the result
        }
        const auto basic = dynamic_cast<const MapCSSBasicSelector *>(selector);
        // A selector that is not a basic one gets no requirement and all types, so it is tried for
        // each element.
        Requirement req = basic ? requirement(*basic) : Requirement{};
        if (req.kind == Requirement::Impossible) {
            return;
        }
        int mask = AllTypes;
        if (basic) {
            switch (basic->objectType) {
            case ObjectType::Node:
                mask = 1 << NodeClass;
                break;
            case ObjectType::Way:
                mask = (1 << WayAreaClass) | (1 << WayLineOrAreaClass) | (1 << WayLineClass);
                break;
            case ObjectType::Relation:
                mask = (1 << RelationAreaClass) | (1 << RelationClass);
                break;
            case ObjectType::Area:
                // Ways not settled as line or area are included here and under Line; matches()
                // makes the final decision.
                mask = (1 << WayAreaClass) | (1 << WayLineOrAreaClass) | (1 << RelationAreaClass);
                break;
            case ObjectType::Line:
                mask = (1 << WayLineClass) | (1 << WayLineOrAreaClass);
                break;
            case ObjectType::LineOrArea:
            // Canvas selectors were already dropped as Impossible, so the case is only listed for
            // completeness.
            case ObjectType::Canvas:
            case ObjectType::Any:
                break;
            }
        }
        m_entries.push_back({selector, &rule.declarations(), group});
        requirements.push_back(std::move(req));
        typeMasks.push_back(mask);
    };
    for (const auto &rule : rules) {
        const auto selector = rule->selector();
        // A cast of a null selector gives null, so a rule without one falls through both branches
        // and adds nothing.
        if (const auto u = dynamic_cast<const MapCSSUnionSelector *>(selector)) {
            for (const auto &g : u->groups()) {
                for (const auto &member : g.selectors) {
                    add(member.get(), *rule);
                }
                // Counted even if no member of the group was added; the numbers only need to
                // differ between groups.
                ++group;
            }
        } else if (selector) {
            add(selector, *rule);
            ++group;
        }
    }

    // Rounds up to whole words: 64 entries need 1 word, 65 need 2, and none need 0.
    m_words = (m_entries.size() + 63) / 64;
    m_alwaysBits = newBitSet();
    for (auto &bits : m_typeBits) {
        bits = newBitSet();
    }
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        for (int t = 0; t < TypeClassCount; ++t) {
            if (typeMasks[i] & (1 << t)) {
                setBit(m_typeBits[t], i);
            }
        }
        const auto &req = requirements[i];
        switch (req.kind) {
        case Requirement::Nothing:
            setBit(m_alwaysBits, i);
            break;
        case Requirement::Key:
            setBit(keyBucket(req.key).bits, i);
            break;
        case Requirement::KeyValue: {
            auto &bucket = keyBucket(req.key);
            // The bucket reference stays valid, as adding a value does not insert into m_keys.
            setBit(valueBitSet(bucket, req.value), i);
            break;
        }
        case Requirement::Impossible:
            break;
        }
    }
}

void MapCSSRuleIndex::evaluate(const MapCSSState &state, MapCSSResult &result) const
{
    TypeClass typeClass = NodeClass;
    switch (state.element.type()) {
    case OSM::Type::Null: // never passed in: a null element keeps the caller's object type
    case OSM::Type::Node:
        break;
    case OSM::Type::Way:
        // A way whose object type is neither Area nor Line counts as undecided.
        typeClass = state.objectType == ObjectType::Area ? WayAreaClass : state.objectType == ObjectType::Line ? WayLineClass : WayLineOrAreaClass;
        break;
    case OSM::Type::Relation:
        typeClass = state.objectType == ObjectType::Area ? RelationAreaClass : RelationClass;
        break;
    }

    // Up to 2048 entries (32 words of 64 bits) fit on the stack. The copy fills each word, so no
    // stale bits remain.
    QVarLengthArray<uint64_t, 32> candidates(static_cast<qsizetype>(m_words));
    std::copy_n(m_bits.begin() + static_cast<std::ptrdiff_t>(m_alwaysBits), m_words, candidates.begin());
    const auto addBits = [&](std::size_t bits) {
        for (std::size_t w = 0; w < m_words; ++w) {
            candidates[static_cast<qsizetype>(w)] |= m_bits[bits + w];
        }
    };
    for (auto tag = state.element.tagsBegin(), end = state.element.tagsEnd(); tag != end; ++tag) {
        const auto bucket = std::lower_bound(m_keys.begin(), m_keys.end(), tag->key, [](const auto &b, OSM::TagKey k) {
            return b.key < k;
        });
        if (bucket == m_keys.end() || !(bucket->key == tag->key)) {
            continue;
        }
        // Carrying the key is enough for Key entries; KeyValue entries are added below only on an
        // exact value.
        addBits(bucket->bits);
        const auto value = std::lower_bound(bucket->values.begin(), bucket->values.end(), tag->value, [](const auto &v, const QByteArray &val) {
            return v.value < val;
        });
        if (value != bucket->values.end() && value->value == tag->value) {
            addBits(value->bits);
        }
    }

    const auto typeBits = m_typeBits[typeClass];
    constexpr uint32_t NoGroup = ~uint32_t(0);
    // Remembering one group is enough, because the members of a group are adjacent in m_entries.
    uint32_t matchedGroup = NoGroup;
    for (std::size_t w = 0; w < m_words; ++w) {
        // Visits the set bits from lowest to highest, which keeps the rule order that decides
        // overrides. For 20 (binary 10100) it takes bit 2, clears it to leave 16, then takes bit
        // 4.
        for (auto word = candidates[static_cast<qsizetype>(w)] & m_bits[typeBits + w]; word; word &= word - 1) {
            const auto &entry = m_entries[w * 64 + static_cast<std::size_t>(std::countr_zero(word))];
            // a group applies its declarations once, through its first matching member
            if (entry.group != matchedGroup && entry.selector->matches(state, result, *entry.declarations)) {
                matchedGroup = entry.group;
            }
        }
    }
}
