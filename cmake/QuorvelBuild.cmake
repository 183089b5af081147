# Build conventions shared by every subsystem folder.

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE Debug CACHE STRING "" FORCE)
endif()

find_program(QUORVEL_CCACHE ccache)
if(QUORVEL_CCACHE)
  # Precompiled headers need these sloppiness settings to stay cacheable.
  set(CMAKE_CXX_COMPILER_LAUNCHER
      ${CMAKE_COMMAND} -E env
      "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime"
      "CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}" CCACHE_NOHASHDIR=1
      ${QUORVEL_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${CMAKE_CXX_COMPILER_LAUNCHER})
endif()

set(QUORVEL_WARNINGS -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)

# The bundle-shaped application folder: executables land where the runtime expects them.
set(QUORVEL_APP_DIR "${CMAKE_BINARY_DIR}/Quorvel.app/Contents")
set(QUORVEL_APP_MACOS_DIR "${QUORVEL_APP_DIR}/MacOS")
set(QUORVEL_APP_RESOURCES_DIR "${QUORVEL_APP_DIR}/Resources")

set(QUORVEL_PCH_HEADERS
  <QtCore/QString> <QtCore/QByteArray> <QtCore/QList> <QtCore/QHash> <QtCore/QObject>
  <nlohmann/json.hpp> <string> <vector> <optional> <variant> <memory> <functional> <mutex>)

# quorvel_library(<target> [DEPS <targets...>] [AUTOMOC])
# One static library from every source file in the calling folder.
function(quorvel_library target)
  cmake_parse_arguments(ARG "AUTOMOC" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}")
  target_compile_options(${target} PRIVATE ${QUORVEL_WARNINGS})
  target_link_libraries(${target} PUBLIC Qt6::Core nlohmann_json::nlohmann_json Threads::Threads ${ARG_DEPS})
  target_precompile_headers(${target} PRIVATE ${QUORVEL_PCH_HEADERS})
  set_target_properties(${target} PROPERTIES AUTOMOC ON)
endfunction()

# quorvel_executable(<target> [OUTPUT_DIR <dir>] SOURCES <files...> DEPS <targets...>)
function(quorvel_executable target)
  cmake_parse_arguments(ARG "" "OUTPUT_DIR" "SOURCES;DEPS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_compile_options(${target} PRIVATE ${QUORVEL_WARNINGS})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS})
  set_target_properties(${target} PROPERTIES AUTOMOC ON)
  if(ARG_OUTPUT_DIR)
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${ARG_OUTPUT_DIR}")
  endif()
endfunction()

# quorvel_test(<target> DEPS <targets...>)
# One GoogleTest executable from every source file in the calling tests folder.
function(quorvel_test target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  add_executable(${target} ${sources})
  target_compile_options(${target} PRIVATE ${QUORVEL_WARNINGS})
  target_link_libraries(${target} PRIVATE quorvel_testkit ${ARG_DEPS} GTest::gtest GTest::gmock)
  target_precompile_headers(${target} PRIVATE ${QUORVEL_PCH_HEADERS} <gtest/gtest.h>)
  set_target_properties(${target} PROPERTIES AUTOMOC ON)
  target_compile_definitions(${target} PRIVATE
    QUORVEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    QUORVEL_BINARY_DIR="${PROJECT_BINARY_DIR}"
    QUORVEL_FAKES_DIR="${PROJECT_BINARY_DIR}/tests/fakes")
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES TIMEOUT 300 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
