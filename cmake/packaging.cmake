# The Debian package (`make deb`): CPack's DEB generator over the installed tree. The library
# dependencies are computed by dpkg-shlibdeps from the installed program; only what no library
# link shows (the window's platform plugins, the watermark fonts) is recommended here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME rasterkit)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Brightwell Software <support@brightwell-software.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "batch converter of Targa images into 23 image formats")
# The extended description; CPack puts the summary above it and indents every line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "rasterkit converts Truevision Targa files, one by one or whole folders with
their subfolders, into PNG, JPEG, WebP, TIFF, OpenEXR, DDS, ICO and 16 other
formats. On the way each image can be rotated, resized, flipped,
colour-corrected, framed and stamped with a text or picture watermark.
.
It runs from the command line without a display, for scripts and build
pipelines, and as a desktop program with a window.")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.brightwell-software.example/rasterkit/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The drawing libraries are loaded when first needed, so no link shows them to dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libcairo2, libpango-1.0-0, libpangocairo-1.0-0, libfontconfig1, libglib2.0-0")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
if(RASTERKIT_GUI)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-qpa-plugins, fonts-dejavu-core, fonts-liberation2")
else()
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core, fonts-liberation2")
endif()
include(CPack)
