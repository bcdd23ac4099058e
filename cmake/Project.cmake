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

# position_library(NAME LAYER L [SIZE] [SOURCES ...] [PUBLIC_LINKS ...] [LINKS ...]): one static
# library per component. PUBLIC_LINKS are what its headers include, LINKS what only its sources use.
# LAYER places it in the architecture (see position_check_layers): tools, service, source, delivery
# or shared. SIZE marks code that runs at start-up or about once a second (HTTP, AMQP, SNMP, files):
# a release build optimises it for size, because its pages count against the memory budget and its
# speed does not.
function(position_library name)
  cmake_parse_arguments(ARG "SIZE" "LAYER" "SOURCES;LINKS;PUBLIC_LINKS" ${ARGN})
  if(NOT ARG_LAYER IN_LIST POSITION_LAYERS)
    message(FATAL_ERROR "position_library(${name}): LAYER must be one of ${POSITION_LAYERS}")
  endif()
  if(ARG_SOURCES)
    add_library(${name} STATIC ${ARG_SOURCES})
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LINKS} PRIVATE ${ARG_LINKS})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARG_PUBLIC_LINKS} ${ARG_LINKS})
  endif()
  # Headers are included by their path from the repository root: "shared/logging/logger.h".
  if(ARG_SOURCES)
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  else()
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
  endif()
  if(ARG_SIZE AND ARG_SOURCES AND CMAKE_BUILD_TYPE STREQUAL "Release")
    target_compile_options(${name} PRIVATE -Os)
  endif()
  set_property(TARGET ${name} PROPERTY POSITION_LAYER ${ARG_LAYER})
  set_property(GLOBAL APPEND PROPERTY POSITION_LIBRARIES ${name})
endfunction()

# The layers from the top down. A library links only libraries of its own layer or of the layers
# below it: test support and tools may use anything; the service wires sources to delivery; sources (antenna readers, the TCMS client) hand
# their records to delivery (GNSS flow, IT, AMQP, near-stop); everything builds on the shared
# packages, which know nothing of the service.
set(POSITION_LAYERS tools service source delivery shared)

# Fails the configuration when a library links one of a layer above its own.
function(position_check_layers)
  get_property(libraries GLOBAL PROPERTY POSITION_LIBRARIES)
  foreach(lib IN LISTS libraries)
    get_target_property(layer ${lib} POSITION_LAYER)
    list(FIND POSITION_LAYERS ${layer} rank)
    get_target_property(links ${lib} INTERFACE_LINK_LIBRARIES)
    get_target_property(type ${lib} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(private ${lib} LINK_LIBRARIES)
      list(APPEND links ${private})
    endif()
    foreach(dep IN LISTS links)
      if(TARGET ${dep})
        get_target_property(dep_layer ${dep} POSITION_LAYER)
        if(dep_layer)
          list(FIND POSITION_LAYERS ${dep_layer} dep_rank)
          if(dep_rank LESS rank)
            message(FATAL_ERROR "${lib} (${layer}) links ${dep} (${dep_layer}), a layer above it")
          endif()
        endif()
      endif()
    endforeach()
  endforeach()
endfunction()

# position_test(NAME SOURCES ... LINKS ... [LABELS ...]): one GoogleTest executable, registered with CTest.
# Label "concurrency" marks the tests that also run under ThreadSanitizer; "slow" marks the long ones.
# An executable in which a test skipped itself (GTEST_SKIP: no root, no namespaces) and none failed
# ends with status 77 (testsupport/skipmain), which CTest reports as skipped, not passed.
function(position_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LINKS;LABELS;RESOURCES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_property(GLOBAL APPEND PROPERTY POSITION_TESTS ${name})
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} GTest::gtest skipmain Threads::Threads)
  add_test(NAME ${name} COMMAND ${name})
  set(timeout 300)
  if(ARG_TIMEOUT)
    set(timeout ${ARG_TIMEOUT})
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout} SKIP_RETURN_CODE 77
    ENVIRONMENT "POSITION_SOURCE_DIR=${PROJECT_SOURCE_DIR};POSITION_BINARY_DIR=${PROJECT_BINARY_DIR}")
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
  if(ARG_RESOURCES)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${ARG_RESOURCES}")
  endif()
endfunction()

# position_add_code_target(): the target `code`, every compiled library and every program of the
# tree but no test or benchmark: what the clang-tsa build checks (scripts/test.sh) without spending
# its minutes on test executables.
function(position_add_code_target)
  get_property(libraries GLOBAL PROPERTY POSITION_LIBRARIES)
  get_property(tests GLOBAL PROPERTY POSITION_TESTS)
  set(code)
  foreach(lib IN LISTS libraries)
    get_target_property(type ${lib} TYPE)
    if(type STREQUAL "STATIC_LIBRARY")
      list(APPEND code ${lib})
    endif()
  endforeach()
  set(dirs ${PROJECT_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    if(dir MATCHES "^${PROJECT_SOURCE_DIR}/bench(/|$)")
      continue()
    endif()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "EXECUTABLE" AND NOT target IN_LIST tests)
        list(APPEND code ${target})
      endif()
    endforeach()
  endwhile()
  add_custom_target(code)
  add_dependencies(code ${code})
endfunction()
