#pragma once

#include <QIcon>
#include <QString>
#include <string>
#include <string_view>
#include <vector>

#include "settings/colour.h"

namespace rk {

// The colour as six upper-case hexadecimal digits RRGGBB.
std::string HexText(Rgb colour);

// The name a list shows for a colour: the `Preferences` text of one of the nineteen named
// colours, else `Preferences`/`Color` + " #" + its six digits.
QString ColourName(Rgb colour);

// A swatch of the colour, `width` x `height` pixels.
QIcon ColourSwatch(Rgb colour, int width, int height);

// The fields of a comma-separated list (recent fonts or colours), each without spaces at both
// ends; empty fields are left out.
std::vector<std::string> ListFields(std::string_view list);

// `text` without tabs, carriage returns and line feeds, then without spaces at both ends.
std::string CleanedLine(std::string_view text);

}  // namespace rk
