# cmake -DSETTINGS=<consumer_settings.cmake> -P consumer_test.cmake
#
# 1. cmake --install <build> --prefix <work>/prefix
# 2. configure, build and run consumer/ with find_package(speclight CONFIG REQUIRED)
# 3. pkg-config --cflags --libs speclight against the installed .pc, compile and run main.c
# Each program must print the version of the project that was installed.
# 4. move the prefix: pkg-config must name the new place, and the installed speclight
#    command must measure with the moved data folder, not the source tree's.
cmake_minimum_required(VERSION 3.25)
include(${SETTINGS})
set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

function(run_step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out
                  ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${out}")
  endif()
  set(step_output "${out}" PARENT_SCOPE)
endfunction()

# Runs a consumer program (through the emulator for a cross build) and checks its output.
function(expect_version what)
  run_step("${what}" ${CMAKE_COMMAND} -E env ${ENVIRONMENT} ${EMULATOR} ${ARGN})
  string(STRIP "${step_output}" printed)
  if(NOT printed STREQUAL EXPECTED_VERSION)
    message(FATAL_ERROR "${what} printed '${printed}', expected '${EXPECTED_VERSION}'")
  endif()
  message(STATUS "${what}: ${printed}")
endfunction()

set(sanitize_flags "")
if(SANITIZE)
  # An instrumented library needs its runtime in the program that loads it.
  set(sanitize_flags "-fsanitize=${SANITIZE}")
endif()

run_step("cmake --install" ${CMAKE_COMMAND} --install ${PROJECT_BUILD_DIR} --prefix ${prefix})

# ---- find_package -----------------------------------------------------------------------
set(configure_args -G ${GENERATOR} -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}
    -S ${CONSUMER_SOURCE_DIR} -B ${WORK_DIR}/build
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    "-DCMAKE_C_FLAGS=${sanitize_flags}" "-DCMAKE_CXX_FLAGS=${sanitize_flags}"
    "-DCMAKE_EXE_LINKER_FLAGS=${sanitize_flags}")
if(TOOLCHAIN_FILE)
  list(APPEND configure_args -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE})
endif()
run_step("configuring the consumer" ${CMAKE_COMMAND} ${configure_args})
file(STRINGS ${WORK_DIR}/build/CMakeCache.txt found_dir REGEX "^speclight_DIR:")
string(REGEX REPLACE "^[^=]*=" "" found_dir "${found_dir}")
if(NOT found_dir STREQUAL "${prefix}/${INSTALL_LIBDIR}/cmake/speclight")
  message(FATAL_ERROR "find_package found speclight at '${found_dir}', not in ${prefix}")
endif()
run_step("building the consumer" ${CMAKE_COMMAND} --build ${WORK_DIR}/build)
expect_version("find_package consumer (C)" ${WORK_DIR}/build/consumer_c)
expect_version("find_package consumer (C++)" ${WORK_DIR}/build/consumer_cpp)

# ---- pkg-config -------------------------------------------------------------------------
find_program(PKG_CONFIG NAMES pkg-config pkgconf REQUIRED)
set(pc_env PKG_CONFIG_LIBDIR=${prefix}/${INSTALL_LIBDIR}/pkgconfig PKG_CONFIG_PATH=)
run_step("pkg-config --modversion" ${CMAKE_COMMAND} -E env ${pc_env}
         ${PKG_CONFIG} --modversion speclight)
string(STRIP "${step_output}" pc_version)
if(NOT pc_version STREQUAL EXPECTED_VERSION)
  message(FATAL_ERROR "speclight.pc has version '${pc_version}', expected '${EXPECTED_VERSION}'")
endif()
# pkg-config's flags for the prefix `root`, in pc_flags; fails unless they name that
# prefix's folders. The .pc finds its prefix from its own folder (lib/pkgconfig/../..), so
# the paths are compared once made plain.
function(expect_pkg_config_flags root)
  run_step("pkg-config --cflags --libs" ${CMAKE_COMMAND} -E env
           PKG_CONFIG_LIBDIR=${root}/${INSTALL_LIBDIR}/pkgconfig PKG_CONFIG_PATH=
           ${PKG_CONFIG} --cflags --libs speclight)
  string(STRIP "${step_output}" flags)
  message(STATUS "pkg-config --cflags --libs speclight: ${flags}")
  separate_arguments(flags UNIX_COMMAND "${flags}")
  set(plain_flags "")
  foreach(flag ${flags})
    if(flag MATCHES "^(-[IL])(.+)$")
      set(option ${CMAKE_MATCH_1})
      set(path ${CMAKE_MATCH_2})
      cmake_path(NORMAL_PATH path)
      string(REGEX REPLACE "/$" "" path "${path}")
      set(flag ${option}${path})
    endif()
    list(APPEND plain_flags ${flag})
  endforeach()
  foreach(wanted -I${root}/${INSTALL_INCLUDEDIR} -L${root}/${INSTALL_LIBDIR} -lspeclight)
    if(NOT wanted IN_LIST plain_flags)
      message(FATAL_ERROR "pkg-config flags lack ${wanted}: ${flags}")
    endif()
  endforeach()
  set(pc_flags ${flags} PARENT_SCOPE)
endfunction()
expect_pkg_config_flags(${prefix})
separate_arguments(sanitize_list UNIX_COMMAND "${sanitize_flags}")
run_step("compiling with the pkg-config flags" ${C_COMPILER} -std=c11 ${sanitize_list}
         ${CONSUMER_SOURCE_DIR}/main.c ${pc_flags} -o ${WORK_DIR}/consumer_pkg_config)
set(ENVIRONMENT LD_LIBRARY_PATH=${prefix}/${INSTALL_LIBDIR})
expect_version("pkg-config consumer" ${WORK_DIR}/consumer_pkg_config)

# ---- the prefix moved -------------------------------------------------------------------
set(moved ${WORK_DIR}/moved-prefix)
file(RENAME ${prefix} ${moved})
expect_pkg_config_flags(${moved})
if(TOOL_INSTALLED)
  # The installed example samples replaced by one sample: measuring with the defaults from
  # an unrelated folder gives that one row only if the command reads the installed data.
  set(installed_data ${moved}/${INSTALL_DATADIR}/speclight/data)
  file(COPY_FILE ${FIXTURES_DIR}/one_sample.csv ${installed_data}/samples/example.csv)
  file(MAKE_DIRECTORY ${WORK_DIR}/elsewhere)
  execute_process(COMMAND ${EMULATOR} ${moved}/${INSTALL_BINDIR}/speclight measure --format csv
                  WORKING_DIRECTORY ${WORK_DIR}/elsewhere RESULT_VARIABLE status
                  OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the installed speclight measure failed (${status}):\n${err}")
  endif()
  string(REGEX MATCHALL "[^\n]+" rows "${out}")
  list(POP_FRONT rows header)
  list(LENGTH rows row_count)
  if(NOT row_count EQUAL 1 OR NOT rows MATCHES "^2,installed_data_sample,")
    message(FATAL_ERROR "the installed speclight measured other samples than the installed "
                        "data folder's one:\n${out}")
  endif()
  message(STATUS "installed speclight measure: the installed data folder's one sample")
endif()
