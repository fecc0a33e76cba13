/* The library's version, generated from project(VERSION) in CMakeLists.txt by
 * cmake/speclight_version.h.in. android/generated/ holds a committed copy for the Soong
 * build, which cannot run CMake; a test checks that the copy matches. */
#ifndef SPECLIGHT_VERSION_H
#define SPECLIGHT_VERSION_H

#define SPECLIGHT_VERSION_MAJOR 1
#define SPECLIGHT_VERSION_MINOR 1
#define SPECLIGHT_VERSION_PATCH 6
#define SPECLIGHT_VERSION_TEXT "1.1.6"

#endif /* SPECLIGHT_VERSION_H */
