// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "vantrel_export.h"

#include <osm/element.h>

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

class QAbstractItemModel;

namespace Vantrel {

class AbstractOverlaySourcePrivate;

/** Adds synthetic elements to the map and hides data-set elements, without touching the data set.
 *  Elements reported must stay valid until the source emits update() or reset(), or is destroyed.
 */
class VANTREL_EXPORT AbstractOverlaySource : public QObject
{
    Q_OBJECT
public:
    explicit AbstractOverlaySource(QObject *parent = nullptr);
    ~AbstractOverlaySource() override;

    /** Calls @p func(element, floorLevel) for every element to draw on @p floorLevel (level times 10). */
    virtual void forEach(int floorLevel, const std::function<void(OSM::Element, int)> &func) const = 0;
    /** Appends the data-set elements that must not be drawn while this source is active. */
    virtual void hiddenElements(std::vector<OSM::Element> &elements) const;

Q_SIGNALS:
    /** Content or tags changed: the scene must be rebuilt. */
    void update();
    /** Elements may use tag keys the style has not seen: the style must be compiled again. */
    void reset();

protected:
    /** @p d may be null for sources without private data. */
    explicit AbstractOverlaySource(AbstractOverlaySourcePrivate *d, QObject *parent);
    std::unique_ptr<AbstractOverlaySourcePrivate> d_ptr;
};

/** Overlay source for any item model with the roles "osmElement" and "level", and optionally "hiddenElement".
 *  Children of a row in a tree model are reported before the row.
 */
class VANTREL_EXPORT ModelOverlaySource : public AbstractOverlaySource
{
    Q_OBJECT
public:
    explicit ModelOverlaySource(QAbstractItemModel *model, QObject *parent = nullptr);
    ~ModelOverlaySource() override;

    void forEach(int floorLevel, const std::function<void(OSM::Element, int)> &func) const override;
    void hiddenElements(std::vector<OSM::Element> &elements) const override;
};

}
