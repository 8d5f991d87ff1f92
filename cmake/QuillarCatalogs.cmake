# Message catalogues compiled into a program.
#
# quillar_embed_catalogues(<target> <folder> [FOLDERS <folder>...] [DOMAINS <domain>...])
#   Compiles every <folder>/<language>/<Domain>.po with msgfmt and embeds the
#   .mo files into <target> (an executable) as resources of type "RT_RCDATA"
#   named "<LANGUAGE>/<DOMAIN>.MO" in capitals (e.g. "ZH_CN/COMMON.MO"); read
#   them with common-ui/catalogs.h. FOLDERS adds further catalogue folders;
#   DOMAINS keeps only the catalogues of those domains.
include_guard(GLOBAL)
include("${CMAKE_CURRENT_LIST_DIR}/QuillarEmbed.cmake")

find_program(QUILLAR_MSGFMT msgfmt REQUIRED)

function(quillar_embed_catalogues target folder)
  cmake_parse_arguments(Q "" "" "FOLDERS;DOMAINS" ${ARGN})
  set(_po "")
  foreach(_folder IN ITEMS "${folder}" ${Q_FOLDERS})
    file(GLOB _found CONFIGURE_DEPENDS "${_folder}/*/*.po")
    list(APPEND _po ${_found})
  endforeach()
  if(Q_DOMAINS)
    set(_kept "")
    foreach(_p IN LISTS _po)
      get_filename_component(_domain "${_p}" NAME_WE)
      if(_domain IN_LIST Q_DOMAINS)
        list(APPEND _kept "${_p}")
      endif()
    endforeach()
    set(_po ${_kept})
  endif()
  list(SORT _po)
  set(_mos "")
  set(_names "")
  foreach(_p IN LISTS _po)
    get_filename_component(_dir "${_p}" DIRECTORY)
    get_filename_component(_language "${_dir}" NAME)
    get_filename_component(_domain "${_p}" NAME_WE)
    set(_mo "${CMAKE_CURRENT_BINARY_DIR}/catalogs_${target}/${_language}/${_domain}.mo")
    add_custom_command(
      OUTPUT "${_mo}"
      COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/catalogs_${target}/${_language}"
      COMMAND "${QUILLAR_MSGFMT}" --check-format -o "${_mo}" "${_p}"
      DEPENDS "${_p}"
      VERBATIM)
    string(TOUPPER "${_language}/${_domain}.MO" _name)
    list(APPEND _mos "${_mo}")
    list(APPEND _names "${_name}")
  endforeach()
  set(_out "${CMAKE_CURRENT_BINARY_DIR}/catalogs_${target}.cpp")
  string(REPLACE ";" "|" _files_arg "${_mos}")
  string(REPLACE ";" "|" _names_arg "${_names}")
  add_custom_command(
    OUTPUT "${_out}"
    COMMAND "${CMAKE_COMMAND}" "-DRESOURCE=RT_RCDATA" "-DFILES=${_files_arg}"
            "-DNAMES=${_names_arg}" "-DOUT=${_out}" -P "${QUILLAR_EMBED_GENERATOR}"
    DEPENDS ${_mos} "${QUILLAR_EMBED_GENERATOR}"
    COMMENT "Embedding the message catalogues into ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE "${_out}")
endfunction()
