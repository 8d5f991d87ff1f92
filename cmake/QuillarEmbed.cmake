# Files compiled into programs as byte arrays.
#
# quillar_embed_files(<target> <resource-name> <file>...)
#   Turns the files (paths relative to the repository root, or absolute)
#   into a generated .cpp whose arrays register themselves before main()
#   under <resource-name>, each by its file name without the folder; read
#   them with common-ui/embedded.h (GetEmbeddedFiles, FindEmbeddedFile).
#   <target> may be an executable or a library: a library hands the objects
#   on to every program that links it, so the data are never dropped.
include_guard(GLOBAL)

set(QUILLAR_EMBED_GENERATOR "${CMAKE_CURRENT_LIST_DIR}/QuillarEmbedGenerate.cmake")

function(quillar_embed_files target resource)
  set(_files "")
  foreach(_f IN LISTS ARGN)
    if(NOT IS_ABSOLUTE "${_f}")
      set(_f "${QUILLAR_ROOT}/${_f}")
    endif()
    list(APPEND _files "${_f}")
  endforeach()
  string(MAKE_C_IDENTIFIER "${resource}" _id)
  set(_out "${CMAKE_CURRENT_BINARY_DIR}/embedded_${target}_${_id}.cpp")
  string(REPLACE ";" "|" _arg "${_files}")
  add_custom_command(
    OUTPUT "${_out}"
    COMMAND "${CMAKE_COMMAND}" "-DRESOURCE=${resource}" "-DFILES=${_arg}" "-DOUT=${_out}"
            -P "${QUILLAR_EMBED_GENERATOR}"
    DEPENDS ${_files} "${QUILLAR_EMBED_GENERATOR}"
    COMMENT "Embedding ${resource} into ${target}"
    VERBATIM)
  set(_obj "${target}_embedded_${_id}")
  add_library(${_obj} OBJECT "${_out}")
  target_include_directories(${_obj} PRIVATE "${QUILLAR_ROOT}")
  set_target_properties(${_obj} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  get_target_property(_type ${target} TYPE)
  if(_type STREQUAL "EXECUTABLE" OR _type STREQUAL "SHARED_LIBRARY" OR _type STREQUAL "MODULE_LIBRARY")
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:${_obj}>)
  else()
    target_link_libraries(${target} INTERFACE $<TARGET_OBJECTS:${_obj}>)
    add_dependencies(${target} ${_obj})
  endif()
endfunction()
