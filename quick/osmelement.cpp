// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "osmelement.h"

#include <osm/languages.h>

#include <QLocale>

using namespace Vantrel;

// Wraps an OSM::Element so that QML can read it, with the texts converted from UTF-8 to QString.
// The element may be null; the text getters test for that first and return an empty string, so
// callers need no check of their own.
OSMElement::OSMElement(OSM::Element element)
    : m_element(element)
{
}

bool OSMElement::isNull() const
{
    return m_element.isNull();
}

QString OSMElement::name() const
{
    if (m_element.isNull()) {
        return {};
    }
    return QString::fromUtf8(m_element.tagValue(OSM::Languages::fromQLocale(QLocale()), "name"));
}

QString OSMElement::url() const
{
    return m_element.isNull() ? QString() : m_element.url();
}

OSM::Element OSMElement::element() const
{
    return m_element;
}

QString OSMElement::tagValue(const QString &key) const
{
    if (m_element.isNull()) {
        return {};
    }
    return QString::fromUtf8(m_element.tagValue(key.toUtf8().constData()));
}

#include "moc_osmelement.cpp"
