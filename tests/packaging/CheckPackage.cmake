# Builds the Debian package into a fresh directory and checks it (cmake -P):
#   -DCPACK=<cpack> -DCONFIG=<build>/CPackConfig.cmake -DWORK=<empty dir to use>
#   -DVERSION=<x.y.z.w> -DFILES=<expected paths, ;-separated, without ./>
#   -DEPOCH=<seconds since 1970, the packages' SOURCE_DATE_EPOCH>
# - exactly one file, tovrel_VERSION_ARCH.deb, ARCH being dpkg's;
# - control: Package tovrel, that Version and Architecture, and a Depends
#   line worked out by dpkg-shlibdeps (versioned entries for the C and C++
#   runtimes and each Qt library the programs link);
# - its files are exactly FILES, owned by root, programs executable;
# - every entry of its data and control archives has the time EPOCH, and
#   packaging again, in a later second, gives the same bytes;
# - each program in usr/bin is named in the package's description and its
#   changelog, and the metainfo says it provides that binary.
foreach(var CPACK CONFIG WORK VERSION FILES EPOCH)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "CheckPackage.cmake needs -D${var}=...")
  endif()
endforeach()

function(run out)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE o ERROR_VARIABLE e RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " cmd "${ARGN}")
    message(FATAL_ERROR "${cmd} failed (${rc}):\n${o}\n${e}")
  endif()
  set(${out} "${o}" PARENT_SCOPE)
endfunction()

# The time now by the clock, in seconds since 1970 (string(TIMESTAMP) gives
# SOURCE_DATE_EPOCH instead when that is set).
function(clock_seconds out)
  set(saved "$ENV{SOURCE_DATE_EPOCH}")
  unset(ENV{SOURCE_DATE_EPOCH})
  string(TIMESTAMP now "%s" UTC)
  set(ENV{SOURCE_DATE_EPOCH} "${saved}")
  set(${out} "${now}" PARENT_SCOPE)
endfunction()

set(ENV{SOURCE_DATE_EPOCH} "${EPOCH}")
set(ENV{TZ} UTC)  # dpkg-deb and tar list times in local time
string(TIMESTAMP epoch_time "%Y-%m-%d %H:%M" UTC)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
run(ignored "${CPACK}" --config "${CONFIG}" -G DEB -B "${WORK}")
clock_seconds(packaged_by)

run(arch dpkg --print-architecture)
string(STRIP "${arch}" arch)
file(GLOB debs "${WORK}/*.deb")
set(expected_deb "${WORK}/tovrel_${VERSION}_${arch}.deb")
if(NOT debs STREQUAL expected_deb)
  message(FATAL_ERROR "expected one package ${expected_deb}, found: ${debs}")
endif()

foreach(field Package Version Architecture Depends)
  run(value dpkg-deb --field "${expected_deb}" ${field})
  string(STRIP "${value}" ${field})
endforeach()
if(NOT Package STREQUAL "tovrel" OR NOT Version STREQUAL VERSION OR NOT Architecture STREQUAL arch)
  message(FATAL_ERROR "control says Package '${Package}', Version '${Version}', Architecture '${Architecture}'")
endif()
foreach(lib libc6 libstdc\\+\\+6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 libqt6serialport6)
  if(NOT Depends MATCHES "(^|, )${lib}[a-z0-9]* \\(>= [0-9][^)]*\\)")
    message(FATAL_ERROR "Depends has no versioned ${lib} entry, so it was not worked out: ${Depends}")
  endif()
endforeach()

run(listing dpkg-deb --contents "${expected_deb}")
execute_process(COMMAND dpkg-deb --ctrl-tarfile "${expected_deb}" COMMAND tar -tvf -
  OUTPUT_VARIABLE control_listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot list the control archive of ${expected_deb}")
endif()
string(REPLACE "\n" ";" lines "${listing}${control_listing}")
foreach(line IN LISTS lines)
  if(NOT line STREQUAL "" AND NOT line MATCHES "^[-d][rwx-]+ [^ ]+ +[0-9]+ ${epoch_time} ")
    message(FATAL_ERROR "not stamped with SOURCE_DATE_EPOCH (${epoch_time}): ${line}")
  endif()
endforeach()
string(REPLACE "\n" ";" lines "${listing}")
set(found)
foreach(line IN LISTS lines)
  if(line STREQUAL "" OR line MATCHES "^d")
    continue()
  endif()
  if(NOT line MATCHES "^(-[rwx-]+) root/root +[0-9]+ [0-9-]+ [0-9:]+ \\./(.*)$")
    message(FATAL_ERROR "not a root-owned file: ${line}")
  endif()
  set(mode "${CMAKE_MATCH_1}")
  set(path "${CMAKE_MATCH_2}")
  list(APPEND found "${path}")
  if(path MATCHES "^usr/bin/" AND NOT mode STREQUAL "-rwxr-xr-x")
    message(FATAL_ERROR "${path} has mode ${mode}")
  endif()
  if(NOT path MATCHES "^usr/bin/" AND NOT mode STREQUAL "-rw-r--r--")
    message(FATAL_ERROR "${path} has mode ${mode}")
  endif()
endforeach()
list(SORT found)
set(want ${FILES})
list(SORT want)
if(NOT found STREQUAL want)
  set(extra ${found})
  list(REMOVE_ITEM extra ${want})
  set(lacking ${want})
  list(REMOVE_ITEM lacking ${found})
  message(FATAL_ERROR "package files differ:\n  not expected: ${extra}\n  missing: ${lacking}")
endif()
# Every program is announced where a user or a software centre looks.
run(description dpkg-deb --field "${expected_deb}" Description)
string(TOLOWER "${description}" description)
set(root "${WORK}/root")
run(ignored dpkg-deb --extract "${expected_deb}" "${root}")
file(GLOB metainfo_files "${root}/usr/share/metainfo/*.metainfo.xml")
file(READ "${metainfo_files}" metainfo)
run(changelog gzip -dc "${root}/usr/share/doc/tovrel/changelog.gz")
string(TOLOWER "${changelog}" changelog)
file(REMOVE_RECURSE "${root}")
set(unannounced)
foreach(path IN LISTS found)
  if(NOT path MATCHES "^usr/bin/(.*)$")
    continue()
  endif()
  set(program "${CMAKE_MATCH_1}")
  # The name as a word of its own, in any case (Tovrel is tovrel), but not
  # within another name (tovrel in tovrel-emulator).
  set(word "(^|[^A-Za-z0-9-])${program}([^A-Za-z0-9-]|$)")
  if(NOT description MATCHES "${word}")
    list(APPEND unannounced "${program} (description)")
  endif()
  if(NOT changelog MATCHES "${word}")
    list(APPEND unannounced "${program} (changelog)")
  endif()
  if(NOT metainfo MATCHES "<binary>${program}</binary>")
    list(APPEND unannounced "${program} (metainfo <provides>)")
  endif()
endforeach()
if(unannounced)
  message(FATAL_ERROR "programs the package installs but does not name: ${unannounced}")
endif()
# Packaged again in a later second, so that a time taken from the clock
# anywhere in the package (the ar members', the compressed archives') would
# differ, the package has the same bytes.
clock_seconds(now)
while(now LESS_EQUAL packaged_by)
  execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 0.1)
  clock_seconds(now)
endwhile()
set(again "${WORK}/again")
run(ignored "${CPACK}" --config "${CONFIG}" -G DEB -B "${again}")
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${expected_deb}" "${again}/tovrel_${VERSION}_${arch}.deb"
  RESULT_VARIABLE differs)
file(REMOVE_RECURSE "${again}")
if(differs)
  message(FATAL_ERROR "packaging the same build again gave other bytes")
endif()
message(STATUS "${expected_deb}: Depends: ${Depends}")
