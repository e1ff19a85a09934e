# Runs span-inspect on one checked-in input and compares what it prints and how it exits with
# the checked-in expectations.
#   -DCOMMAND=<emulator words and the tool, joined by |>  -DARGS=<arguments, joined by |>
#   -DINPUT=<file for standard input, or none when the arguments name the file>
#   -DEXPECTED=<path without .out/.err>  -DSTATUS=<exit status>
string(REPLACE "|" ";" command "${COMMAND}")
string(REPLACE "|" ";" args "${ARGS}")
if(INPUT)
  set(stdin INPUT_FILE ${INPUT})
endif()
execute_process(COMMAND ${command} ${args} ${stdin}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
file(READ ${EXPECTED}.out want_out)
set(want_err "")
if(EXISTS ${EXPECTED}.err)
  file(READ ${EXPECTED}.err want_err)
endif()
set(failures "")
if(NOT status STREQUAL STATUS)
  string(APPEND failures "exit status ${status}, expected ${STATUS}\n")
endif()
if(NOT out STREQUAL want_out)
  string(APPEND failures "standard output differs from ${EXPECTED}.out; it was:\n${out}\n")
endif()
if(NOT err STREQUAL want_err)
  string(APPEND failures "standard error differs from the expected \"${want_err}\"; it was:\n${err}\n")
endif()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
