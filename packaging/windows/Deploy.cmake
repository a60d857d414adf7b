# Lays out the Windows programs as they ship (cmake -P):
#   -DOUT=<dir> -DPROGRAMS=<.exe;...> -DPLUGINS=<plugin .dll;...>
#   -DPLUGIN_DIR=<Qt's plugins> -DDLL_DIRS=<dir;...> -DOBJDUMP=<x86_64-w64-mingw32-objdump>
#   -DSTRIP=<x86_64-w64-mingw32-strip> -DDOCS=<dir> -DNOTICES=<THIRD-PARTY-NOTICES.txt template>
#   [-DTRANSLATIONS=<Qt's .qm catalogues;...>]
# OUT gets the programs, the plugins in their folders (platforms/,
# styles/), Qt's Russian catalogues in translations/ (the window loads
# them from beside it) and every DLL the programs and plugins import, directly or
# through another DLL, that one of DLL_DIRS holds (Qt's and the MinGW
# runtime's). The imports are read from the files themselves (objdump -p),
# so the list cannot go stale; a DLL found in none of DLL_DIRS is one that
# comes with Windows (KERNEL32.dll, ...) and is listed, not shipped. The
# contents of DOCS (the licences, README.txt) go beside them, and
# THIRD-PARTY-NOTICES.txt, made from NOTICES with the files each notice
# covers, as shipped: a file of no one's notice stops the deployment.
cmake_minimum_required(VERSION 3.25)
foreach(var OUT PROGRAMS PLUGINS PLUGIN_DIR DLL_DIRS OBJDUMP STRIP DOCS NOTICES)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "Deploy.cmake needs -D${var}=...")
  endif()
endforeach()

file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")
file(COPY ${PROGRAMS} DESTINATION "${OUT}")
file(COPY "${DOCS}/" DESTINATION "${OUT}")
if(TRANSLATIONS)
  file(COPY ${TRANSLATIONS} DESTINATION "${OUT}/translations")
endif()
set(plugin_files)
foreach(plugin IN LISTS PLUGINS)
  get_filename_component(kind "${plugin}" DIRECTORY)
  file(COPY "${PLUGIN_DIR}/${plugin}" DESTINATION "${OUT}/${kind}")
  list(APPEND plugin_files "${PLUGIN_DIR}/${plugin}")
endforeach()

# Every DLL of DLL_DIRS by its name in lower case: Windows matches DLL
# names without regard to case, this file system does not.
set(known)
foreach(dir IN LISTS DLL_DIRS)
  file(GLOB dlls "${dir}/*.dll" "${dir}/*.DLL")
  foreach(dll IN LISTS dlls)
    get_filename_component(name "${dll}" NAME)
    string(TOLOWER "${name}" key)
    if(NOT DEFINED "path_${key}")
      set("path_${key}" "${dll}")
    endif()
  endforeach()
endforeach()

# The imports of the programs and plugins, and of what they import, read
# with objdump -p ("DLL Name: Qt6Core.dll").
set(queue ${PROGRAMS} ${plugin_files})
set(shipped)
set(from_windows)
while(queue)
  list(POP_FRONT queue file)
  execute_process(COMMAND "${OBJDUMP}" -p "${file}" OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -p ${file} failed")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${dump}")
  foreach(line IN LISTS imports)
    string(REGEX REPLACE "^DLL Name: " "" name "${line}")
    string(STRIP "${name}" name)
    string(TOLOWER "${name}" key)
    if(DEFINED "path_${key}")
      if(NOT "${path_${key}}" IN_LIST shipped)
        list(APPEND shipped "${path_${key}}")
        list(APPEND queue "${path_${key}}")
      endif()
    elseif(NOT key IN_LIST from_windows AND NOT key MATCHES "^(api|ext)-ms-")
      list(APPEND from_windows "${key}")
    endif()
  endforeach()
endwhile()

foreach(dll IN LISTS shipped)
  file(COPY "${dll}" DESTINATION "${OUT}")
endforeach()
# A Qt or MinGW DLL that none of DLL_DIRS holds would leave the programs
# unable to start: never taken for one of Windows' own.
foreach(dll IN LISTS from_windows)
  if(dll MATCHES "^(qt6|libstdc|libgcc|libwinpthread)")
    message(FATAL_ERROR "${dll} is imported but found in none of: ${DLL_DIRS}")
  endif()
endforeach()
# What ships carries no symbols (Debian's MinGW runtime DLLs come with theirs).
file(GLOB_RECURSE deployed "${OUT}/*.exe" "${OUT}/*.dll")
foreach(file IN LISTS deployed)
  execute_process(COMMAND "${STRIP}" --strip-unneeded "${file}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${STRIP} ${file} failed")
  endif()
endforeach()

list(SORT from_windows)
list(JOIN from_windows " " listed)
message(STATUS "From Windows itself: ${listed}")

# Each shipped file by whose it is: ours (the programs, the documents),
# Qt's, GCC's runtime, MinGW-w64's; the notices name every file of others.
set(ours)
foreach(program IN LISTS PROGRAMS)
  get_filename_component(name "${program}" NAME)
  list(APPEND ours "${name}")
endforeach()
file(GLOB_RECURSE docs RELATIVE "${DOCS}" "${DOCS}/*")
list(APPEND ours ${docs} THIRD-PARTY-NOTICES.txt)
file(GLOB_RECURSE all RELATIVE "${OUT}" "${OUT}/*")
list(SORT all)
set(TOVREL_NOTICE_QT_FILES)
set(TOVREL_NOTICE_QT_TRANSLATION_FILES)
set(TOVREL_NOTICE_GCC_FILES)
set(TOVREL_NOTICE_MINGW_FILES)
foreach(file IN LISTS all)
  if(file IN_LIST ours)
  elseif(file MATCHES "^(Qt6[A-Za-z]+\\.dll|(platforms|styles|imageformats|iconengines|tls|networkinformation)/[^/]+\\.dll)$")
    list(APPEND TOVREL_NOTICE_QT_FILES "${file}")
  elseif(file MATCHES "^translations/qt[a-z]*_[A-Za-z_]+\\.qm$")
    list(APPEND TOVREL_NOTICE_QT_TRANSLATION_FILES "${file}")
  elseif(file MATCHES "^(libstdc\\+\\+-6|libgcc_s_seh-1)\\.dll$")
    list(APPEND TOVREL_NOTICE_GCC_FILES "${file}")
  elseif(file STREQUAL "libwinpthread-1.dll")
    list(APPEND TOVREL_NOTICE_MINGW_FILES "${file}")
  else()
    message(FATAL_ERROR "${file} is shipped but no notice in ${NOTICES} covers it")
  endif()
endforeach()
# Each list as lines of at most 76 characters, indented under "Files: ".
foreach(var TOVREL_NOTICE_QT_FILES TOVREL_NOTICE_QT_TRANSLATION_FILES TOVREL_NOTICE_GCC_FILES TOVREL_NOTICE_MINGW_FILES)
  set(text "")
  set(line "")
  foreach(file IN LISTS ${var})
    if(line STREQUAL "")
      set(line "${file}")
    else()
      string(LENGTH "${line}, ${file}," length)
      if(length GREATER 69)
        string(APPEND text "${line},\n       ")
        set(line "${file}")
      else()
        string(APPEND line ", ${file}")
      endif()
    endif()
  endforeach()
  set(${var} "${text}${line}")
endforeach()
configure_file("${NOTICES}" "${OUT}/THIRD-PARTY-NOTICES.txt")
