# Builds the Debian packages into a fresh directory and checks them (cmake -P):
#   -DCPACK=<cpack> -DCONFIG=<build>/CPackConfig.cmake -DWORK=<empty dir to use>
#   -DVERSION=<x.y.z.w> -DEPOCH=<seconds since 1970, the packages' SOURCE_DATE_EPOCH>
#   -DPACKAGES=<package names, ;-separated>
#   and for each package P:
#   -DFILES_P=<expected paths, ;-separated, without ./>
#   -DDEPENDS_P=<libraries its Depends must name, each with a version>
#   -DNOT_DEPENDS_P=<libraries its Depends must not name>
#   [-DNEEDS_P=<packages its Depends must name as they are, not worked out>]
#   [-DANSIBLE_DOC=<ansible-doc> -DANSIBLE_MODULES=<modules the package's collection has>]
# - exactly the files P_VERSION_ARCH.deb, ARCH being dpkg's;
# - control of each: that Package, Version and Architecture, Source tovrel,
#   and a Depends line worked out by dpkg-shlibdeps (versioned entries for
#   what DEPENDS_P names, none for NOT_DEPENDS_P);
# - its files are exactly FILES_P, owned by root, programs executable;
# - every entry of its data and control archives has the time EPOCH, and
#   packaging again, in a later second, gives the same bytes;
# - each copyright file gives the MIT licence, and the metainfo names it;
# - each program in usr/bin is named in its package's description and
#   changelog, and a metainfo in the package says it provides that binary;
# - ansible-doc finds each of ANSIBLE_MODULES in the collection as the
#   package installs it, under usr/share/ansible/collections.
foreach(var CPACK CONFIG WORK VERSION EPOCH PACKAGES)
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
set(expected_debs)
foreach(package IN LISTS PACKAGES)
  list(APPEND expected_debs "${WORK}/${package}_${VERSION}_${arch}.deb")
endforeach()
list(SORT debs)
list(SORT expected_debs)
if(NOT debs STREQUAL expected_debs)
  message(FATAL_ERROR "expected the packages ${expected_debs}, found: ${debs}")
endif()

set(summary)
foreach(package IN LISTS PACKAGES)
  set(deb "${WORK}/${package}_${VERSION}_${arch}.deb")
  foreach(field Package Source Version Architecture Depends)
    run(value dpkg-deb --field "${deb}" ${field})
    string(STRIP "${value}" ${field})
  endforeach()
  if(NOT Package STREQUAL package OR NOT Source STREQUAL "tovrel" OR NOT Version STREQUAL VERSION
     OR NOT Architecture STREQUAL arch)
    message(FATAL_ERROR "${deb}: control says Package '${Package}', Source '${Source}', Version '${Version}', "
                        "Architecture '${Architecture}'")
  endif()
  foreach(lib IN LISTS DEPENDS_${package})
    string(REPLACE "+" "\\+" lib_re "${lib}")
    if(NOT Depends MATCHES "(^|, )${lib_re}[a-z0-9]* \\(>= [0-9][^)]*\\)")
      message(FATAL_ERROR "${package}: Depends has no versioned ${lib} entry, so it was not worked out: ${Depends}")
    endif()
  endforeach()
  foreach(need IN LISTS NEEDS_${package})
    string(REPLACE "+" "\\+" need_re "${need}")
    if(NOT Depends MATCHES "(^|, )${need_re}( |,|$)")
      message(FATAL_ERROR "${package}: Depends does not name ${need}: ${Depends}")
    endif()
  endforeach()
  foreach(lib IN LISTS NOT_DEPENDS_${package})
    string(REPLACE "+" "\\+" lib_re "${lib}")
    if(Depends MATCHES "(^|, )${lib_re}[a-z0-9]*( |,|$)")
      message(FATAL_ERROR "${package}: Depends names ${lib}, which it must not need: ${Depends}")
    endif()
  endforeach()

  run(listing dpkg-deb --contents "${deb}")
  execute_process(COMMAND dpkg-deb --ctrl-tarfile "${deb}" COMMAND tar -tvf -
    OUTPUT_VARIABLE control_listing RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot list the control archive of ${deb}")
  endif()
  string(REPLACE "\n" ";" lines "${listing}${control_listing}")
  foreach(line IN LISTS lines)
    if(NOT line STREQUAL "" AND NOT line MATCHES "^[-d][rwx-]+ [^ ]+ +[0-9]+ ${epoch_time} ")
      message(FATAL_ERROR "${package}: not stamped with SOURCE_DATE_EPOCH (${epoch_time}): ${line}")
    endif()
  endforeach()
  string(REPLACE "\n" ";" lines "${listing}")
  set(found)
  foreach(line IN LISTS lines)
    if(line STREQUAL "" OR line MATCHES "^d")
      continue()
    endif()
    if(NOT line MATCHES "^(-[rwx-]+) root/root +[0-9]+ [0-9-]+ [0-9:]+ \\./(.*)$")
      message(FATAL_ERROR "${package}: not a root-owned file: ${line}")
    endif()
    set(mode "${CMAKE_MATCH_1}")
    set(path "${CMAKE_MATCH_2}")
    list(APPEND found "${path}")
    if(path MATCHES "^usr/bin/" AND NOT mode STREQUAL "-rwxr-xr-x")
      message(FATAL_ERROR "${package}: ${path} has mode ${mode}")
    endif()
    if(NOT path MATCHES "^usr/bin/" AND NOT mode STREQUAL "-rw-r--r--")
      message(FATAL_ERROR "${package}: ${path} has mode ${mode}")
    endif()
  endforeach()
  list(SORT found)
  set(want ${FILES_${package}})
  list(SORT want)
  if(NOT found STREQUAL want)
    set(extra ${found})
    list(REMOVE_ITEM extra ${want})
    set(lacking ${want})
    list(REMOVE_ITEM lacking ${found})
    message(FATAL_ERROR "${package}: package files differ:\n  not expected: ${extra}\n  missing: ${lacking}")
  endif()
  # Every program is announced where a user or a software centre looks.
  run(description dpkg-deb --field "${deb}" Description)
  string(TOLOWER "${description}" description)
  set(root "${WORK}/root")
  file(REMOVE_RECURSE "${root}")
  run(ignored dpkg-deb --extract "${deb}" "${root}")
  file(GLOB metainfo_files "${root}/usr/share/metainfo/*.metainfo.xml")
  set(metainfo)
  if(metainfo_files)
    file(READ "${metainfo_files}" metainfo)
  endif()
  # The licence: MIT, said in every package's copyright file and in the
  # metainfo.
  file(READ "${root}/usr/share/doc/${package}/copyright" copyright)
  if(NOT copyright MATCHES "MIT licence" OR NOT copyright MATCHES "Permission is hereby granted, free of charge")
    message(FATAL_ERROR "${package}: its copyright file does not give the MIT licence")
  endif()
  if(metainfo AND NOT metainfo MATCHES "<project_license>MIT</project_license>")
    message(FATAL_ERROR "${package}: its metainfo names no <project_license>MIT</project_license>")
  endif()
  run(changelog gzip -dc "${root}/usr/share/doc/${package}/changelog.gz")
  string(TOLOWER "${changelog}" changelog)
  if(ANSIBLE_DOC AND IS_DIRECTORY "${root}/usr/share/ansible/collections")
    foreach(module IN LISTS ANSIBLE_MODULES)
      execute_process(COMMAND ${CMAKE_COMMAND} -E env "ANSIBLE_COLLECTIONS_PATH=${root}/usr/share/ansible/collections"
                              "ANSIBLE_HOME=${WORK}/ansible-home" ${ANSIBLE_DOC} ${module}
        OUTPUT_VARIABLE doc ERROR_VARIABLE doc_error RESULT_VARIABLE rc)
      if(NOT rc EQUAL 0 OR NOT doc MATCHES "EXAMPLES" OR NOT doc MATCHES "RETURN VALUES" OR doc_error MATCHES "WARNING")
        message(FATAL_ERROR "${package}: ansible-doc ${module} on the packaged collection (${rc}):\n${doc}\n${doc_error}")
      endif()
    endforeach()
  endif()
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
    if(metainfo AND NOT metainfo MATCHES "<binary>${program}</binary>")
      list(APPEND unannounced "${program} (metainfo <provides>)")
    endif()
  endforeach()
  if(unannounced)
    message(FATAL_ERROR "${package}: programs the package installs but does not name: ${unannounced}")
  endif()
  string(APPEND summary "${package}: Depends: ${Depends}\n")
endforeach()
# Packaged again in a later second, so that a time taken from the clock
# anywhere in a package (the ar members', the compressed archives') would
# differ, the packages have the same bytes.
clock_seconds(now)
while(now LESS_EQUAL packaged_by)
  execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 0.1)
  clock_seconds(now)
endwhile()
set(again "${WORK}/again")
run(ignored "${CPACK}" --config "${CONFIG}" -G DEB -B "${again}")
foreach(deb IN LISTS expected_debs)
  get_filename_component(name "${deb}" NAME)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${deb}" "${again}/${name}" RESULT_VARIABLE differs)
  if(differs)
    message(FATAL_ERROR "packaging the same build again gave other bytes for ${name}")
  endif()
endforeach()
file(REMOVE_RECURSE "${again}")
message(STATUS "${summary}")
