# Project-wide compile settings and the helpers every package's CMakeLists uses.

add_compile_options(-Wall -Wextra -Wpedantic -Werror -Wshadow -Wnon-virtual-dtor)

if(POSITION_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
elseif(POSITION_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT POSITION_SANITIZE STREQUAL "")
  message(FATAL_ERROR "POSITION_SANITIZE must be empty, 'address' or 'thread'")
endif()

# Release builds: every function and datum in a section of its own, so that the linker drops what
# nothing reaches, and only the shared libraries that resolve a symbol are recorded as needed:
# fewer pages of the binary and its libraries mapped at run time.
if(CMAKE_BUILD_TYPE STREQUAL "Release" AND POSITION_SANITIZE STREQUAL "")
  add_compile_options(-ffunction-sections -fdata-sections)
  add_link_options(-Wl,--gc-sections -Wl,--as-needed)
endif()

# position_library(NAME SOURCES ... [LINKS ...]): one static library per package.
function(position_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  if(ARG_SOURCES)
    add_library(${name} STATIC ${ARG_SOURCES})
    target_link_libraries(${name} PUBLIC ${ARG_LINKS})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARG_LINKS})
  endif()
endfunction()

# position_test(NAME SOURCES ... LINKS ... [LABELS ...]): one GoogleTest executable, registered with CTest.
# Label "concurrency" marks the tests that also run under ThreadSanitizer; "slow" marks the long ones.
function(position_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LINKS;LABELS;RESOURCES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} GTest::gtest GTest::gtest_main Threads::Threads)
  add_test(NAME ${name} COMMAND ${name})
  set(timeout 300)
  if(ARG_TIMEOUT)
    set(timeout ${ARG_TIMEOUT})
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout}
    ENVIRONMENT "POSITION_SOURCE_DIR=${PROJECT_SOURCE_DIR};POSITION_BINARY_DIR=${PROJECT_BINARY_DIR};POSITION_SHARED_DIR=${PROJECT_SOURCE_DIR}/../shared")
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
  if(ARG_RESOURCES)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${ARG_RESOURCES}")
  endif()
endfunction()
