# Every header under runtime/ and platform/ compiles on its own: each is
# included alone into a source file of its own and compiled as C99 and C11
# (unless it is a C++ header) and as C++, with -pedantic and warnings as
# errors.  A header that leans on something its includer happened to
# include first breaks the build here, not in the next module that uses it.
#
# Headers whose contents are C++ only; every other one is a C header.
set(PANEL_CXX_ONLY_HEADERS
  runtime/routine.h
  runtime/tables.h
  runtime/host_vars.h)

file(GLOB PANEL_SHARED_HEADERS CONFIGURE_DEPENDS
  RELATIVE ${PROJECT_SOURCE_DIR}
  ${PROJECT_SOURCE_DIR}/runtime/*.h
  ${PROJECT_SOURCE_DIR}/platform/*.h)

set(check_dir ${CMAKE_BINARY_DIR}/header_check)
set(c_sources)
set(cxx_sources)
foreach(header ${PANEL_SHARED_HEADERS})
  string(MAKE_C_IDENTIFIER ${header} stem)
  set(text "/* ${header}, included alone. */\n#include \"${header}\"\n")
  file(CONFIGURE OUTPUT ${check_dir}/${stem}.cpp CONTENT "${text}" @ONLY)
  list(APPEND cxx_sources ${check_dir}/${stem}.cpp)
  if(NOT header IN_LIST PANEL_CXX_ONLY_HEADERS)
    file(CONFIGURE OUTPUT ${check_dir}/${stem}.c CONTENT "${text}" @ONLY)
    list(APPEND c_sources ${check_dir}/${stem}.c)
  endif()
endforeach()

set(check_warnings ${PANEL_WARNINGS})
foreach(standard 99 11)
  add_library(header_check_c${standard} OBJECT ${c_sources})
  set_target_properties(header_check_c${standard} PROPERTIES
    C_STANDARD ${standard} C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
  target_include_directories(header_check_c${standard} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(header_check_c${standard} PRIVATE ${check_warnings})
endforeach()
add_library(header_check_cxx OBJECT ${cxx_sources})
target_include_directories(header_check_cxx PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_options(header_check_cxx PRIVATE ${check_warnings})
