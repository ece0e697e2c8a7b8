# GoogleTest for every test of the project. The installed libraries are the
# build machine's: a cross build compiles its own from the source tree.
if(CMAKE_CROSSCOMPILING)
  set(GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH
      "GoogleTest sources, compiled for the target of a cross build")
  add_subdirectory(${GTEST_SOURCE_DIR} googletest EXCLUDE_FROM_ALL)
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)
