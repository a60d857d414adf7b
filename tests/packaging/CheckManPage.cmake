# Checks a man page against its program (cmake -P):
#   -DPROGRAM=<executable> -DNAME=<program name> -DMANPAGE=<page> -DVERSION=<x.y.z.w>
#   -DPROGRAMS=<every program the package installs, ;-separated>
#   [-DLAUNCHER=<what runs the program: Wine for a Windows build>]
# - the page is NAME(1) of "Tovrel VERSION": its .TH line names the program
#   in capitals, section 1, and the project's version as the page's source
#   (the pages are plain files, so a version typed into one is checked here);
# - its NAME line is "NAME \- summary" in plain UTF-8 (whatis and man -k show
#   it as written, so a groff escape such as \[u0420] would show as such);
# - its SEE ALSO section refers to each of the other PROGRAMS;
# - every long option the program's --help lists is documented in the page's
#   OPTIONS section, and every long option that section names is one --help
#   lists (examples elsewhere in the page may name other programs' options);
# - the program's --version prints VERSION.
foreach(var PROGRAM NAME MANPAGE VERSION PROGRAMS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "CheckManPage.cmake needs -D${var}=...")
  endif()
endforeach()

file(READ "${MANPAGE}" page)
# .TH title section date source manual: each argument bare or in quotes.
set(arg "(\"[^\"\n]*\"|[^ \t\n\"]+)")
if(NOT page MATCHES "(^|\n)\\.TH[ \t]+${arg}[ \t]+${arg}[ \t]+${arg}[ \t]+${arg}")
  message(FATAL_ERROR "${MANPAGE}: no .TH line with a title, section, date and source")
endif()
set(th_title "${CMAKE_MATCH_2}")
set(th_section "${CMAKE_MATCH_3}")
set(th_source "${CMAKE_MATCH_5}")
foreach(field th_title th_section th_source)
  string(REGEX REPLACE "^\"(.*)\"$" "\\1" ${field} "${${field}}")
endforeach()
string(TOUPPER "${NAME}" upper)
if(NOT th_title STREQUAL upper OR NOT th_section STREQUAL "1")
  message(FATAL_ERROR "${MANPAGE}: .TH names '${th_title}' section '${th_section}', not '${upper} 1'")
endif()
if(NOT th_source STREQUAL "Tovrel ${VERSION}")
  message(FATAL_ERROR "${MANPAGE}: .TH gives the source '${th_source}', not 'Tovrel ${VERSION}' (project(VERSION))")
endif()

# A section's text, from its .SH line to the next one.
function(section title out)
  string(FIND "${page}" "\n.SH ${title}\n" begin)
  if(begin LESS 0)
    message(FATAL_ERROR "${MANPAGE}: no ${title} section")
  endif()
  string(SUBSTRING "${page}" ${begin} -1 text)
  string(SUBSTRING "${text}" 1 -1 rest)
  string(FIND "${rest}" "\n.SH " end)
  if(end GREATER_EQUAL 0)
    string(SUBSTRING "${rest}" 0 ${end} text)
  endif()
  string(REPLACE "\\-" "-" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# NAME is what whatis and man -k show, from the page's text as it stands:
# "NAME \- summary" in UTF-8, no groff escapes such as \[u0420].
section("NAME" name_section)
if(NOT name_section MATCHES "\n${NAME} - [^\n]+")
  message(FATAL_ERROR "${MANPAGE}: the NAME section is not '${NAME} \\- summary'")
endif()
if(name_section MATCHES "\\\\\\[")
  message(FATAL_ERROR "${MANPAGE}: the NAME line uses a groff escape; whatis shows it as it stands: write UTF-8")
endif()

section("SEE ALSO" see_also)
set(not_referred)
foreach(other IN LISTS PROGRAMS)
  if(NOT other STREQUAL NAME AND NOT see_also MATCHES "\n\\.BR ${other} \\(1\\)")
    list(APPEND not_referred "${other}(1)")
  endif()
endforeach()
if(not_referred)
  message(FATAL_ERROR "${MANPAGE}: SEE ALSO does not refer to ${not_referred}")
endif()

execute_process(COMMAND ${LAUNCHER} "${PROGRAM}" --help
  OUTPUT_VARIABLE help ERROR_VARIABLE help_err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR help STREQUAL "")
  message(FATAL_ERROR "${NAME} --help failed (${rc}): ${help_err}")
endif()

# Long options of --help: those that start one of its option lines, e.g.
#   "  -h, --help   Displays ..." or "  --udp <ADDRESS:PORT>  Listen ..."
# (on Windows Qt adds "-?, " before "-h, --help").
set(help_options)
string(REPLACE "\n" ";" help_lines "${help}")
foreach(line IN LISTS help_lines)
  if(line MATCHES "^[ \t]+(-[A-Za-z0-9?], )*(--[A-Za-z0-9][A-Za-z0-9-]*)")
    list(APPEND help_options "${CMAKE_MATCH_2}")
  endif()
endforeach()
list(REMOVE_DUPLICATES help_options)
if(NOT help_options)
  message(FATAL_ERROR "${NAME} --help lists no long option:\n${help}")
endif()

# Long options the OPTIONS section names, in roff (\-\-) or plain.
section(OPTIONS plain)
string(REGEX MATCHALL "--[A-Za-z0-9][A-Za-z0-9-]*" page_options "${plain}")
list(REMOVE_DUPLICATES page_options)

set(missing ${help_options})
list(REMOVE_ITEM missing ${page_options})
set(unknown ${page_options})
list(REMOVE_ITEM unknown ${help_options})
if(missing OR unknown)
  message(FATAL_ERROR "${MANPAGE} and ${NAME} --help disagree:\n"
    "  listed by --help, not in the page: ${missing}\n"
    "  in the page, not listed by --help: ${unknown}")
endif()

execute_process(COMMAND ${LAUNCHER} "${PROGRAM}" --version
  OUTPUT_VARIABLE version ERROR_VARIABLE version_err RESULT_VARIABLE rc)
string(STRIP "${version}" version)
string(REGEX REPLACE "[.]" "[.]" version_re "${VERSION}")
if(NOT rc EQUAL 0 OR NOT version MATCHES "(^| |v)${version_re}$")
  message(FATAL_ERROR "${NAME} --version printed '${version}' (${rc}), not version ${VERSION}")
endif()
message(STATUS "${NAME}: ${MANPAGE} documents ${help_options}; version ${VERSION}")
