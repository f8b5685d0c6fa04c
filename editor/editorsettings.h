#pragma once

#include <QString>

namespace Gralic::Settings {

/** Scheme, host and port of JOSM's remote control ("GRALIC_JOSM_REMOTE_CONTROL"). */
QString josmRemoteControlUrl();

}
