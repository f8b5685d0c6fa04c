// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "overlaysource.h"
#include "overlaysource_p.h"

#include <indoormap/logging.h>

using namespace Vantrel;

// Provides the common base of overlay sources and an adapter that turns the rows of an item model
// into overlay elements. The adapter finds its roles by name once, at construction, and keeps the
// model only if the required ones exist. From then on model signals are passed on as update() or
// reset(), and forEach() and hiddenElements() read the rows afresh at each call.
AbstractOverlaySourcePrivate::~AbstractOverlaySourcePrivate() = default;

AbstractOverlaySource::AbstractOverlaySource(QObject *parent)
    : AbstractOverlaySource(new AbstractOverlaySourcePrivate, parent)
{
}

AbstractOverlaySource::AbstractOverlaySource(AbstractOverlaySourcePrivate *d, QObject *parent)
    : QObject(parent)
    , d_ptr(d)
{
}

AbstractOverlaySource::~AbstractOverlaySource() = default;

// Hiding is optional, so a source that only adds elements need not override this.
void AbstractOverlaySource::hiddenElements([[maybe_unused]] std::vector<OSM::Element> &elements) const
{
}

namespace {
// Searches the hash by value; -1 stands for a missing role, which the constructor and
// hiddenElements() test for.
int roleForName(const QHash<int, QByteArray> &roleNames, const QByteArray &name)
{
    const auto it = std::find(roleNames.begin(), roleNames.end(), name);
    return it == roleNames.end() ? -1 : it.key();
}

// models may hand out wrapper types with a registered conversion
OSM::Element toElement(const QVariant &v)
{
    const auto elementType = QMetaType::fromType<OSM::Element>();
    if (v.metaType() == elementType) {
        return v.value<OSM::Element>();
    }
    // convert() changes the variant in place, hence the copy. A failed conversion gives a null
    // element.
    auto converted = v;
    return converted.convert(elementType) ? converted.value<OSM::Element>() : OSM::Element();
}

void forEachRow(const QAbstractItemModel *model, const QModelIndex &parent, const ModelOverlaySourcePrivate *d, int floorLevel,
                const std::function<void(OSM::Element, int)> &func)
{
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const auto idx = model->index(row, 0, parent);
        if (idx.data(d->m_levelRole).toInt() != floorLevel) {
            continue;
        }
        forEachRow(model, idx, d, floorLevel, func);
        func(toElement(idx.data(d->m_elementRole)), floorLevel);
    }
}
}

ModelOverlaySource::ModelOverlaySource(QAbstractItemModel *model, QObject *parent)
    : AbstractOverlaySource(new ModelOverlaySourcePrivate, parent)
{
    auto d = static_cast<ModelOverlaySourcePrivate *>(d_ptr.get());
    // A null model has no roles and so takes the warning path below.
    const auto roleNames = model ? model->roleNames() : QHash<int, QByteArray>();
    d->m_elementRole = roleForName(roleNames, "osmElement");
    d->m_levelRole = roleForName(roleNames, "level");
    d->m_hiddenElementRole = roleForName(roleNames, "hiddenElement");
    if (d->m_elementRole < 0 || d->m_levelRole < 0) {
        qCWarning(Log).nospace() << model << " - model does not provide the required roles!";
        // m_model stays null, which makes forEach() and hiddenElements() return at once, and no
        // signal is connected.
        return;
    }

    d->m_model = model;
    connect(model, &QAbstractItemModel::modelReset, this, &ModelOverlaySource::update);
    connect(model, &QAbstractItemModel::rowsInserted, this, &ModelOverlaySource::update);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &ModelOverlaySource::update);
    connect(model, &QAbstractItemModel::dataChanged, this, &ModelOverlaySource::update);
    // A reset may bring elements with new tag keys, so it asks for a new style as well as a
    // rebuild.
    connect(model, &QAbstractItemModel::modelReset, this, &ModelOverlaySource::reset);
}

ModelOverlaySource::~ModelOverlaySource() = default;

void ModelOverlaySource::forEach(int floorLevel, const std::function<void(OSM::Element, int)> &func) const
{
    const auto d = static_cast<const ModelOverlaySourcePrivate *>(d_ptr.get());
    // Null after a failed setup, and also once the model has been destroyed, as QPointer clears
    // itself.
    if (!d->m_model) {
        return;
    }
    forEachRow(d->m_model.data(), {}, d, floorLevel, func);
}

void ModelOverlaySource::hiddenElements(std::vector<OSM::Element> &elements) const
{
    const auto d = static_cast<const ModelOverlaySourcePrivate *>(d_ptr.get());
    if (!d->m_model || d->m_hiddenElementRole < 0) {
        return;
    }
    for (int row = 0; row < d->m_model->rowCount(); ++row) {
        const auto element = toElement(d->m_model->index(row, 0).data(d->m_hiddenElementRole));
        // A row that replaces nothing has no element to hide.
        if (!element.isNull()) {
            elements.push_back(element);
        }
    }
}
