# Cross build for Windows x64 with MinGW-w64 (posix thread model); test programs run under Wine.
#
# The dependencies (hwloc, Boost.Context, GoogleTest) are found the ordinary way below QVR_WINDOWS_DEPS, a prefix
# that scripts/windows-deps.sh fills; a native Windows build supplies its own through CMAKE_PREFIX_PATH instead.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(QVR_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QVR_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QVR_MINGW_TRIPLET}-g++-posix)
set(CMAKE_ASM_COMPILER ${QVR_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_RC_COMPILER ${QVR_MINGW_TRIPLET}-windres)

# Everything is linked statically, so that the DLL and the test programs need only the system's DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
set(QVR_STATIC_DEPENDENCIES ON)

# QVR_WINDOWS_DEPS, given as a cache or environment variable, names another prefix. Otherwise the prefix is the
# one that this tree's scripts/windows-deps.sh builds; it is asked again at every configure, since the prefix's key
# changes with the package versions.
# Build folders configured before the prefix was keyed cached the shared link ".../qvr_hevc/windows".
if(QVR_WINDOWS_DEPS MATCHES "/qvr_hevc/windows$")
  unset(QVR_WINDOWS_DEPS CACHE)
  unset(QVR_WINDOWS_DEPS)
endif()
if(DEFINED ENV{QVR_WINDOWS_DEPS} AND NOT DEFINED QVR_WINDOWS_DEPS)
  set(QVR_WINDOWS_DEPS "$ENV{QVR_WINDOWS_DEPS}")
elseif(NOT DEFINED QVR_WINDOWS_DEPS)
  execute_process(COMMAND "${CMAKE_CURRENT_LIST_DIR}/../scripts/windows-deps.sh" --print-prefix
    OUTPUT_VARIABLE QVR_WINDOWS_DEPS OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _qvr_status)
  if(NOT _qvr_status EQUAL 0)
    message(FATAL_ERROR "scripts/windows-deps.sh could not name the Windows dependency prefix; "
      "set QVR_WINDOWS_DEPS to a prefix holding hwloc, Boost.Context and GoogleTest for Windows x64.")
  endif()
  unset(_qvr_status)
endif()
if(NOT EXISTS "${QVR_WINDOWS_DEPS}/lib")
  message(FATAL_ERROR "No Windows dependencies in ${QVR_WINDOWS_DEPS}: run scripts/windows-deps.sh first, "
    "or set QVR_WINDOWS_DEPS to a prefix holding hwloc, Boost.Context and GoogleTest for Windows x64.")
endif()
# try_compile projects read this file again and need the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QVR_WINDOWS_DEPS)
# What was found in another prefix is looked for again.
if(NOT "${QVR_WINDOWS_DEPS}" STREQUAL "${QVR_WINDOWS_DEPS_USED}")
  get_cmake_property(_qvr_cached CACHE_VARIABLES)
  foreach(_qvr_variable IN LISTS _qvr_cached)
    if(_qvr_variable MATCHES "^(Boost_DIR|boost_.*_DIR|GTest_DIR|HWLOC_.*|pkgcfg_lib_HWLOC_.*|__pkg_config_.*_HWLOC)$")
      unset(${_qvr_variable} CACHE)
    endif()
  endforeach()
  set(QVR_WINDOWS_DEPS_USED "${QVR_WINDOWS_DEPS}" CACHE INTERNAL "Prefix the cached dependencies were found in")
  unset(_qvr_cached)
  unset(_qvr_variable)
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${QVR_MINGW_TRIPLET} "${QVR_WINDOWS_DEPS}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
list(APPEND CMAKE_PREFIX_PATH "${QVR_WINDOWS_DEPS}")

# pkg-config must see the Windows .pc files only, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} "${QVR_WINDOWS_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Wine runs the test programs. Its prefix lives in the cache folder beside the dependencies so that it is made once
# per machine; no display is needed and Wine's own messages are silenced.
find_program(QVR_WINE64 NAMES wine64 PATHS /usr/lib/wine /usr/lib64/wine NO_CMAKE_FIND_ROOT_PATH)
if(QVR_WINE64)
  get_filename_component(_qvr_cache "${QVR_WINDOWS_DEPS}" DIRECTORY)
  set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_COMMAND} -E env WINEDEBUG=-all "WINEPREFIX=${_qvr_cache}/wine" "WINEDLLOVERRIDES=mscoree,mshtml="
    --unset=DISPLAY ${QVR_WINE64})
  unset(_qvr_cache)
endif()
