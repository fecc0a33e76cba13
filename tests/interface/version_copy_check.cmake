# The Soong build cannot run CMake, so it compiles the committed copy of the version header
# in android/generated/. This keeps the copy equal to what the CMake build generates from
# project(VERSION). Run with -DGENERATED=<build header> -DCOMMITTED=<committed copy>.
cmake_minimum_required(VERSION 3.25)
file(READ ${GENERATED} generated)
file(READ ${COMMITTED} committed)
if(NOT generated STREQUAL committed)
  message(FATAL_ERROR "${COMMITTED} differs from the header generated from project(VERSION); "
                      "after a version change copy it: cp ${GENERATED} ${COMMITTED}")
endif()
