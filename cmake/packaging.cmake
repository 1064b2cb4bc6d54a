# The Debian packages (`make deb`): CPack's DEB generator, one package per install component.
#
#   rasterkit      (component console)  the console program, its manual page, completions, the
#                                       HTML manual with its doc-base entry and the user unit of
#                                       the watch mode. Links no window toolkit and no drawing
#                                       library, so a farm node gets neither.
#   rasterkit-gui  (component gui)      the window program, its desktop entry, icons, AppStream
#                                       data and default icon theme; needs rasterkit of the same
#                                       version, whose /usr/bin/rasterkit hands it the window.
#
# The library dependencies are computed by dpkg-shlibdeps from each package's programs; only
# what no link shows is named here.
include(GNUInstallDirs)
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
if(RASTERKIT_GUI)
  set(CPACK_COMPONENTS_ALL console gui)
else()
  set(CPACK_COMPONENTS_ALL console)
endif()
set(CPACK_PACKAGE_NAME rasterkit)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The packaging's own revision of this upstream version: the package version is 2.9-1.
set(RK_DEBIAN_REVISION 1)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${RK_DEBIAN_REVISION})
set(CPACK_PACKAGE_CONTACT "Brightwell Software <support@brightwell-software.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.brightwell-software.example/rasterkit/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})

# Each description's first line is its summary; CPack indents the rest.
set(CPACK_DEBIAN_CONSOLE_PACKAGE_NAME rasterkit)
set(CPACK_DEBIAN_CONSOLE_DESCRIPTION
  "batch converter of Targa images into 23 image formats
rasterkit converts Truevision Targa files, one by one or whole folders with
their subfolders, into PNG, JPEG, WebP, TIFF, OpenEXR, DDS, ICO and 16 other
formats. On the way each image can be rotated, resized, flipped,
colour-corrected, framed and stamped with a text or picture watermark.
.
This package holds the command-line program, for scripts, build pipelines
and machines without a display, with its manual. Install rasterkit-gui for
the program with a window.")
# Frames and watermarks are drawn with Cairo, Pango and fontconfig, loaded only when a file needs
# them: a conversion node without them converts everything else, and a file with a frame or a
# watermark fails naming the package to install. So they are recommended, which apt installs by
# default, and a node installed with --no-install-recommends stays free of them. The fonts give
# a text watermark's default families on a fresh machine.
set(CPACK_DEBIAN_CONSOLE_PACKAGE_RECOMMENDS
  "libcairo2, libpango-1.0-0, libpangocairo-1.0-0, libfontconfig1, libglib2.0-0, fonts-dejavu-core, fonts-liberation2")

set(CPACK_DEBIAN_GUI_PACKAGE_NAME rasterkit-gui)
set(CPACK_DEBIAN_GUI_DESCRIPTION
  "batch converter of Targa images into 23 image formats (window)
rasterkit converts Truevision Targa files, one by one or whole folders with
their subfolders, into PNG, JPEG, WebP, TIFF, OpenEXR, DDS, ICO and 16 other
formats, with rotation, resizing, colour correction, frames and watermarks.
.
This package holds the program with a window: the file list, the preferences,
the conversion with its progress and the icon themes, with its desktop menu
entry. The command-line program comes with the package rasterkit.")
# The window program is started through /usr/bin/rasterkit and reads the manual it installs, so
# the two must be of one build.
set(CPACK_COMPONENT_GUI_DEPENDS console)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# Wayland's platform plugins (X11's comes with the Qt libraries).
# A window user meets frames and watermarks in the preferences and the preview, so for the window
# package the drawing libraries are needed, not only recommended.
set(CPACK_DEBIAN_GUI_PACKAGE_DEPENDS
  "libcairo2, libpango-1.0-0, libpangocairo-1.0-0, libfontconfig1, libglib2.0-0")
# Wayland's platform plugins (X11's comes with the Qt libraries) and the watermark fonts.
set(CPACK_DEBIAN_GUI_PACKAGE_RECOMMENDS "qt6-qpa-plugins, fonts-dejavu-core, fonts-liberation2")

# What each package carries besides the program: the copyright file and the packaging's
# changelog in its documentation folder, and for the HTML manual a doc-base entry, so that the
# system's documentation browsers list it.
set(rk_debian_version ${PROJECT_VERSION}-${RK_DEBIAN_REVISION})
set(rk_changelog ${PROJECT_BINARY_DIR}/debian/changelog.Debian)
configure_file(${PROJECT_SOURCE_DIR}/resources/debian/changelog.in ${rk_changelog} @ONLY)
add_custom_command(OUTPUT ${rk_changelog}.gz
  COMMAND gzip -9n -c ${rk_changelog} > ${rk_changelog}.gz
  DEPENDS ${rk_changelog})
add_custom_target(rk_debian_changelog ALL DEPENDS ${rk_changelog}.gz)
install(FILES ${PROJECT_SOURCE_DIR}/resources/debian/copyright ${rk_changelog}.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/rasterkit COMPONENT console)
set(rk_manual_folder ${CMAKE_INSTALL_FULL_DATADIR}/doc/rasterkit)
configure_file(${PROJECT_SOURCE_DIR}/resources/debian/doc-base.in
  ${PROJECT_BINARY_DIR}/debian/rasterkit.doc-base @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/debian/rasterkit.doc-base
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc-base RENAME rasterkit COMPONENT console)
# lintian's tags that do not apply to these packages, each with the reason beside it.
install(FILES ${PROJECT_SOURCE_DIR}/resources/debian/rasterkit.lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME rasterkit COMPONENT console)
if(RASTERKIT_GUI)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/debian/copyright ${rk_changelog}.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/rasterkit-gui COMPONENT gui)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/debian/rasterkit-gui.lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME rasterkit-gui COMPONENT gui)
endif()
include(CPack)
