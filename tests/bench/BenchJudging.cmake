# The benchmark kit's judgement, through a program of made-up subjects (no timing of the
# product): each case's exit status and the lines it prints, then scripts/bench over a build
# folder of two such programs, one of which misses its goal.
#   PROGRAM  the judging program (tests/bench/JudgingBenchMain.cpp)
#   SCRIPT   scripts/bench
#   WORK     an empty scratch folder
cmake_policy(SET CMP0057 NEW)

# run(<case> <expected status: 0 or nonzero> <expected text>... [FLAGS <flags>...])
function(expect_case which status)
  cmake_parse_arguments(ARG "" "" "FLAGS" ${ARGN})
  execute_process(COMMAND "${PROGRAM}" ${which} --benchmark_repetitions=3 ${ARG_FLAGS}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(status STREQUAL "0" AND NOT result EQUAL 0)
    message(SEND_ERROR "case ${which}: exited ${result}, expected 0:\n${output}${errors}")
  elseif(status STREQUAL "nonzero" AND (result EQUAL 0 OR NOT result MATCHES "^[0-9]+$"))
    message(SEND_ERROR "case ${which}: exited '${result}', expected a failure status:\n${output}${errors}")
  endif()
  foreach(text IN LISTS ARG_UNPARSED_ARGUMENTS)
    string(FIND "${output}" "${text}" at)
    if(at EQUAL -1)
      message(SEND_ERROR "case ${which}: no '${text}' in:\n${output}${errors}")
    endif()
  endforeach()
endfunction()

expect_case(met 0
  "ratio: 1.20 (1.20-1.20 over 3 repetitions)  subject over baseline (BM_Subject / BM_Baseline)  goal fake ratio <= 1.50: met"
  "figure: 250.00 (250.00-250.00 over 3 repetitions)  subject memory (BM_Subject)  goal fake memory <= 300.00 MB: met"
  "goal fake rate >= 30.00 fps: met"
  "information: 1.20 (1.20-1.20 over 3 repetitions)  subject without a goal (BM_Subject / BM_Baseline)\n"
  "judgement: 3 goals met, 0 problems")
expect_case(slower nonzero "goal fake ratio <= 1.50: missed"
  "missed: subject over baseline: 2.00, goal fake ratio <= 1.50")
expect_case(failed nonzero "failed: BM_Subject: the child never answered" "missing: subject over baseline")
expect_case(missing nonzero "missing: subject over baseline (no figures of BM_Subject over BM_Baseline)")
expect_case(memory nonzero "missed: subject memory: 349.00, goal fake memory <= 300.00 MB")
expect_case(rate nonzero "missed: subject rate: 24.00, goal fake rate >= 30.00 fps")
# A program's own repetition count, unless the command line gives one.
execute_process(COMMAND "${PROGRAM}" growth RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
string(FIND "${output}" "ratio: 1.20 (1.20-1.20 over 9 repetitions)" at)
if(NOT result EQUAL 0 OR at EQUAL -1)
  message(SEND_ERROR "case growth: exited ${result}, expected 0 and nine repetitions:\n${output}${errors}")
endif()
expect_case(growth 0 "over 3 repetitions")
# A ratio whose benchmarks the filter leaves out is not judged; listing judges nothing.
expect_case(slower 0 "judgement: 0 goals met, 0 problems" FLAGS --benchmark_filter=NoSuchBenchmark)
expect_case(missing 0 "BM_Baseline" FLAGS --benchmark_list_tests)

# scripts/bench over a build folder of one program that meets its goals and one that misses.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/bench")
foreach(pair "meets;met" "misses;slower")
  list(GET pair 0 name)
  list(GET pair 1 which)
  file(WRITE "${WORK}/bench/quorvel-bench-${name}" "#!/bin/sh\nexec '${PROGRAM}' ${which} \"$@\"\n")
  file(CHMOD "${WORK}/bench/quorvel-bench-${name}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
endforeach()
execute_process(COMMAND "${SCRIPT}" "${WORK}" --benchmark_repetitions=1
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
string(FIND "${output}" "Benchmark programs that failed or missed a goal (1):\n  quorvel-bench-misses\n    missed: subject over baseline: 2.00" listed)
if(result EQUAL 0 OR listed EQUAL -1)
  message(SEND_ERROR "scripts/bench exited ${result} and did not list the missed goal:\n${output}${errors}")
endif()
string(FIND "${output}" "Pinned to processors" pinned)
if(pinned EQUAL -1)
  message(SEND_ERROR "scripts/bench did not name the processors it ran on:\n${output}${errors}")
endif()
file(REMOVE "${WORK}/bench/quorvel-bench-misses")
execute_process(COMMAND "${SCRIPT}" "${WORK}" --benchmark_repetitions=1
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(SEND_ERROR "scripts/bench failed over programs that meet their goals:\n${output}${errors}")
endif()
file(REMOVE_RECURSE "${WORK}")
