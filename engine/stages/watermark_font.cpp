/*
 * Keeps one process-wide watermark font, built from the watermark settings once fontconfig accepts
 * the family. LoadWatermarkFont releases any earlier font, checks the size and the family, then
 * creates a font map, a description and an attribute list. ReleaseWatermarkFont frees all three
 * and clears the loaded flag. CurrentWatermarkFont hands out the shared object only while that
 * flag is set, so a load must come before drawing, and its result lasts until the next load or
 * release.
 */
#include "engine/stages/watermark_font.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include <memory>
#include <string>

#include "engine/stages/drawing_library.h"
#include "engine/stages/watermark_font_object.h"
#include "settings/app_settings.h"

namespace rk {

namespace {

// Shared by every caller until released; its pointers are null whenever no font is held.
WatermarkFont gFont;
bool gLoaded = false;

struct PatternDestroyer {
  void operator()(FcPattern* pattern) const { Drawing().FcPatternDestroy(pattern); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDestroyer>;

// True when fontconfig resolves `family` to a font of that family or to one of the substitutes
// its configuration binds strongly to the name (the metric-compatible aliases, such as Liberation
// Sans for Arial). A name that only reaches the generic default families is refused.
bool FamilyResolves(const std::string& family) {
  // An empty name, or FcInit failing, refuses the family before any pattern is built.
  if (family.empty() || !Drawing().FcInit()) return false;
  Pattern pattern(Drawing().FcPatternCreate());
  if (!pattern) return false;
  Drawing().FcPatternAddString(pattern.get(), FC_FAMILY,
                               reinterpret_cast<const FcChar8*>(family.c_str()));
  // Configuration aliases are applied before the defaults, so the pattern holds the same candidate
  // families a real match would use.
  Drawing().FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
  Drawing().FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  Pattern match(Drawing().FcFontMatch(nullptr, pattern.get(), &result));
  if (!match || result != FcResultMatch) return false;

  FcChar8* matched = nullptr;
  // Each family name of the matched font is compared with each family value of the substituted
  // pattern.
  for (int m = 0;
       Drawing().FcPatternGetString(match.get(), FC_FAMILY, m, &matched) == FcResultMatch; ++m) {
    FcValue value;
    FcValueBinding binding = FcValueBindingWeak;
    for (int i = 0; Drawing().FcPatternGetWithBinding(pattern.get(), FC_FAMILY, i, &value,
                                                      &binding) == FcResultMatch;
         ++i) {
      if (value.type != FcTypeString) continue;
      // The first value is treated as the name asked for; later values count only when their
      // binding is not weak.
      const bool requested = i == 0;
      if ((requested || binding != FcValueBindingWeak) &&
          Drawing().FcStrCmpIgnoreCase(value.u.s, matched) == 0) {
        return true;
      }
    }
  }
  return false;
}

PangoFontDescription* DescribeFont(const WatermarkSettings& w) {
  PangoFontDescription* description = Drawing().pango_font_description_new();
  Drawing().pango_font_description_set_family(description, w.font.c_str());
  // Pango sizes are in 1024ths of a point, so a size of 12 becomes 12288.
  Drawing().pango_font_description_set_size(description, w.fontSize * PANGO_SCALE);
  // Style 1 is bold, 2 italic and 3 both; any other value gives the regular face.
  const bool bold = w.fontStyle == 1 || w.fontStyle == 3;
  const bool italic = w.fontStyle == 2 || w.fontStyle == 3;
  Drawing().pango_font_description_set_weight(description,
                                              bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  Drawing().pango_font_description_set_style(description,
                                             italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  return description;
}

PangoAttrList* DescribeEffects(const WatermarkSettings& w) {
  PangoAttrList* effects = Drawing().pango_attr_list_new();
  // Effect 1 underlines and 2 strikes through; any other value leaves the list empty.
  if (w.fontEffect == 1)
    Drawing().pango_attr_list_insert(effects,
                                     Drawing().pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
  if (w.fontEffect == 2)
    Drawing().pango_attr_list_insert(effects, Drawing().pango_attr_strikethrough_new(TRUE));
  return effects;
}

}  // namespace

bool LoadWatermarkFont() {
  // Releasing first means a failed load leaves no font loaded, not the previous one.
  ReleaseWatermarkFont();
  const WatermarkSettings& w = gSettings.watermark;
  // A font needs a positive size; the family must resolve to itself or a declared substitute.
  if (w.fontSize <= 0 || w.fontSize > 0xFFFF || !FamilyResolves(w.font)) return false;
  gFont.fontMap = Drawing().pango_cairo_font_map_new();
  if (!gFont.fontMap) return false;
  gFont.description = DescribeFont(w);
  gFont.effects = DescribeEffects(w);
  gLoaded = true;
  return true;
}

bool WatermarkFontLoaded() { return gLoaded; }

void ReleaseWatermarkFont() {
  if (gFont.effects) Drawing().pango_attr_list_unref(gFont.effects);
  if (gFont.description) Drawing().pango_font_description_free(gFont.description);
  if (gFont.fontMap) Drawing().g_object_unref(gFont.fontMap);
  // Resetting to null pointers makes a second release do nothing.
  gFont = WatermarkFont{};
  gLoaded = false;
}

const WatermarkFont* CurrentWatermarkFont() { return gLoaded ? &gFont : nullptr; }

}  // namespace rk
