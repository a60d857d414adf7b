# Windows cross-build: the directories a program of this build loads its
# DLLs from (Qt's, and the MinGW runtime the compiler links against), and
# the Wine launcher that CTest runs every test program through.
#
# Included from the top level before any target exists, so that the
# launcher becomes every executable's CROSSCOMPILING_EMULATOR.

# Where the compiler finds a runtime DLL, asked of the compiler itself.
function(tovrel_runtime_dll_dir out dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} does not know where ${dll} is")
  endif()
  get_filename_component(dir "${path}" DIRECTORY)
  get_filename_component(dir "${dir}" REALPATH)
  set(${out} "${dir}" PARENT_SCOPE)
endfunction()

set(TOVREL_RUNTIME_DLL_DIRS)
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  tovrel_runtime_dll_dir(dir ${dll})
  list(APPEND TOVREL_RUNTIME_DLL_DIRS "${dir}")
endforeach()
get_filename_component(TOVREL_QT_PREFIX "${QT6_INSTALL_PREFIX}" REALPATH)
set(TOVREL_QT_BIN_DIR "${TOVREL_QT_PREFIX}/${QT6_INSTALL_BINS}")
set(TOVREL_QT_PLUGIN_DIR "${TOVREL_QT_PREFIX}/${QT6_INSTALL_PLUGINS}")
set(TOVREL_DLL_DIRS "${TOVREL_QT_BIN_DIR}" ${TOVREL_RUNTIME_DLL_DIRS})
list(REMOVE_DUPLICATES TOVREL_DLL_DIRS)

# A Unix path as Wine's drive Z: shows it.
function(tovrel_wine_path out path)
  string(REPLACE "/" "\\" win "${path}")
  set(${out} "Z:${win}" PARENT_SCOPE)
endfunction()

if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(TOVREL_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_DEFAULT_PATH)
  find_program(TOVREL_WINE NAMES wine64 wine)
  if(TOVREL_WINE)
    # WINEPATH: Windows paths separated by ';' (a string here, not a list).
    set(TOVREL_WINE_PATH "")
    foreach(dir IN LISTS TOVREL_DLL_DIRS)
      tovrel_wine_path(w "${dir}")
      if(TOVREL_WINE_PATH STREQUAL "")
        set(TOVREL_WINE_PATH "${w}")
      else()
        string(APPEND TOVREL_WINE_PATH ";${w}")
      endif()
    endforeach()
    tovrel_wine_path(TOVREL_WINE_PLUGIN_PATH "${TOVREL_QT_PLUGIN_DIR}")
    set(TOVREL_WINE_DEFAULT_PREFIX "${PROJECT_BINARY_DIR}/wine-prefix")
    configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.sh.in ${PROJECT_BINARY_DIR}/wine-run @ONLY
      FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${PROJECT_BINARY_DIR}/wine-run")
  else()
    message(STATUS "Wine not found: the Windows tests are built, not run")
  endif()
endif()
