# The library's folders point one way: a folder includes its own headers and those of the
# folders below it, never one above it or beside it. The host tools and the examples reach
# the library's internals only through the headers meant for them (those that say "Meant
# for the host tools"). The host library's areas point one way too, and neither the host
# library nor the Python module includes the command line. Run with
# -DSPECLIGHT_SOURCE_DIR=<project root>.
cmake_minimum_required(VERSION 3.25)

# Lowest first; folders of one rank do not include each other.
set(rank_platform 0)
set(rank_vector 0)
set(rank_config 1)
set(rank_colorimetry 2)
set(rank_spectrum 3)
set(rank_masks 4)
set(rank_interface 5)
set(folders platform vector config colorimetry spectrum masks interface)
set(src ${SPECLIGHT_SOURCE_DIR}/src)
set(faults "")

function(quoted_includes file out_headers)
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]+\"")
  set(headers "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([^\"]+)\".*" "\\1" header "${line}")
    list(APPEND headers "${header}")
  endforeach()
  set(${out_headers} "${headers}" PARENT_SCOPE)
endfunction()

# The quoted includes that name a folder ("colorimetry/cct.h").
function(included_folders file out_pairs)
  quoted_includes(${file} headers)
  list(FILTER headers INCLUDE REGEX "^[a-z_]+/")
  set(${out_pairs} "${headers}" PARENT_SCOPE)
endfunction()

# Every source below `root` (shown as `label`) in a folder of rank `${prefix}<folder>`, and
# its includes of folders of lower rank only; the number of sources checked in out_count.
function(check_order root label prefix out_faults out_count)
  file(GLOB_RECURSE sources RELATIVE ${root} ${root}/*.h ${root}/*.cpp)
  set(found "")
  foreach(source IN LISTS sources)
    string(REGEX MATCH "^[^/]+" folder "${source}")
    if(NOT DEFINED ${prefix}${folder})
      list(APPEND found "${label}/${source}: ${label}/${folder}/ has no place in the order")
      continue()
    endif()
    included_folders(${root}/${source} headers)
    foreach(header IN LISTS headers)
      string(REGEX MATCH "^[^/]+" target "${header}")
      if(NOT DEFINED ${prefix}${target} OR target STREQUAL folder)
        continue()
      endif()
      if(NOT ${${prefix}${target}} LESS ${${prefix}${folder}})
        list(APPEND found "${label}/${source}: includes \"${header}\" (${label}/${target}/ is not below ${label}/${folder}/)")
      endif()
    endforeach()
  endforeach()
  set(${out_faults} "${found}" PARENT_SCOPE)
  list(LENGTH sources count)
  set(${out_count} ${count} PARENT_SCOPE)
endfunction()

check_order(${src} src rank_ order_faults checked)
list(APPEND faults ${order_faults})

# The fuzz targets and benchmarks drive internals on purpose (the platform's fault hooks,
# the loader's pieces); the host tools and the examples may not.
foreach(area tools examples)
  file(GLOB_RECURSE outside RELATIVE ${SPECLIGHT_SOURCE_DIR}
       ${SPECLIGHT_SOURCE_DIR}/${area}/*.h ${SPECLIGHT_SOURCE_DIR}/${area}/*.hpp
       ${SPECLIGHT_SOURCE_DIR}/${area}/*.cpp ${SPECLIGHT_SOURCE_DIR}/${area}/*.c)
  foreach(source IN LISTS outside)
    included_folders(${SPECLIGHT_SOURCE_DIR}/${source} headers)
    foreach(header IN LISTS headers)
      string(REGEX MATCH "^[^/]+" target "${header}")
      if(NOT target IN_LIST folders OR NOT EXISTS ${src}/${header})
        continue()
      endif()
      file(READ ${src}/${header} text)
      string(FIND "${text}" "Meant for the host tools" meant)
      if(meant EQUAL -1)
        list(APPEND faults "${source}: includes \"${header}\", which is not meant for the host tools")
      endif()
    endforeach()
  endforeach()
endforeach()

# The host library's areas, lowest first: an area includes its own headers and those of
# the areas before it in this list, never one after it. It includes no header of the
# command line (tools/speclight/) or of the Python module (python/src/), which sit on top
# of it; the Python module includes the host library, never the command line.
set(host_areas common io model calibration plot report)
set(host ${SPECLIGHT_SOURCE_DIR}/tools/host)
set(cli ${SPECLIGHT_SOURCE_DIR}/tools/speclight)
set(python_src ${SPECLIGHT_SOURCE_DIR}/python/src)


# A header named without an area, or by a path that climbs out of the include folders, is
# one of the command line's or the Python module's when that is where it is found.
function(check_upper_includes source dir headers upper_dirs out_faults)
  set(found "")
  foreach(header IN LISTS headers)
    if(header MATCHES "\\.\\.")
      list(APPEND found "${source}: includes \"${header}\" (a path out of the include folders)")
      continue()
    endif()
    if(EXISTS ${dir}/${header})
      continue()
    endif()
    foreach(upper IN LISTS upper_dirs)
      if(EXISTS ${SPECLIGHT_SOURCE_DIR}/${upper}/${header})
        list(APPEND found "${source}: includes \"${header}\" of ${upper}/, which is above it")
      endif()
    endforeach()
  endforeach()
  set(${out_faults} "${found}" PARENT_SCOPE)
endfunction()

set(rank 0)
foreach(area IN LISTS host_areas)
  set(host_rank_${area} ${rank})
  math(EXPR rank "${rank} + 1")
endforeach()
check_order(${host} tools/host host_rank_ order_faults host_checked)
list(APPEND faults ${order_faults})
file(GLOB_RECURSE host_sources RELATIVE ${host} ${host}/*.h ${host}/*.cpp)
foreach(source IN LISTS host_sources)
  quoted_includes(${host}/${source} headers)
  get_filename_component(dir ${host}/${source} DIRECTORY)
  check_upper_includes(tools/host/${source} ${dir} "${headers}" "tools/speclight;python/src"
                       upper)
  list(APPEND faults ${upper})
endforeach()

file(GLOB_RECURSE python_sources RELATIVE ${SPECLIGHT_SOURCE_DIR} ${python_src}/*.h
     ${python_src}/*.cpp)
foreach(source IN LISTS python_sources)
  quoted_includes(${SPECLIGHT_SOURCE_DIR}/${source} headers)
  get_filename_component(dir ${SPECLIGHT_SOURCE_DIR}/${source} DIRECTORY)
  check_upper_includes(${source} ${dir} "${headers}" "tools/speclight" upper)
  list(APPEND faults ${upper})
endforeach()

if(faults)
  list(JOIN faults "\n  " report)
  message(FATAL_ERROR "include order broken:\n  ${report}")
endif()
list(LENGTH python_sources python_checked)
message(STATUS "includes of ${checked} library sources, ${host_checked} host library sources "
               "and ${python_checked} Python module sources point downward")
