# The cross build for Windows (a toolchain file cmake/windows-*.cmake): the
# gauge modules as DLLs from the same sources, their pictures as bitmap
# resources made by the native build (PANEL_WINDOWS_RESOURCES).
#
# Every module links libgcc and libstdc++ statically, so that it imports
# only the system's kernel library and the C runtime, and carries no debug
# information.
enable_language(RC)
if(NOT PANEL_WINDOWS_RESOURCES)
  message(FATAL_ERROR "PANEL_WINDOWS_RESOURCES: the native build's windows-resources folder (target windows_resources)")
endif()

set(PANEL_MODULES_DIR ${CMAKE_BINARY_DIR}/modules)
set(PANEL_WINDOWS_MODULE_LINK -static-libgcc -static-libstdc++ -s -Wl,--no-insert-timestamp)
include(${PROJECT_SOURCE_DIR}/cmake/GaugeModule.cmake)

# The gauge runtime and the Windows platform layer every module links.
add_library(gauge_runtime STATIC
  runtime/module.cpp
  runtime/declarative.cpp
  platform/platform.cpp
  platform/platform_win.cpp
  platform/library_win.cpp
  platform/shm_win.cpp
  platform/clock_win.cpp
  platform/text_file_win.cpp
  platform/loader_win.cpp)
target_include_directories(gauge_runtime PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_options(gauge_runtime PRIVATE ${PANEL_WARNINGS})

foreach(dir engine autopilot flight systems)
  add_subdirectory(${dir})
endforeach()

# Programs link their runtime libraries statically too, so that they run
# under any Windows (and wine) without the compiler's libraries beside them.
set(CMAKE_EXE_LINKER_FLAGS "${CMAKE_EXE_LINKER_FLAGS} -static-libgcc -static-libstdc++ -s")
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/programs)

# The GPS stand-in, the same program as on Linux.
add_subdirectory(tools/gps_standin)

# Programs the Windows tests run under wine: a second holder of named
# blocks (the Linux tests' peer, built for Windows).
add_executable(shm_peer tests/systems/shm_peer.cpp)
target_link_libraries(shm_peer PRIVATE gauge_runtime)
target_compile_options(shm_peer PRIVATE ${PANEL_WARNINGS})
# ... and a program that loads a module while its own threads start and end.
add_executable(thread_driver tests/windows/programs/thread_driver.cpp)
target_compile_options(thread_driver PRIVATE ${PANEL_WARNINGS})
# ... and the tests' stand-in for the optional sound library, in a folder
# of its own, so that a test decides where the host may find it.
add_library(fixture_gauge_sound MODULE tests/fixtures/gauge_sound.cpp)
target_compile_options(fixture_gauge_sound PRIVATE ${PANEL_WARNINGS})
target_link_options(fixture_gauge_sound PRIVATE ${PANEL_WINDOWS_MODULE_LINK})
set_target_properties(fixture_gauge_sound PROPERTIES
  OUTPUT_NAME GaugeSound PREFIX "" SUFFIX ".dll"
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/sound)

# The headless host for Windows: the host core and the script runner, and of
# the drawing layer only the panel file reader; no drawing, no serving.  Its
# Windows parts (*_win.cpp) stand beside the POSIX ones.  The JSON library
# is header-only: its Debian headers are used as they are.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/system-headers)
file(CREATE_LINK /usr/include/nlohmann ${CMAKE_BINARY_DIR}/system-headers/nlohmann SYMBOLIC)
add_library(panelhost_core STATIC
  host/core/platform_overrides_win.cpp
  host/core/services.cpp
  host/core/loader.cpp
  host/core/module_file_win.cpp
  host/core/pictures.cpp
  host/core/host.cpp
  host/core/vars.cpp
  host/core/events.cpp
  host/core/needle.cpp
  host/core/elements.cpp
  host/core/mouse.cpp
  host/core/numbers.cpp
  host/core/script_threads.cpp
  host/core/loader_standin_win.cpp
  host/core/gps_child.cpp
  host/core/gps_child_win.cpp
  host/core/block_fields.cpp
  host/core/block_notices.cpp
  host/core/files_win.cpp)
set_source_files_properties(host/core/host.cpp PROPERTIES COMPILE_DEFINITIONS PANEL_DEFAULT_MODULES_DIR="modules")
target_include_directories(panelhost_core PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(panelhost_core PRIVATE gauge_runtime)
target_compile_options(panelhost_core PRIVATE ${PANEL_WARNINGS})

add_library(panelhost_script STATIC
  host/script/script.cpp
  host/script/commands.cpp
  host/script/commands_core.cpp
  host/script/commands_systems.cpp
  host/script/json_dump.cpp
  host/script/json_systems.cpp
  host/script/dump_extensions.cpp)
target_include_directories(panelhost_script SYSTEM PUBLIC ${CMAKE_BINARY_DIR}/system-headers)
target_link_libraries(panelhost_script PUBLIC panelhost_core)
target_compile_options(panelhost_script PRIVATE ${PANEL_WARNINGS})

add_executable(panelhost host/main_win.cpp host/draw/panel_file.cpp)
target_link_libraries(panelhost PRIVATE panelhost_script panelhost_core gauge_runtime)
target_compile_options(panelhost PRIVATE ${PANEL_WARNINGS})
