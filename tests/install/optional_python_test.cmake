# cmake -DSOURCE_DIR=<project> -DWORK_DIR=<scratch> -DGENERATOR=... -DMAKE_PROGRAM=...
#       -DC_COMPILER=... -DCXX_COMPILER=... -P optional_python_test.cmake
#
# Configures the project as on a machine without pybind11, or without Python's
# development files: by default the Python package is skipped with a warning and the rest
# configures; asked for with -DSPECLIGHT_BUILD_PYTHON=ON, what is missing is an error.
cmake_minimum_required(VERSION 3.25)

function(expect_configure name expected_status expected_text)
  file(REMOVE_RECURSE ${WORK_DIR})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -G ${GENERATOR} -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}
            -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
            -DSPECLIGHT_BUILD_TESTS=OFF ${ARGN} -S ${SOURCE_DIR} -B ${WORK_DIR}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    set(status 1)
  endif()
  string(FIND "${out}" "${expected_text}" found)
  if(NOT status EQUAL expected_status OR found EQUAL -1)
    message(FATAL_ERROR "${name}: configuring exited ${status}, expected ${expected_status} "
                        "with '${expected_text}':\n${out}")
  endif()
  message(STATUS "${name}: exit ${status}, '${expected_text}'")
endfunction()

set(skipped "speclight Python package not built")
expect_configure("without pybind11" 0 "${skipped}" -DCMAKE_DISABLE_FIND_PACKAGE_pybind11=ON)
expect_configure("without Python's development files" 0 "${skipped}"
                 -DCMAKE_DISABLE_FIND_PACKAGE_Python3=ON)
expect_configure("without pybind11, asked for" 1 "CMAKE_DISABLE_FIND_PACKAGE_pybind11"
                 -DCMAKE_DISABLE_FIND_PACKAGE_pybind11=ON -DSPECLIGHT_BUILD_PYTHON=ON)
file(REMOVE_RECURSE ${WORK_DIR})
