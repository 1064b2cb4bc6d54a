#pragma once

#include <QImage>
#include <string>
#include <vector>

namespace rk {

// The sample rows of the picture, in order: the seven names, each with the input extension.
std::vector<std::string> ScreenshotSampleRows();

// The sample output folder shown in the picture.
std::string ScreenshotSampleFolder();

// Draws the maker's web address onto `picture` in black, 8-point "Tahoma" (or what the font
// configuration puts in its place), its left edge 35 pixels plus its width from the right and
// its top 26 pixels above the bottom.
void StampWebAddress(QImage& picture);

// Opens the main window titled `title` at (400, 400), 510 x 330, with the sample rows and
// folder, lets it settle for 500 ms, then writes its picture as "rasterkit1.jpg" and a copy
// 180 pixels wide as "rasterkit1x.jpg" into `folder` ("" for `programFolder`). Needs the
// icons loaded. Returns "" when both were written, else what went wrong, naming the path: a
// folder that does not exist (nothing written) or a file that could not be saved.
std::string ScreenshotMode(const std::string& folder, const std::string& title,
                           const std::string& programFolder);

// What the screenshot mode of the command line is given.
struct ScreenshotStart {
  std::string programName;    // argv[0]; the toolkit gets this and nothing else
  std::string title;          // the main window's caption
  std::string programFolder;  // the executable's folder ending with the separator
  std::string folder;         // where the pictures go; "" for programFolder
};

// The screenshot mode of the command line: starts the toolkit, loads the icons and theme of
// the current settings (never reading or writing the preferences) and runs ScreenshotMode.
// Returns as ScreenshotMode does.
std::string RunScreenshotMode(const ScreenshotStart& start);

}  // namespace rk
