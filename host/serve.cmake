# The live panel (`panelhost serve`): a library linked into panelhost and
# its tests.  The page's files are built in from host/web.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
find_package(Threads REQUIRED)

file(GLOB serve_web_files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/web/*)
set(serve_assets ${CMAKE_CURRENT_BINARY_DIR}/serve_assets_data.cpp)
add_custom_command(
  OUTPUT ${serve_assets}
  COMMAND ${CMAKE_COMMAND} -DOUT=${serve_assets} -DDIR=${CMAKE_CURRENT_SOURCE_DIR}/web
          -P ${CMAKE_CURRENT_SOURCE_DIR}/serve_embed.cmake
  DEPENDS ${serve_web_files} ${CMAKE_CURRENT_SOURCE_DIR}/serve_embed.cmake
  COMMENT "Building in the live page")

add_library(panelhost_serve STATIC
  serve.cpp
  serve_draw.cpp
  serve_http.cpp
  serve_net.cpp
  serve_panel.cpp
  serve_play.cpp
  serve_record.cpp
  serve_vars.cpp
  ${serve_assets})
target_include_directories(panelhost_serve PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_options(panelhost_serve PRIVATE ${PANEL_WARNINGS})
# The demo flight and the default panel are found in the project folder
# when the program runs elsewhere.
set_source_files_properties(serve.cpp PROPERTIES COMPILE_DEFINITIONS PANEL_PROJECT_DIR="${PROJECT_SOURCE_DIR}")
target_link_libraries(panelhost_serve PUBLIC panelhost_core PkgConfig::HTTPLIB Threads::Threads)
