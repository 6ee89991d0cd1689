# The Windows side of the native build: the converter of pictures into
# bitmap resources, the resources of every module (target
# windows_resources), and the two cross builds, x86 and x64, as external
# projects of this build (targets windows_x86 and windows_x64, built with
# everything else), so that the Windows modules are tested in this build's
# ctest.  Their modules land in windows-x86/modules and windows-x64/modules.
find_program(PANEL_MINGW_X86 i686-w64-mingw32-g++-win32)
find_program(PANEL_MINGW_X64 x86_64-w64-mingw32-g++-win32)
set(windows_default OFF)
if(PANEL_MINGW_X86 AND PANEL_MINGW_X64 AND NOT PANEL_SANITIZE AND NOT PANEL_FUZZ)
  set(windows_default ON)
endif()
option(PANEL_WINDOWS "Also build the modules for Windows (mingw-w64) and test them under wine" ${windows_default})
if(NOT PANEL_WINDOWS)
  if(NOT PANEL_SANITIZE AND NOT PANEL_FUZZ)
    message(STATUS "Windows modules not built: the mingw-w64 cross compilers are missing (tools/setup.sh)")
  endif()
  return()
endif()

set(PANEL_WINDOWS_RESOURCES ${CMAKE_BINARY_DIR}/windows-resources)
add_executable(picture_resources ${PROJECT_SOURCE_DIR}/tools/windows/picture_resources.cpp)
target_include_directories(picture_resources PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_options(picture_resources PRIVATE ${PANEL_WARNINGS})
add_custom_target(windows_resources)

include(ExternalProject)
foreach(arch x86 x64)
  ExternalProject_Add(windows_${arch}
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/windows-${arch}
    PREFIX ${CMAKE_BINARY_DIR}/windows-${arch}/external
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/windows-${arch}.cmake
               -DCMAKE_BUILD_TYPE=Release
               -DPANEL_WINDOWS_RESOURCES=${PANEL_WINDOWS_RESOURCES}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    DEPENDS windows_resources)
endforeach()
