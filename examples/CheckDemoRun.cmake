# Runs the tree demo once and checks its exit status and what it printed:
#   cmake -DPROGRAM=... -DARGS=a;b -DEXIT_ZERO=ON|OFF [-DSTATUS=n] -DEXPECT=re1;re2 [-DREJECT=re] -P CheckDemoRun.cmake
# Every EXPECT pattern must match the combined standard output and error,
# and REJECT must match none of it; STATUS is the exact exit status wanted.
execute_process(COMMAND ${PROGRAM} ${ARGS}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(text "${out}${err}")
if(EXIT_ZERO AND NOT status EQUAL 0)
  message(FATAL_ERROR "exit status ${status}, expected 0:\n${text}")
endif()
if(NOT EXIT_ZERO AND (status EQUAL 0 OR NOT status MATCHES "^[0-9]+$"))
  message(FATAL_ERROR "exit status ${status}, expected a failure status:\n${text}")
endif()
if(DEFINED STATUS AND NOT status STREQUAL STATUS)
  message(FATAL_ERROR "exit status ${status}, expected ${STATUS}:\n${text}")
endif()
foreach(pattern IN LISTS EXPECT)
  if(NOT text MATCHES "${pattern}")
    message(FATAL_ERROR "output lacks '${pattern}':\n${text}")
  endif()
endforeach()
if(DEFINED REJECT AND text MATCHES "${REJECT}")
  message(FATAL_ERROR "output has '${REJECT}':\n${text}")
endif()
