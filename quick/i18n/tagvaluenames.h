// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <QByteArrayView>
#include <QString>

namespace Vantrel {

/** What the translation of an OSM tag value gives for a value that no table lists. */
enum class UnknownValue {
    Keep, ///< the value itself, decoded as UTF-8
    Drop, ///< an empty string
};

/** Translated type name of an amenity, shop or place tag value ("cafe" → "Café"). */
QString translatedTypeName(QByteArrayView value, UnknownValue mode);

/** Translated, de-duplicated list of a ";"-separated cuisine value, joined in the locale's list format. */
QString translatedCuisines(QByteArrayView value, UnknownValue mode);

}
