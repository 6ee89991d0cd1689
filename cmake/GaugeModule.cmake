# add_gauge_module(NAME SOURCES file... [DEFINITIONS def...] [ART module])
#
# Builds NAME.gau into the modules folder: the gauge's sources, the gauge
# runtime, and the module's pictures (drawn by the picture tool gauge_art in
# artwork/, from the artwork registered under ART, default NAME) embedded as
# an ELF note.  Only Linkage and ImportTable are exported.
function(add_gauge_module NAME)
  cmake_parse_arguments(GM "" "ART" "SOURCES;DEFINITIONS" ${ARGN})
  if(NOT GM_ART)
    set(GM_ART ${NAME})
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
endfunction()
