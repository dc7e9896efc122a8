# Checks that the README's host loop is the example program as built, and that the program decodes a stream to its
# expected output. Run by ctest as a script:
#
#   cmake -DPROGRAM=<host_loop> -DSTREAM=<file> -DMD5=<md5 of the I420 output> -DOUTPUT=<file> -DREADME=<file>
#         -DSOURCE=<host_loop.c> [-DEMULATOR=<program;args>] -P QvrHostLoopTest.cmake
cmake_minimum_required(VERSION 3.25)

file(READ ${SOURCE} source)
file(READ ${README} readme)
string(FIND "${readme}" "```c\n${source}```" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the README does not show ${SOURCE} as it is")
endif()

execute_process(COMMAND ${EMULATOR} ${PROGRAM} ${STREAM} ${OUTPUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} failed (${status}) on ${STREAM}")
endif()
file(MD5 ${OUTPUT} md5)
if(NOT md5 STREQUAL MD5)
  message(FATAL_ERROR "${PROGRAM} decoded ${STREAM} to ${md5}, expected ${MD5}")
endif()
