# Every target of ours links rk_options: one place for warnings and sanitizers.
add_library(rk_options INTERFACE)
target_compile_options(rk_options INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wconversion)
target_include_directories(rk_options INTERFACE ${PROJECT_SOURCE_DIR})

# Our Makefile and CI turn warnings into errors. A plain configure leaves them warnings, so a
# packager's build with another compiler version does not fail on a warning that compiler is new
# to.
if(RASTERKIT_WERROR)
  target_compile_options(rk_options INTERFACE -Werror)
endif()

if(RASTERKIT_SANITIZE)
  target_compile_options(rk_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(rk_options INTERFACE -fsanitize=address,undefined)
endif()
if(RASTERKIT_TSAN)
  target_compile_options(rk_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(rk_options INTERFACE -fsanitize=thread)
endif()

# Adds a static library made of every .cpp file in the calling folder, linked to `deps`.
function(rk_subsystem_library name)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC rk_options ${ARGN})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE rk_options ${ARGN})
  endif()
endfunction()
