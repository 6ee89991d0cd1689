# Fails, saying how to mend it, when the checked-in file CHECKED_IN differs
# from the file the build made, MADE.
#   cmake -DCHECKED_IN=docs/gauges.md -DMADE=build/docs/gauges.md -P compare_doc.cmake
if(NOT EXISTS ${MADE})
  message(FATAL_ERROR "${MADE} was not made: build the gauges_doc target")
endif()
if(NOT EXISTS ${CHECKED_IN})
  message(FATAL_ERROR "${CHECKED_IN} is missing: cp ${MADE} ${CHECKED_IN}")
endif()
file(READ ${CHECKED_IN} checked_in)
file(READ ${MADE} made)
if(NOT checked_in STREQUAL made)
  message(FATAL_ERROR "${CHECKED_IN} is not what the modules say now: look at\n"
                      "  diff ${CHECKED_IN} ${MADE}\n"
                      "and, if the change is meant, cp ${MADE} ${CHECKED_IN}")
endif()
