# The systems server and the standby attitude indicator.  Both modules carry
# their own copy of the block operations.
add_gauge_module(hubserv SOURCES hubserv.cpp hubserv_steps.cpp trace_log.cpp block_open.cpp)
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/backuphorizon.cpp)
  add_gauge_module(backuphorizon SOURCES backuphorizon.cpp block_open.cpp)
endif()
