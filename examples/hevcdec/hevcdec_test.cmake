# How hevcdec answers good and bad command lines and files: its exit status and the line it prints. Run by ctest:
#
#   cmake -DPROGRAM=<hevcdec> -DSTREAMS=<fixture folder> -DWORK_DIR=<scratch folder> [-DEMULATOR=<program;args>]
#         -P hevcdec_test.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(stream ${STREAMS}/intra.hevc)
set(failures 0)

# Runs hevcdec with the arguments after STATUS and PATTERN; its status must be STATUS and what it prints on the
# standard error (or, for status 0 with --help, the standard output) must match PATTERN.
function(expect status pattern)
  execute_process(COMMAND ${EMULATOR} ${PROGRAM} ${ARGN} RESULT_VARIABLE got OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REPLACE "\r" "" text "${err}${out}")
  if(NOT got STREQUAL status OR NOT text MATCHES "${pattern}")
    list(JOIN ARGN " " command)
    message(SEND_ERROR "hevcdec ${command}: status ${got}, expected ${status}; printed\n${text}expected /${pattern}/")
  endif()
endfunction()

# Usage errors: status 2 and one line that names the argument and what is wrong with it.
expect(2 "^usage: hevcdec ")
expect(0 "^usage: hevcdec " --help)
foreach(size -320x180 320x180x x180 320x 320x-1 0x180 +320x180 " 320x180")
  expect(2 "^hevcdec: --size [^:]*: not WIDTHxHEIGHT[^\n]*\n$" --format BGRA --size ${size} ${stream})
endforeach()
foreach(size 100000x100000 65536x65536 4294967295x1)
  expect(2 "^hevcdec: --size ${size}: the frame would take [0-9]+ bytes; the converter takes at most 2147483647\n$"
    --format BGRA --size ${size} ${stream})
endforeach()
expect(2 "^hevcdec: --size 4294967296x1: not WIDTHxHEIGHT" --format BGRA --size 4294967296x1 ${stream})
expect(2 "^hevcdec: --size 321x180: I420 frames need a width that is a multiple of 2\n$"
  --format I420 --size 321x180 ${stream})
expect(2 "^hevcdec: --size 320x180: scales converted pictures only; give --format too\n$" --size 320x180 ${stream})
expect(2 "^hevcdec: --acceleration 7: not 0 " --acceleration 7 ${stream})
expect(2 "^hevcdec: --threads -1: not a number of threads from 0 to 16384\n$" --threads -1 ${stream})
expect(2 "^hevcdec: --threads 16385: " --threads 16385 ${stream})
expect(2 "^hevcdec: --model fast: not one of single, picture and frames\n$" --model fast ${stream})
expect(2 "^hevcdec: --format NV16: not a format this example lays out" --format NV16 ${stream})
expect(2 "^hevcdec: --verbose: no such option" --verbose ${stream})
expect(2 "^hevcdec: -o: needs a value\n$" ${stream} -o)
expect(2 "^hevcdec: ${stream}: a second input; " ${stream} ${stream})

# Files: the side and the system's reason; a directory is refused when it is opened.
expect(2 "^hevcdec: cannot read input ${WORK_DIR}: it is a directory\n$" ${WORK_DIR})
expect(2 "^hevcdec: cannot open input ${WORK_DIR}/absent.hevc: [A-Za-z]" ${WORK_DIR}/absent.hevc)
expect(2 "^hevcdec: cannot create output ${WORK_DIR}/absent/out.yuv: [A-Za-z]" -o ${WORK_DIR}/absent/out.yuv
  ${stream})
file(WRITE ${WORK_DIR}/empty.hevc "")
expect(1 "^hevcdec: no HEVC picture found in ${WORK_DIR}/empty.hevc\n$" ${WORK_DIR}/empty.hevc)
expect(1 "^hevcdec: no HEVC picture found in ${CMAKE_CURRENT_LIST_FILE}\n$" ${CMAKE_CURRENT_LIST_FILE})
if(EXISTS /dev/full AND NOT EMULATOR)
  # The first picture's write fails, and decoding stops there.
  expect(2 "^1 picture, [^\n]*\nhevcdec: writing output /dev/full failed: No space left on device\n$" -o /dev/full
    ${stream})
endif()

# An output that is the input file, by any name, is refused before it is opened: the stream stays whole.
file(COPY_FILE ${stream} ${WORK_DIR}/self.hevc)
file(CREATE_LINK ${WORK_DIR}/self.hevc ${WORK_DIR}/hard.hevc)
file(CREATE_LINK ${WORK_DIR}/self.hevc ${WORK_DIR}/soft.hevc SYMBOLIC)
file(MD5 ${stream} whole)
foreach(output self.hevc ./self.hevc hard.hevc soft.hevc)
  expect(2 "^hevcdec: output ${WORK_DIR}/${output} is the input ${WORK_DIR}/self.hevc: writing it would destroy the stream\n$"
    -o ${WORK_DIR}/${output} ${WORK_DIR}/self.hevc)
  file(MD5 ${WORK_DIR}/self.hevc now)
  if(NOT now STREQUAL whole)
    message(SEND_ERROR "hevcdec -o ${output} self.hevc changed its input")
  endif()
endforeach()
expect(2 "^hevcdec: output ${WORK_DIR}/self.hevc is the input ${WORK_DIR}/soft.hevc: " -o ${WORK_DIR}/self.hevc
  ${WORK_DIR}/soft.hevc)
if(NOT EMULATOR)
  # The standard input redirected from the file that is to be written.
  execute_process(COMMAND ${PROGRAM} -o ${WORK_DIR}/self.hevc - INPUT_FILE ${WORK_DIR}/self.hevc
    RESULT_VARIABLE got ERROR_VARIABLE err)
  if(NOT got STREQUAL 2 OR NOT err MATCHES "^hevcdec: output ${WORK_DIR}/self.hevc is the input \\(standard input\\)")
    message(SEND_ERROR "hevcdec -o self.hevc - < self.hevc: status ${got}; printed\n${err}")
  endif()
  # A standard stream that is closed is named, before the input's file takes its descriptor.
  foreach(case "-o - ${stream} >&-;output -: the standard output is closed" "- <&-;input -: the standard input is closed")
    list(GET case 0 arguments)
    list(GET case 1 text)
    execute_process(COMMAND sh -c "\"$0\" ${arguments}" ${PROGRAM} RESULT_VARIABLE got ERROR_VARIABLE err)
    if(NOT got STREQUAL 2 OR NOT err STREQUAL "hevcdec: ${text}\n")
      message(SEND_ERROR "hevcdec ${arguments}: status ${got}; printed\n${err}")
    endif()
  endforeach()
  # Devices are no files to destroy.
  expect(1 "^hevcdec: no HEVC picture found in /dev/null\n$" -o /dev/null /dev/null)
  # Only Windows has a hardware decoding path; elsewhere the request says so and decodes in software.
  expect(0 "^Warning: This platform has no hardware decoding path; Direct3D is Windows only \\(fallback to CPU\\)\n2 pictures"
    --acceleration 2 ${stream})
endif()

# RGB comes out in full range: a small copy of the stream's pictures reaches below 16 and above 235.
expect(0 "^2 pictures, 40x24, RGB3, 0 damaged" --format RGB3 --size 40x24 -o ${WORK_DIR}/small.rgb ${stream})
file(READ ${WORK_DIR}/small.rgb hex HEX)
string(REGEX MATCHALL ".." bytes "${hex}")
set(dark ${bytes})
list(FILTER dark INCLUDE REGEX "^0.$")
set(bright ${bytes})
list(FILTER bright INCLUDE REGEX "^(e[c-f]|f.)$")
if(NOT dark OR NOT bright)
  message(SEND_ERROR "RGB3 samples stay within 16 to 235: not full range")
endif()
