/*
 * Holds the fixed tables from which the menu bar, the list's popup menu and the main toolbar are
 * built, and two helpers for Menu texts carrying "&" mnemonic marks. The rows are constexpr arrays
 * in an unnamed namespace, handed out as spans so callers read them in order without copying them.
 * The same command number appears in several tables, and the header requires it to mean the same
 * command wherever it comes from. WithoutMnemonic and MnemonicOf both read "&&" as one literal
 * "&".
 */
#include "ui/command_tables.h"

#include <cctype>
#include <iterator>

namespace rk {

namespace {

// clang-format off
constexpr MenuRow kMainMenu[] = {
    // menu        command                      key                      shortcut     image              separator after
    {"File",      kCommandNew,                 "New",                   "Ctrl+N",    "New",             true},
    {"File",      kCommandAddInputFiles,       "Select Input Files",    "",          "Add",             false},
    {"File",      kCommandSelectOutputFolder,  "Select Output Folder",  "",          "OutFolder",       true},
    {"File",      kCommandImportList,          "Import Input Files",    "",          "ImportFiles",     false},
    {"File",      kCommandExportList,          "Export Input Files",    "",          "ExportFiles",     true},
    {"File",      kCommandExit,                "Exit",                  "Alt+X",     "Exit",            false},
    {"Edit",      kCommandCopy,                "Copy",                  "Ctrl+C",    "Copy",            false},
    {"Edit",      kCommandDelete,              "Delete",                "Ctrl+Del",  "Delete",          true},
    {"Edit",      kCommandSelectAll,           "Select All",            "Ctrl+A",    "SelectAll",       false},
    {"View",      kCommandPreview,             "Preview",               "F3",        "",                false},
    {"Converter", kCommandConvert,             "Convert",               "F5",        "Convert",         true},
    {"Converter", kCommandFindConverter,       "Custom Converter",      "",          "CustomConverter", true},
    {"Converter", kCommandPreferences,         "Preferences",           "",          "Preferences",     false},
    {"Help",      kCommandManual,              "Manual",                "F1",        "Help",            true},
    {"Help",      kCommandSendFeedback,        "Send Feedback",         "",          "Email",           false},
    {"Help",      kCommandVisitHomepage,       "Visit Homepage",        "",          "Web",             false},
    {"Help",      kCommandCheckForUpdate,      "Check For New Version", "",          "Updates",         true},
    {"Help",      kCommandAbout,               "About",                 "",          "About",           false},
};

// These rows repeat the Edit rows of the main menu exactly, with the same keys, shortcuts, images
// and separator.
constexpr MenuRow kListPopup[] = {
    {"Edit",      kCommandCopy,                "Copy",                  "Ctrl+C",    "Copy",            false},
    {"Edit",      kCommandDelete,              "Delete",                "Ctrl+Del",  "Delete",          true},
    {"Edit",      kCommandSelectAll,           "Select All",            "Ctrl+A",    "SelectAll",       false},
};

// Rows with command -1 and null image and key are separators; the three here split the buttons
// into groups of three, one, one and four.
constexpr ToolbarRow kToolbar[] = {
    // command                     image          tooltip key
    {kCommandNew,                  "New",         "New"},
    {kCommandAddInputFiles,        "Add",         "Select Input Files"},
    {kCommandSelectOutputFolder,   "OutFolder",   "Select Output Folder"},
    {-1,                           nullptr,       nullptr},
    {kCommandPreferences,          "Preferences", "Preferences"},
    {-1,                           nullptr,       nullptr},
    {kCommandConvert,              "Convert",     "Convert"},
    {-1,                           nullptr,       nullptr},
    {kCommandManual,               "Help",        "Manual"},
    {kCommandSendFeedback,         "Email",       "Send Feedback"},
    {kCommandVisitHomepage,        "Web",         "Visit Homepage"},
    {kCommandCheckForUpdate,       "Updates",     "Check For New Version"},
};
// clang-format on

}  // namespace

// Each span covers its whole array, the size taken from the array type: 18 main menu rows, 3 popup
// rows and 12 toolbar rows.
std::span<const MenuRow> MainMenuRows() { return kMainMenu; }
std::span<const MenuRow> ListPopupRows() { return kListPopup; }
std::span<const ToolbarRow> ToolbarRows() { return kToolbar; }

// An "&" is dropped and the character after it kept as it is, so "&&" gives "&" and "E&xit" gives
// "Exit"; a lone "&" at the very end is kept, since nothing follows it.
std::string WithoutMnemonic(std::string_view text) {
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) ++i;  // "&x" is "x", "&&" is "&"
    plain.push_back(text[i]);
  }
  return plain;
}

// For "Save && E&xit" the "&&" is stepped over as a pair, then "&x" yields 'X'; a trailing "&" has
// no successor and is never examined, so "A&" gives 0.
char MnemonicOf(std::string_view text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '&') continue;
    if (text[i + 1] != '&')
      return static_cast<char>(std::toupper(static_cast<unsigned char>(text[i + 1])));
    ++i;
  }
  return 0;
}

}  // namespace rk
