// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "inputfilter_p.h"

#include <indoormap/logging.h>
#include <indoormap/style/mapcssdeclaration.h>
#include <indoormap/style/mapcssparser.h>
#include <indoormap/style/mapcssresult.h>
#include <indoormap/style/mapcssstate.h>
#include <indoormap/style/mapcssstyle.h>

#include <osm/datatypes.h>

using namespace Vantrel;

namespace {
// Turns a built-in style sheet into a keep-or-drop decision. The constructor parses the sheet and
// compiles it against the data set; verdict() evaluates it for one element and reads the opacity:
// none or 1 keeps, 0 drops, 0.5 keeps as dependent.
constexpr const char *InputFilterSheet = ":/org.pellan.vantrel/assets/css/input-filter.mapcss";
}

namespace Vantrel {
class InputFilterPrivate
{
public:
    MapCSSStyle style;
    // Scratch space reused by each verdict() call, hence mutable; one filter must not be used from
    // several threads at once.
    mutable MapCSSResult result;
};
}

InputFilter::InputFilter(const OSM::DataSet &dataSet)
    : d(std::make_unique<InputFilterPrivate>())
{
    MapCSSParser parser;
    d->style = parser.parse(QString::fromLatin1(InputFilterSheet));
    if (parser.hasError()) {
        // An error is only logged, and construction goes on with whatever the parser returned.
        qCWarning(Log) << parser.errorMessage();
    }
    d->style.compile(dataSet);
}

InputFilter::~InputFilter() = default;

InputFilter::Verdict InputFilter::verdict(OSM::Element e) const
{
    MapCSSState state;
    state.element = e;
    d->style.evaluate(std::move(state), d->result);
    const auto opacity = d->result[LayerSelectorKey()].declaration(MapCSSProperty::Opacity);
    if (!opacity) {
        return Keep;
    }
    if (opacity->doubleValue() == 0.0) {
        return Drop;
    }
    return opacity->doubleValue() < 1.0 ? KeepDependent : Keep;
}
