# Third-party libraries, all from Debian packages (scripts/install-deps.sh).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

find_path(FREEIMAGE_INCLUDE_DIR FreeImage.h REQUIRED)
find_library(FREEIMAGE_LIBRARY NAMES freeimage REQUIRED)
add_library(rk_freeimage INTERFACE)
target_include_directories(rk_freeimage SYSTEM INTERFACE ${FREEIMAGE_INCLUDE_DIR})
target_link_libraries(rk_freeimage INTERFACE ${FREEIMAGE_LIBRARY})

# libjpeg(-turbo) writes jpg files from the bitmap's rows; FreeImage links the same library.
find_package(JPEG REQUIRED)

find_path(DEVIL_INCLUDE_DIR IL/il.h REQUIRED)
find_library(DEVIL_IL_LIBRARY NAMES IL REQUIRED)
find_library(DEVIL_ILU_LIBRARY NAMES ILU REQUIRED)
add_library(rk_devil INTERFACE)
target_include_directories(rk_devil SYSTEM INTERFACE ${DEVIL_INCLUDE_DIR})
target_link_libraries(rk_devil INTERFACE ${DEVIL_ILU_LIBRARY} ${DEVIL_IL_LIBRARY})

find_path(JXR_INCLUDE_DIR JXRGlue.h PATH_SUFFIXES jxrlib REQUIRED)
find_library(JXR_GLUE_LIBRARY NAMES jxrglue REQUIRED)
find_library(JXR_CODEC_LIBRARY NAMES jpegxr REQUIRED)
add_library(rk_jxr INTERFACE)
target_include_directories(rk_jxr SYSTEM INTERFACE ${JXR_INCLUDE_DIR})
target_compile_definitions(rk_jxr INTERFACE __ANSI__ DISABLE_PERF_MEASUREMENT)
target_link_libraries(rk_jxr INTERFACE ${JXR_GLUE_LIBRARY} ${JXR_CODEC_LIBRARY})

# libdeflate compresses the PNG writer's pixel data and computes its checksums.
find_path(LIBDEFLATE_INCLUDE_DIR libdeflate.h REQUIRED)
find_library(LIBDEFLATE_LIBRARY NAMES deflate REQUIRED)
add_library(rk_libdeflate INTERFACE)
target_include_directories(rk_libdeflate SYSTEM INTERFACE ${LIBDEFLATE_INCLUDE_DIR})
target_link_libraries(rk_libdeflate INTERFACE ${LIBDEFLATE_LIBRARY})

# Cairo, Pango and fontconfig draw frames and watermarks. Only their headers are used at build
# time: the engine loads the libraries on the first drawing (engine/stages/drawing_library), so
# the many runs that draw nothing never map them.
pkg_check_modules(RK_DRAWING REQUIRED IMPORTED_TARGET cairo pangocairo fontconfig)
add_library(rk_drawing_headers INTERFACE)
target_include_directories(rk_drawing_headers SYSTEM INTERFACE ${RK_DRAWING_INCLUDE_DIRS})
target_compile_options(rk_drawing_headers INTERFACE ${RK_DRAWING_CFLAGS_OTHER})
target_link_libraries(rk_drawing_headers INTERFACE ${CMAKE_DL_LIBS})

# SimpleIni is read through its header; Debian's libsimpleini also carries compiled members of
# the reader, so a layer that includes the header links the library too. Found directly rather
# than through pkg-config, whose entry would drag ICU into every binary that reads INI files.
find_path(SIMPLEINI_INCLUDE_DIR SimpleIni.h REQUIRED)
find_library(SIMPLEINI_LIBRARY NAMES simpleini REQUIRED)
add_library(rk_simpleini INTERFACE)
target_include_directories(rk_simpleini SYSTEM INTERFACE ${SIMPLEINI_INCLUDE_DIR})
target_link_libraries(rk_simpleini INTERFACE ${SIMPLEINI_LIBRARY})

# OpenJPEG writes j2k and jp2 files directly, with resolution levels that fit small images (the
# library FreeImage itself uses for those formats).
find_path(OPENJPEG_INCLUDE_DIR openjpeg.h PATH_SUFFIXES openjpeg-2.5 REQUIRED)
find_library(OPENJPEG_LIBRARY NAMES openjp2 REQUIRED)
add_library(rk_openjpeg INTERFACE)
target_include_directories(rk_openjpeg SYSTEM INTERFACE ${OPENJPEG_INCLUDE_DIR})
target_link_libraries(rk_openjpeg INTERFACE ${OPENJPEG_LIBRARY})

# libsquish compresses the DXT blocks of dds files.
find_path(SQUISH_INCLUDE_DIR squish.h REQUIRED)
find_library(SQUISH_LIBRARY NAMES squish REQUIRED)
add_library(rk_squish INTERFACE)
target_include_directories(rk_squish SYSTEM INTERFACE ${SQUISH_INCLUDE_DIR})
target_link_libraries(rk_squish INTERFACE ${SQUISH_LIBRARY})
