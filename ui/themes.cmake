# Icon sets, their built-in artwork and icon themes read from zip archives.
find_package(Qt6 REQUIRED COMPONENTS Gui Svg)
pkg_check_modules(RK_ARCHIVE REQUIRED IMPORTED_TARGET libarchive)
include(GNUInstallDirs)

add_library(rk_ui_themes STATIC
  ${CMAKE_CURRENT_LIST_DIR}/icon_artwork.cpp
  ${CMAKE_CURRENT_LIST_DIR}/icon_themes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/theme_archive.cpp)
target_link_libraries(rk_ui_themes PUBLIC rk_options rk_settings rk_base Qt6::Gui
  PRIVATE Qt6::Svg PkgConfig::RK_ARCHIVE)
target_compile_definitions(rk_ui_themes PRIVATE
  RK_DATA_DIR="${CMAKE_INSTALL_FULL_DATADIR}")

# Our default theme, built from the artwork into the gfx folder beside the program and installed
# into the data folder.
add_executable(make_theme_archive ${CMAKE_CURRENT_LIST_DIR}/make_theme_archive.cpp)
target_link_libraries(make_theme_archive PRIVATE rk_ui_themes)
set(rk_default_theme ${PROJECT_BINARY_DIR}/app/gfx/handdrawn.zip)
add_custom_command(OUTPUT ${rk_default_theme}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/app/gfx
  COMMAND make_theme_archive ${rk_default_theme}
  DEPENDS make_theme_archive
  COMMENT "Building the default icon theme")
add_custom_target(rk_default_theme ALL DEPENDS ${rk_default_theme})
install(FILES ${rk_default_theme} DESTINATION ${CMAKE_INSTALL_DATADIR}/rasterkit/gfx
  COMPONENT gui)
