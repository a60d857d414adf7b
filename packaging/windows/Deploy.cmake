# Lays out the Windows programs as they ship (cmake -P):
#   -DOUT=<dir> -DPROGRAMS=<.exe;...> -DPLUGINS=<plugin .dll;...>
#   -DPLUGIN_DIR=<Qt's plugins> -DDLL_DIRS=<dir;...> -DOBJDUMP=<x86_64-w64-mingw32-objdump>
#   -DSTRIP=<x86_64-w64-mingw32-strip> [-DTRANSLATIONS=<Qt's .qm catalogues;...>]
# OUT gets the programs, the plugins in their folders (platforms/,
# styles/), Qt's Russian catalogues in translations/ (the window loads
# them from beside it) and every DLL the programs and plugins import, directly or
# through another DLL, that one of DLL_DIRS holds (Qt's and the MinGW
# runtime's). The imports are read from the files themselves (objdump -p),
# so the list cannot go stale; a DLL found in none of DLL_DIRS is one that
# comes with Windows (KERNEL32.dll, ...) and is listed, not shipped.
cmake_minimum_required(VERSION 3.25)
foreach(var OUT PROGRAMS PLUGINS PLUGIN_DIR DLL_DIRS OBJDUMP STRIP)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "Deploy.cmake needs -D${var}=...")
  endif()
endforeach()

file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")
file(COPY ${PROGRAMS} DESTINATION "${OUT}")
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
