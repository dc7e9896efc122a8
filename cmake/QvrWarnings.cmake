# Warnings are errors everywhere; SIMD levels are chosen per file by name, never for the whole build.
add_library(qvr_warnings INTERFACE)
target_compile_options(qvr_warnings INTERFACE
  $<$<COMPILE_LANGUAGE:CXX,C>:-Wall -Wextra -Wpedantic -Werror -Wshadow -Wno-missing-field-initializers>)

# Files named *_ssse3.cpp, *_sse41.cpp or *_avx2.cpp are built for exactly that instruction set.
function(qvr_simd_flags)
  foreach(file IN LISTS ARGN)
    if(file MATCHES "_ssse3\\.cpp$")
      set_source_files_properties(${file} PROPERTIES COMPILE_OPTIONS "-mssse3")
    elseif(file MATCHES "_sse41\\.cpp$")
      set_source_files_properties(${file} PROPERTIES COMPILE_OPTIONS "-msse4.1")
    elseif(file MATCHES "_avx2\\.cpp$")
      # Windows x64 keeps the stack 16-byte aligned, but GCC spills 32-byte vectors there with aligned moves;
      # the assembler's unaligned forms cost nothing on aligned addresses.
      if(MINGW)
        set_source_files_properties(${file} PROPERTIES COMPILE_OPTIONS "-mavx2;-mfma;-Wa,-muse-unaligned-vector-move")
      else()
        set_source_files_properties(${file} PROPERTIES COMPILE_OPTIONS "-mavx2;-mfma")
      endif()
    endif()
  endforeach()
endfunction()
