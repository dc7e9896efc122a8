# Checks the interface of the built shared library against the public header. Run by ctest as a script:
#
#   cmake -DLIBRARY=<file> -DHEADERS=<dir> -DFORMAT=elf|pe -DTOOL=<nm or objdump> -P QvrCheckExports.cmake
#
# The library must export exactly the functions that the headers declare with QVR_API, all of them among the names
# the library may ever export; a Windows DLL must also import nothing but system DLLs, since everything else is
# linked statically.
cmake_minimum_required(VERSION 3.25)

set(allowed_exports
  createDecoderHEVC getApiDecoderHEVC
  sessionDefault sessionCreate sessionStart sessionWait sessionYield sessionDestroy
  threadpoolCreate threadpoolDestroy)

# DLLs that every Windows x64 installation provides; api-ms-win-* sets are matched by prefix below.
set(system_dlls
  kernel32 ntdll user32 gdi32 advapi32 ole32 oleaut32 shell32 shlwapi ws2_32 bcrypt crypt32 secur32
  msvcrt ucrtbase winmm d3d9 d3d11 dxgi dxva2 mfplat powrprof psapi version)

foreach(variable LIBRARY HEADERS FORMAT TOOL)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "QvrCheckExports: ${variable} is not set")
  endif()
endforeach()

# Every identifier that a declaration starting with QVR_API names just before its parameter list.
set(declared)
file(GLOB headers "${HEADERS}/*.h")
foreach(header IN LISTS headers)
  file(READ "${header}" text)
  string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" " " text "${text}")
  string(REGEX REPLACE "//[^\n]*" "" text "${text}")
  string(REGEX REPLACE "#[ \t]*define[^\n]*" "" text "${text}")
  string(REGEX MATCHALL "QVR_API[^;{}()]*[ \t\n*]+[A-Za-z_][A-Za-z0-9_]*[ \t\n]*\\(" declarations "${text}")
  foreach(declaration IN LISTS declarations)
    string(REGEX MATCH "([A-Za-z_][A-Za-z0-9_]*)[ \t\n]*\\($" _ "${declaration}")
    list(APPEND declared "${CMAKE_MATCH_1}")
  endforeach()
endforeach()
list(REMOVE_DUPLICATES declared)

set(exported)
set(imported)
if(FORMAT STREQUAL "elf")
  execute_process(COMMAND "${TOOL}" -D --defined-only "${LIBRARY}"
    OUTPUT_VARIABLE listing RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${TOOL} failed on ${LIBRARY}")
  endif()
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] ([^@ ]+)")
      list(APPEND exported "${CMAKE_MATCH_1}")
    endif()
  endforeach()
elseif(FORMAT STREQUAL "pe")
  execute_process(COMMAND "${TOOL}" -p "${LIBRARY}" OUTPUT_VARIABLE listing RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${TOOL} failed on ${LIBRARY}")
  endif()
  string(REPLACE "\n" ";" lines "${listing}")
  set(in_names FALSE)
  foreach(line IN LISTS lines)
    if(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
      set(in_names TRUE)
    elseif(in_names AND line MATCHES "^[ \t]+\\[ *[0-9]+\\] ([A-Za-z_][A-Za-z0-9_@]*)")
      list(APPEND exported "${CMAKE_MATCH_1}")
    elseif(in_names AND NOT line MATCHES "^[ \t]*$")
      set(in_names FALSE)
    endif()
    if(line MATCHES "^[ \t]*DLL Name: (.+)$")
      string(TOLOWER "${CMAKE_MATCH_1}" dll)
      list(APPEND imported "${dll}")
    endif()
  endforeach()
else()
  message(FATAL_ERROR "QvrCheckExports: unknown FORMAT ${FORMAT}")
endif()

set(faults)
foreach(name IN LISTS declared)
  if(NOT name IN_LIST allowed_exports)
    list(APPEND faults "the header declares ${name}, which is not one of the library's exported functions")
  endif()
  if(NOT name IN_LIST exported)
    list(APPEND faults "${name} is declared with QVR_API but not exported")
  endif()
endforeach()
foreach(name IN LISTS exported)
  if(NOT name IN_LIST declared)
    list(APPEND faults "${name} is exported but not declared with QVR_API")
  endif()
endforeach()
foreach(dll IN LISTS imported)
  string(REGEX REPLACE "\\.dll$" "" base "${dll}")
  if(NOT base IN_LIST system_dlls AND NOT base MATCHES "^api-ms-win-")
    list(APPEND faults "the DLL imports ${dll}, which is not a system DLL")
  endif()
endforeach()

list(LENGTH declared declared_count)
list(LENGTH exported exported_count)
if(faults)
  list(JOIN faults "\n  " report)
  message(FATAL_ERROR "interface check of ${LIBRARY} failed:\n  ${report}")
endif()
list(JOIN imported ", " imported_text)
message(STATUS "${declared_count} declared, ${exported_count} exported; imports: ${imported_text}")
