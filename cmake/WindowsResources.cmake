# Windows resources of the three programs, from templates in
# packaging/windows/:
#   tovrel_windows_manifest(TARGET)  the application manifest
#       (program.manifest.in: Windows 10 and 11, per-monitor DPI awareness,
#       UTF-8 active code page, asInvoker), embedded through manifest.rc.in
#   tovrel_windows_version(TARGET DESCRIPTION [ICON file.ico])  the version
#       information (version.rc.in: file and product version, original file
#       name, description, the company and copyright of tovrel.exe) and,
#       when given, the program icon
# tovrel.exe has its own version resource (src/forms/tovrel.rc.in).

set(TOVREL_WINDOWS_TEMPLATES ${CMAKE_CURRENT_LIST_DIR}/../packaging/windows)
string(REPLACE "." "," TOVREL_VERSION_COMMAS "${PROJECT_VERSION}")

function(tovrel_windows_manifest target)
  set(TOVREL_MANIFEST_PROGRAM ${target})
  set(TOVREL_MANIFEST_VERSION ${PROJECT_VERSION})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}-resources)
  set(TOVREL_MANIFEST_FILE ${dir}/${target}.manifest)
  configure_file(${TOVREL_WINDOWS_TEMPLATES}/program.manifest.in ${TOVREL_MANIFEST_FILE} @ONLY)
  configure_file(${TOVREL_WINDOWS_TEMPLATES}/manifest.rc.in ${dir}/manifest.rc @ONLY)
  target_sources(${target} PRIVATE ${dir}/manifest.rc)
  # The resource compiler does not see the manifest as an input of its own.
  set_property(SOURCE ${dir}/manifest.rc TARGET_DIRECTORY ${target} APPEND PROPERTY OBJECT_DEPENDS ${TOVREL_MANIFEST_FILE})
endfunction()

function(tovrel_windows_version target description)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "ICON" "")
  set(TOVREL_RC_PROGRAM ${target})
  set(TOVREL_RC_DESCRIPTION "${description}")
  set(TOVREL_RC_ICON "")
  if(arg_ICON)
    set(TOVREL_RC_ICON "IDI_ICON1 ICON \"${arg_ICON}\"")
  endif()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}-resources)
  configure_file(${TOVREL_WINDOWS_TEMPLATES}/version.rc.in ${dir}/version.rc @ONLY)
  target_sources(${target} PRIVATE ${dir}/version.rc)
  if(arg_ICON)
    set_property(SOURCE ${dir}/version.rc TARGET_DIRECTORY ${target} APPEND PROPERTY OBJECT_DEPENDS ${arg_ICON})
  endif()
endfunction()
