# Boost for the Windows cross build, installed by scripts/windows-deps.sh: the host's Boost headers and a static
# library holding only Boost.Context's Windows x64 context switch (make, jump and ontop). It answers
# find_package(Boost COMPONENTS context) like an ordinary Boost installation does.
get_filename_component(_qvr_boost_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)

if(NOT TARGET Boost::headers)
  add_library(Boost::headers INTERFACE IMPORTED)
  set_target_properties(Boost::headers PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${_qvr_boost_prefix}/include")
endif()
if(NOT TARGET Boost::context)
  add_library(Boost::context STATIC IMPORTED)
  set_target_properties(Boost::context PROPERTIES
    IMPORTED_LOCATION "${_qvr_boost_prefix}/lib/libboost_context.a"
    INTERFACE_LINK_LIBRARIES Boost::headers
    INTERFACE_COMPILE_DEFINITIONS "BOOST_CONTEXT_NO_LIB")
endif()

set(Boost_FOUND TRUE)
set(Boost_INCLUDE_DIRS "${_qvr_boost_prefix}/include")
foreach(_qvr_component IN LISTS Boost_FIND_COMPONENTS)
  if(_qvr_component STREQUAL "context" OR _qvr_component STREQUAL "headers")
    set(Boost_${_qvr_component}_FOUND TRUE)
  else()
    set(Boost_${_qvr_component}_FOUND FALSE)
    if(Boost_FIND_REQUIRED_${_qvr_component})
      set(Boost_FOUND FALSE)
      set(Boost_NOT_FOUND_MESSAGE "only Boost.Context is built for the Windows cross build")
    endif()
  endif()
endforeach()
unset(_qvr_component)
unset(_qvr_boost_prefix)
