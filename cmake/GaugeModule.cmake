# add_gauge_module(NAME SOURCES file... [DEFINITIONS def...] [ART module])
#
# Builds NAME.gau into the modules folder from the gauge's sources and the
# gauge runtime.  Only Linkage and ImportTable are exported.
#
# Linux: the module's pictures (drawn by the picture tool gauge_art in
# artwork/, from the artwork registered under ART, default NAME) are
# embedded as an ELF note, exports are limited by a version script.  When
# the build also makes the Windows modules (PANEL_WINDOWS), the same
# pictures are turned into bitmap files and a resource script under
# windows-resources/NAME/ (target windows_resources).
#
# Windows (the cross build): a DLL whose bitmap resources are compiled from
# that resource script, taken from the native build's folder
# PANEL_WINDOWS_RESOURCES; a module definition file names the two exports.
function(add_gauge_module NAME)
  cmake_parse_arguments(GM "" "ART" "SOURCES;DEFINITIONS" ${ARGN})
  if(NOT GM_ART)
    set(GM_ART ${NAME})
  endif()

  if(WIN32)
    set(rc ${PANEL_WINDOWS_RESOURCES}/${NAME}/${NAME}.rc)
    # Made by the native build before this one is configured.
    set_source_files_properties(${rc} PROPERTIES GENERATED TRUE)
    add_library(${NAME} MODULE ${GM_SOURCES} ${rc} ${PROJECT_SOURCE_DIR}/cmake/module.def)
    target_compile_definitions(${NAME} PRIVATE ${GM_DEFINITIONS})
    target_link_libraries(${NAME} PRIVATE gauge_runtime)
    target_compile_options(${NAME} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${PANEL_WARNINGS}>)
    set_target_properties(${NAME} PROPERTIES
      PREFIX "" SUFFIX ".gau"
      LIBRARY_OUTPUT_DIRECTORY ${PANEL_MODULES_DIR})
    target_link_options(${NAME} PRIVATE ${PANEL_WINDOWS_MODULE_LINK})
    set_property(GLOBAL APPEND PROPERTY PANEL_GAUGE_MODULES ${NAME})
    return()
  endif()

  set(blob ${CMAKE_CURRENT_BINARY_DIR}/${NAME}.pictures)
  add_custom_command(
    OUTPUT ${blob}
    COMMAND ${CMAKE_COMMAND} -E env LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp
            $<TARGET_FILE:gauge_art> ${GM_ART} ${blob}
    DEPENDS gauge_art
    COMMENT "Drawing the pictures of ${NAME}"
    VERBATIM)
  set(PICTURE_BLOB ${blob})
  set(asm ${CMAKE_CURRENT_BINARY_DIR}/${NAME}_pictures.S)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/pictures.S.in ${asm} @ONLY)
  set_source_files_properties(${asm} PROPERTIES OBJECT_DEPENDS ${blob})

  add_library(${NAME} MODULE ${GM_SOURCES} ${asm})
  target_compile_definitions(${NAME} PRIVATE ${GM_DEFINITIONS})
  target_link_libraries(${NAME} PRIVATE gauge_runtime)
  target_compile_options(${NAME} PRIVATE ${PANEL_WARNINGS})
  set_target_properties(${NAME} PROPERTIES
    PREFIX "" SUFFIX ".gau"
    LIBRARY_OUTPUT_DIRECTORY ${PANEL_MODULES_DIR}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/module.map)
  target_link_options(${NAME} PRIVATE
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/module.map
    -Wl,-z,defs)
  set_property(GLOBAL APPEND PROPERTY PANEL_GAUGE_MODULES ${NAME})

  # Test fixtures stay on Linux.
  string(FIND "${CMAKE_CURRENT_SOURCE_DIR}/" "${PROJECT_SOURCE_DIR}/tests/" in_tests)
  if(PANEL_WINDOWS AND NOT in_tests EQUAL 0)
    set(folder ${PANEL_WINDOWS_RESOURCES}/${NAME})
    add_custom_command(
      OUTPUT ${folder}/${NAME}.rc
      COMMAND ${CMAKE_COMMAND} -E rm -rf ${folder}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
      COMMAND $<TARGET_FILE:picture_resources> ${blob} ${folder} ${NAME}
      DEPENDS ${blob} picture_resources
      COMMENT "Bitmap resources of ${NAME} for Windows"
      VERBATIM)
    add_custom_target(${NAME}_windows_resources DEPENDS ${folder}/${NAME}.rc)
    add_dependencies(windows_resources ${NAME}_windows_resources)
  endif()
endfunction()
