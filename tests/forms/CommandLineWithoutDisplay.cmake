# Runs tovrel's command-line answers where there is no display (cmake -P):
#   -DPROGRAM=<tovrel> -DVERSION=<x.y.z.w>
#   [-DLAUNCHER=<what runs the program: Wine for a Windows build>]
# The test's environment has neither QT_QPA_PLATFORM nor DISPLAY nor
# WAYLAND_DISPLAY. Every case must end with its exit code and its first
# line, and print the same, on both streams, as the same command line with
# "-platform offscreen" in front, which goes through the GUI application.
foreach(var PROGRAM VERSION)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "CommandLineWithoutDisplay.cmake needs -D${var}=...")
  endif()
endforeach()
foreach(var QT_QPA_PLATFORM DISPLAY WAYLAND_DISPLAY)
  if(DEFINED ENV{${var}})
    message(FATAL_ERROR "${var} is set in the test's environment")
  endif()
endforeach()

string(REGEX REPLACE "[.]" "[.]" version_re "${VERSION}")
# Each case: arguments (separated by ","), exit code, stream of the first
# line, a pattern of the first line.
# The program's name as the usage line shows it (tovrel.exe on Windows);
# Qt's parts of the texts are Russian, from its translation.
set(usage_re "^Использование: .*tovrel([.]exe)? \\[параметры\\] \\[ПРОФИЛЬ[.]json\\]$")
set(cases
  "--version|0|out|^Tovrel ${version_re}$"
  "-v|0|out|^Tovrel ${version_re}$"
  "--help|0|out|${usage_re}"
  "-h|0|out|${usage_re}"
  "--converter,127.0.0.1:80,--help|0|out|${usage_re}"
  "--no-such-option|1|err|^Tovrel: Неизвестный параметр «no-such-option»[.]$"
  "--converter|1|err|^Tovrel: Отсутствует значение после «--converter»[.]$"
  "--converter,nonsense|1|err|^Tovrel: Адрес преобразователя «nonsense» задан не в виде АДРЕС:ПОРТ"
  "one.json,two.json|1|err|^Tovrel: Лишний аргумент «two.json»: профиль можно указать только один[.]$")
# --help-all lists Qt's own options, which only Qt prints: on Windows it
# shows them in a message box when it sees no console (a GUI program has
# none), so there the case is not asked.
if(NOT LAUNCHER)
  list(APPEND cases "--help-all|0|out|${usage_re}")
endif()

# A warning about the runtime directory is Qt's, not the program's.
function(program_lines text out)
  string(REGEX REPLACE "QStandardPaths: [^\n]*\n" "" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(failures "")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 args)
  list(GET fields 1 want_rc)
  list(GET fields 2 stream)
  list(GET fields 3 want_first)
  string(REPLACE "," ";" args "${args}")

  execute_process(COMMAND ${LAUNCHER} "${PROGRAM}" ${args}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 30)
  program_lines("${out}" out)
  program_lines("${err}" err)
  set(first "${${stream}}")
  string(REGEX REPLACE "\n.*" "" first "${first}")
  if(NOT rc STREQUAL want_rc)
    string(APPEND failures "  ${args}: exit ${rc}, not ${want_rc}; stderr: ${err}\n")
    continue()
  endif()
  if(NOT first MATCHES "${want_first}")
    string(APPEND failures "  ${args}: first line of std${stream} '${first}' does not match '${want_first}'\n")
    continue()
  endif()

  execute_process(COMMAND ${LAUNCHER} "${PROGRAM}" -platform offscreen ${args}
    OUTPUT_VARIABLE gui_out ERROR_VARIABLE gui_err RESULT_VARIABLE gui_rc TIMEOUT 30)
  program_lines("${gui_out}" gui_out)
  program_lines("${gui_err}" gui_err)
  if(NOT gui_rc STREQUAL rc OR NOT gui_out STREQUAL out OR NOT gui_err STREQUAL err)
    string(APPEND failures "  ${args}: differs from the GUI application's answer (exit ${gui_rc}):\n"
                           "--- without display:\n${out}${err}--- -platform offscreen:\n${gui_out}${gui_err}\n")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "tovrel without a display:\n${failures}")
endif()
list(LENGTH cases n)
message(STATUS "tovrel answered ${n} command lines without a display")
