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

# GCC collects its garbage first once its heap reaches 128 MB (on a machine of this size), and a
# unity unit allocates a gigabyte or more: its collections took a sixth of the unit's time. From
# 2 GB no unit of ours collects at all: the largest (some 1.4 GB allocated) compile 7 % faster for
# a tenth more memory at their peak (1.33 GB instead of 1.21), and a small unit is as before.
add_compile_options($<$<CXX_COMPILER_ID:GNU>:--param=ggc-min-heapsize=2097152>)

# The bundle-shaped application folder: executables land where the runtime expects them.
set(QUORVEL_APP_DIR "${CMAKE_BINARY_DIR}/Quorvel.app/Contents")
set(QUORVEL_APP_MACOS_DIR "${QUORVEL_APP_DIR}/MacOS")
set(QUORVEL_APP_RESOURCES_DIR "${QUORVEL_APP_DIR}/Resources")
# The background agent, its LaunchAgent property list and the Final Cut extension, where the
# companion's registrar looks for them.
set(QUORVEL_APP_AGENT_DIR "${QUORVEL_APP_DIR}/Library/LaunchServices")
set(QUORVEL_APP_LAUNCH_AGENTS_DIR "${QUORVEL_APP_DIR}/Library/LaunchAgents")
set(QUORVEL_APP_EXTENSION_DIR "${QUORVEL_APP_DIR}/PlugIns/QuorvelDazovUreZezazadi.appex/Contents")
# The modules that programs load on first use (platform/foundation/LoadableModule.h).
set(QUORVEL_MODULES_DIR "${QUORVEL_APP_DIR}/Frameworks/QuorvelModules")
# The build number every application carries beside the project's version.
set(QUORVEL_BUILD_NUMBER "1" CACHE STRING "Build number of the applications (CFBundleVersion)")

# quorvel_bundle_info(<Contents folder> IDENTIFIER <id> NAME <name> EXECUTABLE <file> PACKAGE_TYPE <code>)
# Writes a bundle's "Info.plist" with the project's version and build number.
function(quorvel_bundle_info contents)
  cmake_parse_arguments(BUNDLE "" "IDENTIFIER;NAME;EXECUTABLE;PACKAGE_TYPE" "" ${ARGN})
  configure_file("${PROJECT_SOURCE_DIR}/cmake/Info.plist.in" "${contents}/Info.plist" @ONLY)
endfunction()

# A fast linker: lld, else mold, else the compiler's default. lld comes first because the mold
# of Debian 12 (1.10) can start the read-only-after-relocation segment one byte before its page
# when a program's only thread-local data is a small zero-filled one; the loader then fails to
# protect a page that is not mapped and the program does not start ("cannot apply additional
# memory protection after relocation").
find_program(QUORVEL_LLD ld.lld)
find_program(QUORVEL_MOLD mold)
if(QUORVEL_LLD)
  add_link_options(-fuse-ld=lld)
elseif(QUORVEL_MOLD)
  add_link_options(-fuse-ld=mold)
endif()

# Debug sections compressed and archives that only point at their objects: most of a debug
# build folder is debug strings (long template names) and archive copies of the object files.
include(CheckCXXCompilerFlag)
check_cxx_compiler_flag(-gz=zlib QUORVEL_HAS_GZ)
if(QUORVEL_HAS_GZ)
  add_compile_options(-gz=zlib)
  add_link_options(-gz=zlib)
endif()
# Every function and datum in a section of its own, and the linker drops the sections nothing
# reaches: a library's unity unit holds several sources, and a test executable that needs one of
# them would otherwise carry the code of all (and of everything that code calls). The libFuzzer
# build keeps its coverage sections as the fuzzer links them.
if(NOT QUORVEL_FUZZ)
  add_compile_options(-ffunction-sections -fdata-sections)
  add_link_options(-Wl,--gc-sections)
endif()
# A debug build keeps its debug information beside each object (a .dwo file) instead of copying
# it into every executable that links the object: the many test executables share one copy.
check_cxx_compiler_flag(-gsplit-dwarf QUORVEL_HAS_SPLIT_DWARF)
if(QUORVEL_HAS_SPLIT_DWARF)
  add_compile_options($<$<CONFIG:Debug>:-gsplit-dwarf>)
endif()
# A debug build is optimised for debugging (-Og, -g1 in the presets): functions, file:line and
# backtraces, no local variables. Its objects are a third of -O0's (at -O0 every small template
# function a unit uses is emitted in it, its long name twice), a unit compiles a little faster and
# the code tests spend their time in runs several times faster. The targets named in
# QUORVEL_DEBUG_LOCALS get full debug information, locals included; the shared precompiled headers
# stay valid, as they depend on the debug format, not its level.
set(QUORVEL_DEBUG_LOCALS "" CACHE STRING "Targets built with full debug information (local variables too)")
function(_quorvel_debug_locals)
  foreach(target IN LISTS QUORVEL_DEBUG_LOCALS)
    if(NOT TARGET ${target})
      message(FATAL_ERROR "QUORVEL_DEBUG_LOCALS names ${target}, which is no target of this build")
    endif()
    target_compile_options(${target} PRIVATE $<$<CONFIG:Debug>:-g>)
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY "${PROJECT_SOURCE_DIR}" CALL _quorvel_debug_locals)
# lld reads the symbols of an archive's members from the members themselves, so with lld an
# archive carries no symbol index either: the index repeats every long mangled name of its objects
# and was nearly all of a thin archive's size. Other linkers need the index.
if(QUORVEL_LLD)
  set(quorvel_archive_index S)
  set(CMAKE_CXX_ARCHIVE_FINISH "")
  set(CMAKE_C_ARCHIVE_FINISH "")
else()
  set(quorvel_archive_index "")
endif()
set(CMAKE_CXX_ARCHIVE_CREATE "<CMAKE_AR> qcT${quorvel_archive_index} <TARGET> <LINK_FLAGS> <OBJECTS>")
set(CMAKE_C_ARCHIVE_CREATE "<CMAKE_AR> qcT${quorvel_archive_index} <TARGET> <LINK_FLAGS> <OBJECTS>")
set(CMAKE_CXX_ARCHIVE_APPEND "<CMAKE_AR> qT${quorvel_archive_index} <TARGET> <LINK_FLAGS> <OBJECTS>")
set(CMAKE_C_ARCHIVE_APPEND "<CMAKE_AR> qT${quorvel_archive_index} <TARGET> <LINK_FLAGS> <OBJECTS>")

# One precompiled header serves every library and executable, a second one (the same headers and
# gtest/gtest.h, which most test units include and would otherwise parse each) every test; no
# target builds its own. GCC takes a precompiled header only where the compile flags and the
# macros it sees match, so every target shares one set of flags: per-target values (folders,
# paths) go in source files, never in -D flags.
# nlohmann/json.hpp stays out: it triples the time every compile spends loading the header
# (about 1.0 s instead of 0.3 s), more than the files that include it pay to parse it.
set(QUORVEL_PCH_HEADERS
  <QtCore/QString> <QtCore/QStringList> <QtCore/QByteArray> <QtCore/QList> <QtCore/QHash>
  <QtCore/QMap> <QtCore/QSet> <QtCore/QObject> <QtCore/QDateTime> <QtCore/QDir> <QtCore/QFile>
  <QtCore/QFileInfo> <QtCore/QUuid> <QtCore/QUrl> <QCoroTask>
  <algorithm> <chrono> <deque> <exception> <functional> <memory> <mutex> <optional> <string>
  <thread> <variant> <vector>)
set(QUORVEL_COMMON_LIBS Qt6::Core Qt6::Network QCoro6::Core nlohmann_json::nlohmann_json Threads::Threads)

# The targets that own the two precompiled headers: each compiles one empty source.
function(quorvel_pch_owner target)
  set(source "${CMAKE_BINARY_DIR}/quorvel_pch/${target}.cpp")
  if(NOT EXISTS "${source}")
    file(WRITE "${source}" "// Compiled only so that this target builds the shared precompiled header.\n")
  endif()
  add_library(${target} OBJECT "${source}")
  target_compile_options(${target} PRIVATE ${QUORVEL_WARNINGS})
  if(QUORVEL_CCACHE)
    set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER
      "${PROJECT_SOURCE_DIR}/cmake/pch-fresh-output;${CMAKE_CXX_COMPILER_LAUNCHER}")
  endif()
  target_link_libraries(${target} PUBLIC ${ARGN})
endfunction()

macro(quorvel_define_pch_owners)
  if(NOT TARGET quorvel_pch)
    quorvel_pch_owner(quorvel_pch ${QUORVEL_COMMON_LIBS})
    target_precompile_headers(quorvel_pch PRIVATE ${QUORVEL_PCH_HEADERS})
  endif()
endmacro()

macro(quorvel_define_test_pch_owner)
  if(NOT TARGET quorvel_test_pch)
    quorvel_pch_owner(quorvel_test_pch ${QUORVEL_COMMON_LIBS} GTest::gtest)
    target_precompile_headers(quorvel_test_pch PRIVATE ${QUORVEL_PCH_HEADERS} <gtest/gtest.h>)
  endif()
endmacro()

# quorvel_automoc(<target>)
# Runs moc for a target whose sources declare a meta-object (Q_OBJECT, Q_GADGET, Q_NAMESPACE),
# read once the whole tree is configured (sources other folders add to the target count too).
# A target without one runs no moc step and compiles no empty mocs_compilation.cpp, which with
# the precompiled header costs as much as a small source. A source that gains the first
# meta-object of its target needs CMake to configure again (`cmake --preset default`), as adding
# a file does.
function(quorvel_automoc target)
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] CALL _quorvel_automoc_if_needed [[${target}]])")
endfunction()

function(_quorvel_automoc_if_needed target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(files "")
  foreach(source IN LISTS sources)
    if(NOT IS_ABSOLUTE "${source}")
      set(source "${source_dir}/${source}")
    endif()
    list(APPEND files "${source}")
    # moc also reads the header beside a source, listed or not.
    string(REGEX REPLACE "\\.(cpp|mm)$" "" stem "${source}")
    list(APPEND files "${stem}.h" "${stem}.hpp")
  endforeach()
  list(REMOVE_DUPLICATES files)
  foreach(path IN LISTS files)
    if(path MATCHES "\\.(cpp|h|hpp|mm)$" AND EXISTS "${path}")
      file(STRINGS "${path}" found REGEX "Q_(OBJECT|GADGET|NAMESPACE)" LIMIT_COUNT 1)
      if(found)
        set_target_properties(${target} PROPERTIES AUTOMOC ON)
        _quorvel_mocs_in_unity(${target})
        return()
      endif()
    endif()
  endforeach()
endfunction()

# A unity target compiles its moc output in its last unit rather than in a mocs_compilation.cpp
# of its own, which would parse again every header with a meta-object (widgets, the coding layer)
# that the units have parsed already. The unit includes the file that AUTOMOC writes at build
# time, so a header's moc output changing rebuilds that unit.
function(_quorvel_mocs_in_unity target)
  get_target_property(unity ${target} UNITY_BUILD)
  if(NOT unity)
    return()
  endif()
  get_target_property(binary_dir ${target} BINARY_DIR)
  set(source "${binary_dir}/${target}_mocs.cpp")
  file(CONFIGURE OUTPUT "${source}"
       CONTENT "// The moc output of ${target}, compiled in one of its unity units.\n#include \"${target}_autogen/mocs_compilation.cpp\"\n")
  target_sources(${target} PRIVATE "${source}")
  set_source_files_properties("${source}" TARGET_DIRECTORY ${target} PROPERTIES SKIP_AUTOMOC ON)
  set_source_files_properties("${binary_dir}/${target}_autogen/mocs_compilation.cpp"
    TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
endfunction()

# quorvel_unity(<target> <batch size>)
# Compiles a target's sources a few to a unit: the sources of one folder include the same headers
# (Qt, QCoro, the coding layer, the folder's own records), which are then parsed and their
# templates instantiated once per unit instead of once per source. Names at file scope (anonymous
# namespaces, static functions, file-local using-declarations and macros) must therefore differ
# across the sources of one folder.
# The units are counted once the target has all its sources (those other folders add, its moc
# output): as few as hold the sources at most a quarter above <batch size> each, of equal size,
# so that no unit compiles a source or two alone and pays the shared headers for them.
function(quorvel_unity target batch)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
  # A unit includes the sources, so GCC takes a type in a source's anonymous namespace for one
  # in a header and warns that the classes deriving from it or holding it have other linkage.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] CALL _quorvel_unity_units [[${target}]] ${batch})")
endfunction()

function(_quorvel_unity_units target batch)
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  list(LENGTH sources count)
  if(count EQUAL 0)
    return()
  endif()
  math(EXPR most "${batch} + ${batch} / 4")
  math(EXPR units "(${count} + ${most} - 1) / ${most}")
  math(EXPR size "(${count} + ${units} - 1) / ${units}")
  set_target_properties(${target} PROPERTIES UNITY_BUILD_BATCH_SIZE ${size})
endfunction()

# Sources per unit of a library (see quorvel_unity): every library folder builds as unity units.
# Larger units parse the shared headers and instantiate the shared templates fewer times; a unit of
# sixteen to twenty sources stays below 1.5 GB of compiler memory.
set(QUORVEL_LIBRARY_UNITY_BATCH 16)

# quorvel_library(<target> [DEPS <targets...>] [AUTOMOC])
# One static library from every source file in the calling folder.
function(quorvel_library target)
  cmake_parse_arguments(ARG "AUTOMOC" "" "DEPS" ${ARGN})
  quorvel_define_pch_owners()
  file(GLOB sources CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}")
  target_compile_options(${target} PRIVATE ${QUORVEL_WARNINGS})
  target_link_libraries(${target} PUBLIC ${QUORVEL_COMMON_LIBS} ${ARG_DEPS})
  target_precompile_headers(${target} REUSE_FROM quorvel_pch)
  quorvel_automoc(${target})
  quorvel_unity(${target} ${QUORVEL_LIBRARY_UNITY_BATCH})
  set_property(GLOBAL APPEND PROPERTY QUORVEL_LIBRARIES ${target})
  if(BUILD_TESTING)
    cmake_language(EVAL CODE "cmake_language(DEFER CALL _quorvel_test_stand_in [[${target}]])")
  endif()
endfunction()

# quorvel_executable(<target> [OUTPUT_DIR <dir>] SOURCES <files...> DEPS <targets...>)
function(quorvel_executable target)
  cmake_parse_arguments(ARG "" "OUTPUT_DIR" "SOURCES;DEPS" ${ARGN})
  quorvel_define_pch_owners()
  add_executable(${target} ${ARG_SOURCES})
  target_compile_options(${target} PRIVATE ${QUORVEL_WARNINGS})
  target_link_libraries(${target} PRIVATE ${QUORVEL_COMMON_LIBS} ${ARG_DEPS})
  target_precompile_headers(${target} REUSE_FROM quorvel_pch)
  quorvel_automoc(${target})
  if(ARG_OUTPUT_DIR)
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${ARG_OUTPUT_DIR}")
  endif()
endfunction()

# quorvel_module(<name> LOADED_BY <library> SOURCES <files...> [DEPS <targets...>])
# A module loaded on first use ("<name>.so" in the modules folder), from the code of <library>:
# the sources hold its entry point and the code behind it, DEPS the libraries that code links
# (never <library> itself, which is built after the module, so that whatever links <library>
# finds the module built). It keeps the static libraries' symbols to itself and resolves every
# symbol itself, never from the program that loads it.
function(quorvel_module name)
  cmake_parse_arguments(ARG "" "LOADED_BY" "SOURCES;DEPS" ${ARGN})
  quorvel_define_pch_owners()
  add_library(${name} MODULE ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}")
  target_compile_options(${name} PRIVATE ${QUORVEL_WARNINGS})
  target_link_libraries(${name} PRIVATE ${QUORVEL_COMMON_LIBS} ${ARG_DEPS})
  target_link_options(${name} PRIVATE -Wl,--exclude-libs,ALL)
  # clang's sanitizers leave their runtime to the program that loads the module, so a sanitized
  # clang build cannot ask the module to resolve every symbol itself.
  if(NOT (CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND CMAKE_CXX_FLAGS MATCHES "-fsanitize"))
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  target_precompile_headers(${name} REUSE_FROM quorvel_pch)
  set_target_properties(${name} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY "${QUORVEL_MODULES_DIR}")
  add_dependencies(${ARG_LOADED_BY} ${name})
endfunction()

# quorvel_self_test_table(<target> HOST <host>)
# The table of <host>'s self-test suites for <target>: every line of scripts/ci/self-test-suites.txt
# that names a suite of <host> ("<Suite>" for the editor's harness, "<Suite> <host>" for another
# part's, either followed by " manual") becomes one QUORVEL_SELF_TEST_SUITE(<Suite>) entry of
# "SelfTestSuiteList.inc", which the target's sources include.
function(quorvel_self_test_table target)
  cmake_parse_arguments(ARG "" "HOST" "" ${ARGN})
  set(list_file "${PROJECT_SOURCE_DIR}/scripts/ci/self-test-suites.txt")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${list_file}")
  if(ARG_HOST STREQUAL "editor")
    set(host_pattern "")
  else()
    set(host_pattern " ${ARG_HOST}")
  endif()
  file(STRINGS "${list_file}" lines REGEX "^[A-Za-z0-9_]+${host_pattern}( manual)?$")
  set(entries "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^([A-Za-z0-9_]+).*$" "\\1" suite "${line}")
    string(APPEND entries "QUORVEL_SELF_TEST_SUITE(${suite})\n")
  endforeach()
  set(generated "${CMAKE_CURRENT_BINARY_DIR}/generated")
  file(CONFIGURE OUTPUT "${generated}/SelfTestSuiteList.inc"
       CONTENT "// Generated from scripts/ci/self-test-suites.txt; edit that list.\n${entries}")
  target_include_directories(${target} PUBLIC "${generated}")
endfunction()

# Sources per unit of a UNITY test executable (see quorvel_unity): large enough that headers are
# parsed and templates instantiated a few times instead of once per source, and a folder of up to
# twenty sources is one unit; a larger folder is split into units of equal size.
set(QUORVEL_TEST_UNITY_BATCH 16)
# The command that runs a test which is no quorvel_test program (a script, a Node.js suite, a
# benchmark's start) with a temporary folder and a runtime folder of its own, so that a test run
# leaves the caller's TMPDIR and XDG_RUNTIME_DIR as it found them: put it before the test's own
# command.
set(QUORVEL_SCRATCH_TMPDIR "${PROJECT_SOURCE_DIR}/tests/testkit/with-scratch-tmpdir")
# The share of the media resource that a test of media work holds (RESOURCE_LOCK media-tools of
# quorvel_test): tests/test-resources.json has two slots, so at most two tests that run ffmpeg and
# ffprobe at size share the machine. A lock of one made their chain, some 1,700 tests, the length of
# the whole run from three jobs up: its last minutes ran one test at a time. The build names the
# file to ctest itself: without it ctest ignores the slots, and media work would run unbounded in
# a ctest run without a preset.
set(QUORVEL_MEDIA_WORK "media:1")
set(CTEST_RESOURCE_SPEC_FILE "${PROJECT_SOURCE_DIR}/tests/test-resources.json")
# How long tests wait for a real outside program to start; every test reads it from its environment.
set(QUORVEL_TEST_STARTUP_SECONDS 90 CACHE STRING "Seconds a test waits for a real outside program to start")

# A debug build drops the symbol tables of the test executables, of the shared libraries they
# link and of the benchmark programs once they are linked (about half of each file: long template
# names), keeping the debug sections: gdb still names every function and line through the split
# debug information. A sanitizer build keeps them, as its reports are symbolised from them; so
# does a build configured with -DQUORVEL_STRIP_TEST_SYMBOLS=OFF.
if(CMAKE_BUILD_TYPE STREQUAL "Debug" AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize" AND CMAKE_OBJCOPY)
  set(quorvel_strip_default ON)
else()
  set(quorvel_strip_default OFF)
endif()
option(QUORVEL_STRIP_TEST_SYMBOLS "Drop the symbol tables of test executables, their shared libraries and benchmark programs" ${quorvel_strip_default})

function(quorvel_strip_test_symbols target)
  if(QUORVEL_STRIP_TEST_SYMBOLS)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND "${CMAKE_OBJCOPY}" --strip-unneeded "--keep-section=.debug_*" "$<TARGET_FILE:${target}>"
      VERBATIM)
  endif()
endfunction()

# The properties of every test a program's discovery finds. gtest_discover_tests hands its own
# PROPERTIES on through several layers of argument lists that split every value at its
# semicolons, so a value that is a list (two environment entries, two locks) would be cut into
# words and every property after it paired off wrongly. Instead CTest reads them from a file of
# the program's own, after its discovered tests, each value a bracket argument that keeps its list
# whole. What each program declares is also written to the build's list of test properties
# (quorvel_write_test_properties), which a test compares with what CTest reports.
function(_quorvel_test_properties target)
  cmake_parse_arguments(ARG "RUN_SERIAL" "TIMEOUT" "ENVIRONMENT;LABELS;RESOURCE_LOCK" ${ARGN})
  set(assignments "")
  set(declared "")
  # "media-tools" is held by two tests at once, not one: it is a slot of the media resource.
  set(media_work FALSE)
  if("media-tools" IN_LIST ARG_RESOURCE_LOCK)
    set(media_work TRUE)
    list(REMOVE_ITEM ARG_RESOURCE_LOCK media-tools)
    set(ARG_RESOURCE_GROUPS ${QUORVEL_MEDIA_WORK})
  endif()
  foreach(name TIMEOUT ENVIRONMENT LABELS RESOURCE_LOCK RESOURCE_GROUPS)
    if(ARG_${name})
      string(APPEND assignments "\n  ${name} [==[${ARG_${name}}]==]")
      string(APPEND declared "${target}\t${name}\t${ARG_${name}}\n")
    endif()
  endforeach()
  if(ARG_RUN_SERIAL)
    string(APPEND assignments "\n  RUN_SERIAL TRUE")
    string(APPEND declared "${target}\tRUN_SERIAL\tTRUE\n")
  endif()
  # CTest starts tests by their cost (a test without one, by the time an earlier run in the build
  # folder measured): the tests that run alone first, while nothing needs draining before them,
  # then the chains that a lock or the media slots keep from running side by side (the real
  # agents', whose tests wait the longest, and the media work, the longest chain), so that each
  # chain runs beside the free tests instead of after them with the rest of the machine idle.
  set(cost 0)
  if(ARG_RUN_SERIAL)
    set(cost 1000)
  elseif("real-agent-tools" IN_LIST ARG_RESOURCE_LOCK)
    set(cost 20)
  elseif(media_work)
    set(cost 10)
  elseif(ARG_RESOURCE_LOCK)
    set(cost 5)
  endif()
  if(cost GREATER 0)
    string(APPEND assignments "\n  COST ${cost}")
    string(APPEND declared "${target}\tCOST\t${cost}\n")
  endif()
  # A test is skipped only by its own decision, which the test kit's main reports in its exit code
  # (tests/testkit/TestMain.cpp); cmake/SkipOnlyByExitCode.cmake keeps the discovery's skip pattern off.
  string(APPEND assignments "\n  SKIP_RETURN_CODE 77")
  string(APPEND declared "${target}\tSKIP_RETURN_CODE\t77\n")
  set(file "${CMAKE_CURRENT_BINARY_DIR}/${target}_properties.cmake")
  file(CONFIGURE OUTPUT "${file}" @ONLY CONTENT
    "if(${target}_TESTS)\n  set_tests_properties(\${${target}_TESTS} PROPERTIES${assignments})\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${file}")
  set_property(GLOBAL APPEND_STRING PROPERTY QUORVEL_TEST_PROPERTIES "${declared}")
endfunction()

# The build's list of test properties: one line per program and property, "<program> TAB <name>
# TAB <value>" (a list value joined by ";"), as each quorvel_test declared them.
function(quorvel_write_test_properties)
  get_property(declared GLOBAL PROPERTY QUORVEL_TEST_PROPERTIES)
  file(CONFIGURE OUTPUT "${PROJECT_BINARY_DIR}/tests/test-properties.tsv" @ONLY CONTENT "${declared}")
endfunction()

# quorvel_test(<target> DEPS <targets...> [LABELS <labels...>] [RESOURCE_LOCK <names...>] [RUN_SERIAL]
#              [TIMEOUT <seconds>] [UNITY])
# One GoogleTest executable from every source file in the calling tests folder. The test kit
# (tests/testkit/TestEnvironment.h) gives the source, build and fakes folders. Tests that start
# real outside programs name the resources they hold, so ctest never runs two such tests at once
# ("media-tools", media work, is held by two at once: QUORVEL_MEDIA_WORK); RUN_SERIAL runs each
# case with nothing else beside it (programs whose start-up a crowded machine slows beyond any
# sensible wait).
# UNITY compiles the folder's sources together, a few to a unit: the tests of one folder include
# the same product headers (widgets, protocol records, the coding layer, fixtures), which then are
# parsed and instantiated once per unit instead of once per source. Names at file scope in the
# sources of such a folder must differ.
function(quorvel_test target)
  cmake_parse_arguments(ARG "RUN_SERIAL;UNITY" "TIMEOUT" "DEPS;LABELS;RESOURCE_LOCK" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  # Under the sanitizers every program runs several times slower, so its cap grows with it.
  if(CMAKE_CXX_FLAGS MATCHES "-fsanitize")
    math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * 3")
  endif()
  quorvel_define_test_pch_owner()
  file(GLOB sources CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  add_executable(${target} ${sources})
  target_compile_options(${target} PRIVATE ${QUORVEL_WARNINGS})
  target_link_libraries(${target} PRIVATE quorvel_testkit ${QUORVEL_COMMON_LIBS} ${ARG_DEPS} GTest::gtest GTest::gmock)
  target_precompile_headers(${target} REUSE_FROM quorvel_test_pch)
  quorvel_automoc(${target})
  if(ARG_UNITY)
    quorvel_unity(${target} ${QUORVEL_TEST_UNITY_BATCH})
  endif()
  # Test code is linked whole, so sections per function would only add section headers and
  # names to every object (a tenth of its size).
  target_compile_options(${target} PRIVATE -fno-function-sections -fno-data-sections)
  quorvel_strip_test_symbols(${target})
  # Read before the discovered tests are defined (see the file).
  get_property(includes DIRECTORY PROPERTY TEST_INCLUDE_FILES)
  if(NOT "${PROJECT_SOURCE_DIR}/cmake/SkipOnlyByExitCode.cmake" IN_LIST includes)
    set_property(DIRECTORY PROPERTY TEST_INCLUDE_FILES
      "${PROJECT_SOURCE_DIR}/cmake/SkipOnlyByExitCode.cmake" ${includes})
  endif()
  # Listing a program's tests loads the whole shared test library: under the sanitizers and on a
  # crowded machine that takes far longer than CMake's default of 5 s.
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120)
  set(run_serial "")
  if(ARG_RUN_SERIAL)
    set(run_serial RUN_SERIAL)
  endif()
  _quorvel_test_properties(${target} TIMEOUT ${ARG_TIMEOUT} ${run_serial}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen" "QUORVEL_TEST_STARTUP_SECONDS=${QUORVEL_TEST_STARTUP_SECONDS}"
    LABELS ${ARG_LABELS} RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
endfunction()

# Test executables link one shared library made of every library's objects
# ("tests/lib/libquorvel_tests.so"), so that the product's code is linked once rather than into
# every one of some seventy test programs. The programs, modules and frameworks that the build
# ships keep linking the static libraries. A library's static state exists once in a test
# process, as in a program that links the static library.
#
# Each library has a stand-in for tests, "<library>_for_tests", an interface library with the
# library's usage requirements (so a test compiles exactly as before) that links the shared
# library and the stand-ins of what the library links. Made in the library's folder, where the
# imported targets it links are known, once the folder has given it all its sources and
# dependencies (cmake_language(DEFER) in quorvel_library).
function(_quorvel_test_stand_in library)
  add_library(${library}_for_tests INTERFACE)
  foreach(property INTERFACE_LINK_LIBRARIES INTERFACE_INCLUDE_DIRECTORIES
                   INTERFACE_SYSTEM_INCLUDE_DIRECTORIES INTERFACE_COMPILE_DEFINITIONS
                   INTERFACE_COMPILE_OPTIONS INTERFACE_COMPILE_FEATURES INTERFACE_LINK_OPTIONS
                   INTERFACE_LINK_DIRECTORIES)
    get_target_property(value ${library} ${property})
    if(value)
      set_property(TARGET ${library}_for_tests PROPERTY ${property} "${value}")
    endif()
  endforeach()
  # What the library itself links, for the shared library; those of ours are dropped once all
  # libraries are known (a library may link one that a later folder defines).
  add_library(${library}_outside_libraries INTERFACE)
  get_target_property(items ${library} LINK_LIBRARIES)
  set_property(TARGET ${library}_outside_libraries PROPERTY INTERFACE_LINK_LIBRARIES "${items}")
endfunction()

# Called once every test target exists.
function(quorvel_link_tests_shared)
  get_property(libraries GLOBAL PROPERTY QUORVEL_LIBRARIES)
  set(objects "")
  set(outside "")
  foreach(library IN LISTS libraries)
    list(APPEND objects $<TARGET_OBJECTS:${library}>)
    list(APPEND outside ${library}_outside_libraries)
    get_target_property(items ${library}_outside_libraries INTERFACE_LINK_LIBRARIES)
    list(REMOVE_ITEM items ${libraries})
    set_property(TARGET ${library}_outside_libraries PROPERTY INTERFACE_LINK_LIBRARIES "${items}")
  endforeach()
  add_library(quorvel_tests_shared SHARED EXCLUDE_FROM_ALL ${objects})
  set_target_properties(quorvel_tests_shared PROPERTIES
    OUTPUT_NAME quorvel_tests LINKER_LANGUAGE CXX
    LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests/lib")
  target_link_libraries(quorvel_tests_shared PRIVATE ${outside})
  # Its calls to its own functions are bound when it is linked, not looked up by the loader in
  # some two hundred libraries at the start of each of the thousands of test processes (a tenth
  # of a start). Data stays interposable, so a variable still exists once in the process.
  target_link_options(quorvel_tests_shared PRIVATE -Wl,-Bsymbolic-functions)
  # What the static libraries wait for (the modules they load) is built before the tests too.
  add_dependencies(quorvel_tests_shared ${libraries})
  quorvel_strip_test_symbols(quorvel_tests_shared)

  set(targets "")
  foreach(library IN LISTS libraries)
    list(APPEND targets ${library}_for_tests)
    set_property(TARGET ${library}_for_tests APPEND PROPERTY INTERFACE_LINK_LIBRARIES quorvel_tests_shared)
  endforeach()
  # A debug build's benchmarks only show that each builds and starts (the runs that judge measure
  # the optimised build, which has no tests), so they link the shared library too instead of a
  # static copy of their libraries each: some 100 MB and two dozen large links fewer.
  set(stand_in_folders "^${PROJECT_SOURCE_DIR}/tests/")
  if(CMAKE_BUILD_TYPE STREQUAL "Debug")
    set(stand_in_folders "^${PROJECT_SOURCE_DIR}/(tests/|bench$)")
  endif()
  get_property(folders DIRECTORY "${PROJECT_SOURCE_DIR}" PROPERTY SUBDIRECTORIES)
  foreach(folder IN LISTS folders)
    if(folder MATCHES "${stand_in_folders}" AND NOT folder MATCHES "/tests/fuzz$")
      _quorvel_targets_below("${folder}" below)
      list(APPEND targets ${below})
    endif()
  endforeach()
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|INTERFACE_LIBRARY)$")
      _quorvel_link_test_stand_ins(${target})
    endif()
  endforeach()
endfunction()

# Replaces, in the link properties of <target>, each library of ours by its stand-in for tests.
function(_quorvel_link_test_stand_ins target)
  get_property(libraries GLOBAL PROPERTY QUORVEL_LIBRARIES)
  foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    get_target_property(items ${target} ${property})
    if(NOT items)
      continue()
    endif()
    set(mapped "")
    foreach(item IN LISTS items)
      if(item MATCHES "^\\$<LINK_ONLY:([^>]+)>$" AND CMAKE_MATCH_1 IN_LIST libraries)
        set(item "$<LINK_ONLY:${CMAKE_MATCH_1}_for_tests>")
      elseif(item IN_LIST libraries)
        set(item ${item}_for_tests)
      endif()
      list(APPEND mapped "${item}")
    endforeach()
    set_property(TARGET ${target} PROPERTY ${property} "${mapped}")
  endforeach()
endfunction()

# Every target defined in <dir> and the folders below it.
function(_quorvel_targets_below dir out)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    _quorvel_targets_below("${subdir}" below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} "${targets}" PARENT_SCOPE)
endfunction()
