/*
 * Holds a fixed table of SVG sources keyed by image name and looks them up by name. Each entry is
 * built at compile time by pasting string literals: an optional shared shape, the entry's own
 * elements, and the common svg wrapper from RK_SVG. That wrapper sets the view box and default
 * stroke. Because every source is a literal, the table can be constexpr. The views it hands out
 * also stay valid for the whole run of the program. IconArtwork scans the entries in order and
 * returns the first whose name equals the one asked for.
 */
#include "ui/icon_artwork.h"

namespace rk {
namespace {

// Shared look: dark outlines, four units wide in the 64-unit box, so that the 16-px rendering
// keeps one-pixel lines; a few flat colours.
#define RK_SVG(body)                                                                       \
  "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 64 64' fill='none' "               \
  "stroke='#2b3a4a' stroke-width='4' stroke-linejoin='round' stroke-linecap='round'>" body \
  "</svg>"

// A white page with a folded corner, shared by several entries. It is pasted before each entry's
// own paths, and later SVG elements paint over earlier ones, so the entry's mark lands on top of
// the page.
#define RK_PAGE "<path d='M14 6h24l12 12v40H14z' fill='#ffffff'/><path d='M38 6v12h12'/>"
// A filled folder outline, shared the same way. Marks that follow it are drawn over it.
#define RK_FOLDER "<path d='M6 16h18l5 6h29v32H6z' fill='#f2c14e'/>"

// Both views point into string literals, so an entry needs no allocation. Its text lives as long
// as the program.
struct Artwork {
  std::string_view name;
  // A complete svg document, ready to be handed to an SVG renderer as it is.
  std::string_view svg;
};

// clang-format off
constexpr Artwork kArtwork[] = {
    {"New",             RK_SVG(RK_PAGE "<path d='M32 30v18M23 39h18' stroke='#2f9e44'/>")},
    {"Add",             RK_SVG("<circle cx='32' cy='32' r='24' fill='#51cf66'/><path d='M32 20v24M20 32h24' stroke='#ffffff' stroke-width='6'/>")},
    {"OutFolder",       RK_SVG(RK_FOLDER "<path d='M24 38h20M36 30l8 8-8 8' stroke='#1c7ed6'/>")},
    {"OutFormat",       RK_SVG("<rect x='8' y='8' width='48' height='48' rx='6' fill='#e7f5ff'/><path d='M8 46l14-16 10 10 8-8 16 14' fill='#74c0fc'/><circle cx='44' cy='22' r='5' fill='#fab005'/>")},
    {"FavFolder",       RK_SVG(RK_FOLDER "<path d='M40 27l4 8 9 1-7 6 2 9-8-5-8 5 2-9-7-6 9-1z' fill='#ff922b' stroke-width='2.5'/>")},
    {"ImportFiles",     RK_SVG(RK_PAGE "<path d='M4 38h22M18 30l8 8-8 8' stroke='#2f9e44'/><path d='M22 26h20M22 48h20' stroke-width='3'/>")},
    {"ExportFiles",     RK_SVG(RK_PAGE "<path d='M36 38h24M52 30l8 8-8 8' stroke='#1c7ed6'/><path d='M20 26h14M20 48h14' stroke-width='3'/>")},
    {"Exit",            RK_SVG("<path d='M30 8H10v48h20' fill='#dee2e6'/><path d='M24 32h32M46 22l10 10-10 10' stroke='#e03131'/>")},
    {"Copy",            RK_SVG("<rect x='8' y='8' width='30' height='36' rx='3' fill='#ffffff'/><rect x='24' y='20' width='32' height='38' rx='3' fill='#d0ebff'/>")},
    {"Delete",          RK_SVG("<path d='M16 18h32l-3 40H19z' fill='#ffc9c9'/><path d='M10 18h44M26 18V10h12v8M27 28v20M37 28v20'/>")},
    {"SelectAll",       RK_SVG("<rect x='8' y='8' width='48' height='48' rx='4' stroke-dasharray='6 5'/><path d='M18 33l9 9 19-20' stroke='#2f9e44' stroke-width='6'/>")},
    {"Convert",         RK_SVG("<path d='M12 30a20 20 0 0 1 36-10' stroke='#1c7ed6' stroke-width='6'/><path d='M50 10v12H38' stroke='#1c7ed6' stroke-width='6'/><path d='M52 34a20 20 0 0 1-36 10' stroke='#2f9e44' stroke-width='6'/><path d='M14 54V42h12' stroke='#2f9e44' stroke-width='6'/>")},
    {"Preferences",     RK_SVG("<path d='M32 6l5 7 8-3 2 8 8 2-3 8 7 4-7 4 3 8-8 2-2 8-8-3-5 7-5-7-8 3-2-8-8-2 3-8-7-4 7-4-3-8 8-2 2-8 8 3z' fill='#adb5bd' stroke-width='3'/><circle cx='32' cy='32' r='8' fill='#ffffff'/>")},
    {"CustomConverter", RK_SVG("<rect x='6' y='14' width='52' height='36' rx='4' fill='#343a40'/><path d='M14 26l8 6-8 6M28 40h14' stroke='#69db7c'/>")},
    {"Help",            RK_SVG("<circle cx='32' cy='32' r='26' fill='#4dabf7'/><path d='M24 25a8 8 0 1 1 12 7c-3 2-4 3-4 7' stroke='#ffffff' stroke-width='6'/><circle cx='32' cy='48' r='2' stroke='#ffffff'/>")},
    {"Email",           RK_SVG("<rect x='6' y='14' width='52' height='36' rx='4' fill='#fff3bf'/><path d='M6 18l26 18 26-18'/>")},
    {"Web",             RK_SVG("<circle cx='32' cy='32' r='26' fill='#d3f9d8'/><path d='M6 32h52M32 6c-10 12-10 40 0 52M32 6c10 12 10 40 0 52' stroke-width='3'/>")},
    {"Updates",         RK_SVG("<path d='M32 8v32M20 28l12 12 12-12' stroke='#1c7ed6' stroke-width='6'/><path d='M10 44v10h44V44'/>")},
    {"About",           RK_SVG("<circle cx='32' cy='32' r='26' fill='#e7f5ff'/><path d='M32 28v18' stroke='#1c7ed6' stroke-width='6'/><circle cx='32' cy='18' r='2' stroke='#1c7ed6' stroke-width='5'/>")},
    {"InFiles",         RK_SVG("<path d='M8 10h20l8 8v30H8z' fill='#e9ecef'/><path d='M20 16h20l8 8v34H20z' fill='#ffffff'/><path d='M34 32v16M26 40h16' stroke='#2f9e44'/>")},
    {"InFolder",        RK_SVG(RK_FOLDER "<path d='M32 28v18M23 37h18' stroke='#2f9e44'/>")},
    // The pictures of the message boxes, drawn at the box's size for the screen's pixels.
    {"BoxInformation",  RK_SVG("<circle cx='32' cy='32' r='27' fill='#1c7ed6'/><path d='M32 29v17' stroke='#ffffff' stroke-width='7'/><circle cx='32' cy='18' r='2' fill='#ffffff' stroke='#ffffff' stroke-width='5'/>")},
    {"BoxWarning",      RK_SVG("<path d='M32 5l28 52H4z' fill='#fcc419'/><path d='M32 23v17' stroke-width='6'/><circle cx='32' cy='48' r='2' fill='#2b3a4a' stroke-width='4'/>")},
    {"BoxError",        RK_SVG("<circle cx='32' cy='32' r='27' fill='#e03131'/><path d='M22 22l20 20M42 22L22 42' stroke='#ffffff' stroke-width='7'/>")},
    {"BoxQuestion",     RK_SVG("<circle cx='32' cy='32' r='27' fill='#1c7ed6'/><path d='M24 25a8 8 0 1 1 12 7c-3 2-4 3-4 7' stroke='#ffffff' stroke-width='6'/><circle cx='32' cy='47' r='2' fill='#ffffff' stroke='#ffffff' stroke-width='4'/>")},
};
// clang-format on

}  // namespace

// The comparison is exact and case-sensitive, so "new" finds nothing. If two entries shared a
// name, the earlier one would hide the later.
std::string_view IconArtwork(std::string_view name) {
  for (const Artwork& artwork : kArtwork)
    if (artwork.name == name) return artwork.svg;
  // A default string_view is empty, which is how callers tell an unknown name from a known one.
  return {};
}

}  // namespace rk
