// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <osm/element.h>

#include <memory>

namespace OSM {
class DataSet;
}

namespace Vantrel {

class InputFilterPrivate;

/** The built-in sheet that decides which elements a loaded map keeps; the one place where map
 *  data asks the style engine. */
class InputFilter
{
public:
    enum Verdict {
        Keep,
        KeepDependent, ///< kept, but on its own it does not make a floor worth showing
        Drop,
    };

    explicit InputFilter(const OSM::DataSet &dataSet);
    ~InputFilter();
    InputFilter(const InputFilter &) = delete;
    InputFilter &operator=(const InputFilter &) = delete;

    [[nodiscard]] Verdict verdict(OSM::Element e) const;

private:
    std::unique_ptr<InputFilterPrivate> d;
};

}
