# Writes the explanation of every rule, as `kqscheck rule ID` prints it,
# into OUT/ID.txt, the pages the packages install. Run with cmake -P and
#   KQS_PROGRAM  the kqscheck to ask
#   KQS_RULES    script/Rules.def, whose ids are asked for
#   KQS_OUT      the folder of the pages
cmake_minimum_required(VERSION 3.20)
file(STRINGS ${KQS_RULES} lines REGEX "^KQS_RULE\\([A-Za-z]+, \"[a-z-]+\"")
file(REMOVE_RECURSE ${KQS_OUT})
file(MAKE_DIRECTORY ${KQS_OUT})
foreach(line ${lines})
  string(REGEX REPLACE "^KQS_RULE\\([A-Za-z]+, \"([a-z-]+)\".*" "\\1" id "${line}")
  execute_process(COMMAND ${KQS_PROGRAM} rule ${id} OUTPUT_FILE ${KQS_OUT}/${id}.txt RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "kqscheck rule ${id} exited with ${rc}")
  endif()
endforeach()
