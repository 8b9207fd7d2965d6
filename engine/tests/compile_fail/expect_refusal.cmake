# Compiles SOURCE with CASE defined and succeeds only when the compiler
# refuses it and names the WANT text (the constraint that refused it):
#   cmake -DCXX=... -DSOURCE=... -DINCLUDE=... -DCASE=N -DWANT=... -P expect_refusal.cmake
# CASE 0 must compile.
execute_process(
  COMMAND ${CXX} -std=c++20 -fsyntax-only -Wall -Wextra -Werror -Wconversion -I${INCLUDE} -DCASE=${CASE} ${SOURCE}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(CASE STREQUAL "0")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the calls that must compile were refused:\n${err}")
  endif()
  return()
endif()
if(status EQUAL 0)
  message(FATAL_ERROR "case ${CASE} of ${SOURCE} compiled, but it must be refused")
endif()
string(FIND "${err}" "${WANT}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "case ${CASE} of ${SOURCE} was refused, but not by ${WANT}:\n${err}")
endif()
