# Writes the header with the game's version: the project version and, in a git checkout, what
# `git describe` says of it. The file is rewritten only when its text changes, so an unchanged
# checkout rebuilds nothing.
#   cmake -DSOURCE_DIR=... -DOUTPUT=... -DVERSION=... -P GitVersion.cmake
set(describe "")
find_program(GIT_EXECUTABLE git)
if(GIT_EXECUTABLE AND EXISTS "${SOURCE_DIR}/.git")
  execute_process(COMMAND "${GIT_EXECUTABLE}" describe --tags --always --dirty
                  WORKING_DIRECTORY "${SOURCE_DIR}" OUTPUT_VARIABLE describe ERROR_QUIET
                  RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0)
    set(describe "")
  endif()
endif()
string(REGEX REPLACE "[^A-Za-z0-9._+-]" "" describe "${describe}")
set(text "#pragma once\n// Made by cmake/GitVersion.cmake at build time.\n#define RUNNER_VERSION \"${VERSION}\"\n#define RUNNER_GIT_DESCRIBE \"${describe}\"\n")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
