# Runs hostsim with ARGS and checks its exit code, its transcript against the
# file EXPECTED (when given) and its error output against the regex STDERR.
# EMULATOR runs a cross-built hostsim (wine).
execute_process(COMMAND ${EMULATOR} ${HOSTSIM} ${ARGS}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc STREQUAL EXIT)
  message(FATAL_ERROR "exit code ${rc}, expected ${EXIT}\nstdout:\n${out}\nstderr:\n${err}")
endif()
if(EXPECTED)
  file(READ ${EXPECTED} want)
  if(NOT out STREQUAL want)
    get_filename_component(name ${EXPECTED} NAME)
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${name}.actual "${out}")
    message(FATAL_ERROR "transcript differs from ${EXPECTED}; got ${CMAKE_CURRENT_BINARY_DIR}/${name}.actual:\n${out}")
  endif()
endif()
if(STDERR)
  if(NOT err MATCHES "${STDERR}")
    message(FATAL_ERROR "stderr does not match '${STDERR}':\n${err}")
  endif()
  # One line, no more.
  string(REGEX MATCHALL "\n" lines "${err}")
  list(LENGTH lines count)
  if(count GREATER 1 AND NOT EXIT STREQUAL "1")
    message(FATAL_ERROR "more than one error line:\n${err}")
  endif()
elseif(NOT err STREQUAL "")
  message(FATAL_ERROR "unexpected error output:\n${err}")
endif()
