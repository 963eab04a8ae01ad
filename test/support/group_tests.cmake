# Turns one test binary's list of cases into CTest tests, when CTest starts.
#
# A process of its own per case costs more than most cases: the sanitizer's
# start, the GL context and pack of a GL fixture, the leak check at exit.  So
# the cases of one suite run together, in one process per suite, or per part
# of a suite when the suite would take long enough to hold up the run.  A case
# that plays the whole game, a fuzzing shard, and a case named in
# test_costs.cmake (a long one) keep a CTest test of their own: they cost far
# more than a start, and they are the ones worth rerunning alone.
#
# Set by the binary's include file (CMakeLists.txt):
#   KT_BINARY   the binary's target name       KT_EXE     its path
#   KT_LIST     its --gtest_list_tests output  KT_OUT     the tests file to write
#   KT_RUNNER   the command in front of it     KT_WORKDIR where tests run
#   KT_COSTS    test_costs.cmake               KT_WEIGHTS case_costs.txt
#   KT_COST     the default cost of a lone case of this binary (may be empty)
#   KT_SCRIPT   this file
cmake_policy(VERSION 3.20)

# Suites whose every case runs alone: whole-game tests and fuzzing shards.
set(KT_ALONE_SUITES "^Game" "^NewGame$" "^Program$" "^CreditsProgram$"
    "^Steps/GameHarness$" "Fuzz$")
# Cases that need a process of their own: window ids count from one only in
# a fresh process.
set(KT_ALONE_CASES "ToolkitTest.IdsStartAtOneAndAreNeverReused")
# What a part of a suite may cost, in seconds of a sanitizer run, before the
# rest goes to the next part; and what a case not in case_costs.txt costs.
set(KT_PART_SECONDS 15)
set(KT_CASE_SECONDS 0.3)

if(NOT EXISTS "${KT_LIST}")
  add_test("${KT_BINARY}_NOT_BUILT" "${KT_BINARY}_NOT_BUILT")
  return()
endif()

set(kt_stale FALSE)
foreach(input "${KT_LIST}" "${KT_COSTS}" "${KT_WEIGHTS}" "${KT_SCRIPT}")
  if(NOT EXISTS "${KT_OUT}" OR "${input}" IS_NEWER_THAN "${KT_OUT}")
    set(kt_stale TRUE)
  endif()
endforeach()

# Quotes a CTest script argument so that any name stays one argument.
function(kt_quote out value)
  set(${out} "[==[${value}]==]" PARENT_SCOPE)
endfunction()

# Adds hundredths of a second to a running total (CMake's math is integer).
function(kt_centis out seconds)
  if(seconds MATCHES "^([0-9]+)\\.([0-9])([0-9])?")
    set(frac "${CMAKE_MATCH_2}${CMAKE_MATCH_3}")
    if(CMAKE_MATCH_3 STREQUAL "")
      set(frac "${frac}0")
    endif()
    math(EXPR c "${CMAKE_MATCH_1} * 100 + ${frac}")
  elseif(seconds MATCHES "^([0-9]+)$")
    math(EXPR c "${CMAKE_MATCH_1} * 100")
  else()
    set(c 0)
  endif()
  set(${out} ${c} PARENT_SCOPE)
endfunction()

function(kt_generate)
  # Cases that run alone because test_costs.cmake names them.
  set(alone)
  if(EXISTS "${KT_COSTS}")
    file(STRINGS "${KT_COSTS}" lines REGEX "^set_tests_properties")
    foreach(line IN LISTS lines)
      if(line MATCHES "^set_tests_properties\\(\"([^\"]+)\"")
        list(APPEND alone "${CMAKE_MATCH_1}")
      endif()
    endforeach()
  endif()
  # What the dearer cases cost in one process: "seconds Suite.Case" lines.
  set(weights)
  if(EXISTS "${KT_WEIGHTS}")
    file(STRINGS "${KT_WEIGHTS}" lines REGEX "^[0-9]")
    foreach(line IN LISTS lines)
      if(line MATCHES "^([0-9.]+) +([^ ]+)$")
        kt_centis(c "${CMAKE_MATCH_1}")
        string(MAKE_C_IDENTIFIER "${CMAKE_MATCH_2}" key)
        set(weight_${key} ${c})
      endif()
    endforeach()
  endif()
  kt_centis(default_centis "${KT_CASE_SECONDS}")
  kt_centis(part_centis "${KT_PART_SECONDS}")

  # The list names each suite ("Suite." at the line's start) then its cases
  # (indented); parameters follow a '#' and are no part of a name.
  file(READ "${KT_LIST}" listing)
  string(REGEX REPLACE " *#[^\n]*" "" listing "${listing}")
  foreach(c "[" "]" ";")
    string(REPLACE "${c}" "" listing "${listing}")
  endforeach()
  string(REPLACE "\n" ";" listing "${listing}")

  kt_quote(exe "${KT_EXE}")
  set(props "WORKING_DIRECTORY [==[${KT_WORKDIR}]==] ENVIRONMENT KELVARAN_TEST=1 TIMEOUT 300")
  set(runner)
  if(NOT "${KT_RUNNER}" STREQUAL "")
    kt_quote(runner "${KT_RUNNER}")
  endif()
  set(script "")
  set(suites)
  foreach(line IN LISTS listing)
    if(line MATCHES "^([^ ].*)\\.$")
      set(suite "${CMAKE_MATCH_1}")
      list(APPEND suites "${suite}")
      string(MAKE_C_IDENTIFIER "${suite}" skey)
      set(grouped_${skey})
      set(grouped_centis_${skey})
    elseif(line MATCHES "^ +([^ ]+)$")
      set(case "${CMAKE_MATCH_1}")
      set(full "${suite}.${case}")
      set(lone FALSE)
      foreach(re IN LISTS KT_ALONE_SUITES)
        if(suite MATCHES "${re}")
          set(lone TRUE)
        endif()
      endforeach()
      if(full IN_LIST alone OR full IN_LIST KT_ALONE_CASES OR suite MATCHES "^DISABLED_" OR case MATCHES "^DISABLED_")
        set(lone TRUE)
      endif()
      if(lone)
        # As one case per test always ran: the name without DISABLED_, a
        # disabled case shown as such, a skipped case shown as skipped.
        string(REGEX REPLACE "^DISABLED_" "" shown_suite "${suite}")
        string(REGEX REPLACE "^DISABLED_" "" shown_case "${case}")
        kt_quote(name "${shown_suite}.${shown_case}")
        kt_quote(filter "--gtest_filter=${full}")
        string(APPEND script "add_test(${name} ${runner} ${exe} ${filter} --gtest_also_run_disabled_tests)\n")
        if(NOT shown_suite STREQUAL suite OR NOT shown_case STREQUAL case)
          string(APPEND script "set_tests_properties(${name} PROPERTIES DISABLED TRUE)\n")
        endif()
        set(cost)
        if(NOT "${KT_COST}" STREQUAL "")
          set(cost "COST ${KT_COST}")
        endif()
        string(APPEND script "set_tests_properties(${name} PROPERTIES ${props} "
               "SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==] ${cost})\n")
      else()
        string(MAKE_C_IDENTIFIER "${full}" key)
        if(DEFINED weight_${key})
          set(w ${weight_${key}})
        else()
          set(w ${default_centis})
        endif()
        list(APPEND grouped_${skey} "${full}")
        list(APPEND grouped_centis_${skey} ${w})
      endif()
    endif()
  endforeach()

  # Each suite's grouped cases, in their order, cut into parts that each stay
  # within the budget (a case dearer than the budget makes a part alone).
  foreach(suite IN LISTS suites)
    string(MAKE_C_IDENTIFIER "${suite}" skey)
    list(LENGTH grouped_${skey} count)
    if(count EQUAL 0)
      continue()
    endif()
    set(parts 1)
    set(part_cases_1)
    set(part_centis_1 0)
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
      list(GET grouped_${skey} ${i} full)
      list(GET grouped_centis_${skey} ${i} w)
      math(EXPR sum "${part_centis_${parts}} + ${w}")
      if(sum GREATER part_centis AND part_cases_${parts})
        math(EXPR parts "${parts} + 1")
        set(part_cases_${parts})
        set(sum ${w})
      endif()
      list(APPEND part_cases_${parts} "${full}")
      set(part_centis_${parts} ${sum})
    endforeach()
    foreach(p RANGE 1 ${parts})
      if(parts EQUAL 1)
        kt_quote(name "${suite}")
      else()
        kt_quote(name "${suite}:${p}of${parts}")
      endif()
      string(REPLACE ";" ":" cases "${part_cases_${p}}")
      kt_quote(filter "--gtest_filter=${cases}")
      # A cost in whole seconds, at least one, so CTest starts the dearer
      # parts first on a fresh run.
      math(EXPR cost "(${part_centis_${p}} + 99) / 100")
      string(APPEND script "add_test(${name} ${runner} ${exe} ${filter})\n")
      string(APPEND script "set_tests_properties(${name} PROPERTIES ${props} COST ${cost})\n")
    endforeach()
  endforeach()
  file(WRITE "${KT_OUT}" "${script}")
endfunction()

if(kt_stale)
  kt_generate()
endif()
include("${KT_OUT}")
