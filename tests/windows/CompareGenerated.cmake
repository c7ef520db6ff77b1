# Runs GENERATOR with PYTHON into OUTPUT and fails unless the result is
# byte for byte the COMMITTED file.
execute_process(COMMAND ${PYTHON} ${GENERATOR} ${OUTPUT} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${GENERATOR} failed")
endif()
file(SHA256 ${OUTPUT} generated)
file(SHA256 ${COMMITTED} committed)
if(NOT generated STREQUAL committed)
  message(FATAL_ERROR "${COMMITTED} is not what ${GENERATOR} writes: rerun the generator")
endif()
