#pragma once

#include <span>
#include <string>
#include <string_view>

namespace rk {

// Command numbers delivered by menu items, toolbar buttons and window shortcuts; the same
// number is the same command wherever it comes from.
enum Command : int {
  kCommandNew = 0,
  kCommandExit = 3,
  kCommandAddInputFiles = 4,
  kCommandSelectOutputFolder = 7,
  kCommandOutputFormatOptions = 8,
  kCommandImportList = 9,
  kCommandExportList = 10,
  kCommandCopy = 11,
  kCommandDelete = 12,
  kCommandSelectAll = 13,
  kCommandConvert = 14,
  kCommandFindConverter = 16,
  kCommandPreferences = 17,
  kCommandManual = 18,
  kCommandSendFeedback = 21,
  kCommandVisitHomepage = 22,
  kCommandCheckForUpdate = 23,
  kCommandAbout = 24,
  kCommandPreview = 30,
};

// One item of the menu bar or of the list's popup menu. `menu` is the `Menu` text key of its
// menu's title; `key` the `Menu` text key of the item; `shortcut` is in Qt's portable form
// ("" for none); `image` names its picture among the menu icons.
struct MenuRow {
  const char* menu;
  int command;
  const char* key;
  const char* shortcut;
  const char* image;
  bool separatorAfter;
};

// One button of the main toolbar; a row with no image is a separator. The tooltip is the
// `Menu` text of `key`.
struct ToolbarRow {
  int command;
  const char* image;
  const char* key;
};

std::span<const MenuRow> MainMenuRows();
std::span<const MenuRow> ListPopupRows();
std::span<const ToolbarRow> ToolbarRows();

// A `Menu` text as a tooltip or a window title shows it: without its mnemonic marks ("&&" is
// one "&").
std::string WithoutMnemonic(std::string_view text);

// The mnemonic letter of a `Menu` text, upper-cased: the character after its first single "&";
// 0 when it has none.
char MnemonicOf(std::string_view text);

}  // namespace rk
