# Installs the built library into a fresh prefix and builds a host's project against that copy alone, then
# decodes a stream with it. Run by ctest as a script:
#
#   cmake -DBUILD_DIR=<build folder> -DSOURCE_DIR=<source tree> -DWORK_DIR=<scratch folder> -DSTREAM=<file>
#         -DMD5=<md5 of the I420 output> -DPICTURES=<count> -DBGRA_STREAM=<file> [-DTOOLCHAIN=<file>]
#         [-DEMULATOR=<program;args>] -DFORMAT=elf|pe -DTOOL=<nm or objdump> -P QvrInstallTest.cmake
#
# The installed library must export exactly the public functions and, on Windows, import system DLLs only; the
# README's host loop, built through find_package(qvr_hevc), must decode the stream bit-exact; a host that writes
# the first picture of BGRA_STREAM as a full-range BGRA frame must find its samples in range; the library must
# load, decode and unload twice in one process. On Linux the pkg-config file must build the same two hosts (with
# the run path a host gives for a prefix outside the loader's path) from C99 sources, and the installed header
# must compile as C++11.
cmake_minimum_required(VERSION 3.25)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "failed (${status}): ${command}\n${output}")
  endif()
endfunction()

# Decodes STREAM with the given host loop and compares the output with MD5.
function(check_host_loop program)
  # Called directly, not through run(), so that the emulator's command stays one argument.
  execute_process(COMMAND ${CMAKE_COMMAND} -DPROGRAM=${program} -DSTREAM=${STREAM} -DMD5=${MD5}
    -DOUTPUT=${WORK_DIR}/output.yuv -DREADME=${SOURCE_DIR}/README.md
    -DSOURCE=${SOURCE_DIR}/examples/host_loop/host_loop.c "-DEMULATOR=${EMULATOR}"
    -P ${SOURCE_DIR}/cmake/QvrHostLoopTest.cmake RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the host loop ${program} failed")
  endif()
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

set(toolchain)
if(TOOLCHAIN)
  set(toolchain -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
endif()
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/install -B ${WORK_DIR}/host -G Ninja -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_PREFIX_PATH=${prefix} -Dqvr_hevc_DIR=${prefix}/lib/cmake/qvr_hevc -DHOST_LOOP_SOURCE=${SOURCE_DIR}/examples/host_loop/host_loop.c ${toolchain})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/host)

if(FORMAT STREQUAL "pe")
  file(GLOB library ${prefix}/bin/qvr_hevc.dll)
  file(GLOB import_library ${prefix}/lib/libqvr_hevc.dll.a)
  if(NOT import_library)
    message(FATAL_ERROR "no import library was installed")
  endif()
  set(suffix .exe)
else()
  file(GLOB library ${prefix}/lib*/libqvr_hevc.so.[0-9]*.[0-9]*.[0-9]*)
  set(suffix)
endif()
if(NOT library)
  message(FATAL_ERROR "no versioned library was installed below ${prefix}")
endif()
run(${CMAKE_COMMAND} -DLIBRARY=${library} -DHEADERS=${prefix}/include/quorvane -DFORMAT=${FORMAT} -DTOOL=${TOOL}
  -P ${SOURCE_DIR}/cmake/QvrCheckExports.cmake)

check_host_loop(${WORK_DIR}/host/host_loop${suffix})
run(${EMULATOR} ${WORK_DIR}/host/bgra_frame${suffix} ${BGRA_STREAM} ${WORK_DIR}/frame.bgra)
run(${EMULATOR} ${WORK_DIR}/host/load_twice${suffix} ${library} ${STREAM} ${PICTURES})

if(NOT FORMAT STREQUAL "pe")
  find_program(pkg_config pkg-config REQUIRED)
  file(GLOB pc_dir ${prefix}/lib*/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} ${pc_dir})
  execute_process(COMMAND ${pkg_config} --cflags --libs qvr_hevc OUTPUT_VARIABLE flags
    OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "pkg-config does not know qvr_hevc")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  get_filename_component(library_dir ${library} DIRECTORY)
  run(cc -std=c99 -o ${WORK_DIR}/host_loop_pc ${SOURCE_DIR}/examples/host_loop/host_loop.c ${flags}
    -Wl,-rpath,${library_dir})
  check_host_loop(${WORK_DIR}/host_loop_pc)
  run(cc -std=c99 -pedantic-errors -Wall -Wextra -Werror -o ${WORK_DIR}/bgra_frame_pc
    ${SOURCE_DIR}/tests/install/bgra_frame.c ${flags} -Wl,-rpath,${library_dir})
  run(${WORK_DIR}/bgra_frame_pc ${BGRA_STREAM} ${WORK_DIR}/frame_pc.bgra)
  run(c++ -std=c++11 -pedantic-errors -Wall -Wextra -Werror -o ${WORK_DIR}/header_cxx11
    ${SOURCE_DIR}/tests/install/header_cxx11.cpp ${flags})
endif()
