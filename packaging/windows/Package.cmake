# The Windows packages, from the deployed layout (packaging/windows/Deploy.cmake):
#   cmake --build <dir> --target windows_deploy && cpack -G "NSIS;ZIP"
# tovrel-VERSION-win64-setup.exe (NSIS: per-machine into Program Files, a
# Start-menu entry «Tovrel» with the program's icon, an uninstaller, the
# licence page) and tovrel-VERSION-win64.zip (the same files in one folder
# tovrel-VERSION, portable).
# Both are made from the deployed folder alone, not from the install rules,
# which describe the Linux layout.

# What the packages carry beside the programs, at the top of the folder:
# LICENSE.txt (Tovrel's), THIRD-PARTY-NOTICES.txt and licenses/ (the full
# texts and copyright files of Qt and the MinGW-w64 runtime, Debian's own
# files for the very sources they were built from) and a short README.txt.
set(docs_dir ${PROJECT_BINARY_DIR}/windows-docs)
set(TOVREL_QT_VERSION ${Qt6_VERSION})
function(tovrel_debian_version out package)
  execute_process(COMMAND dpkg-query -W -f=\${Version} ${package}
    OUTPUT_VARIABLE version RESULT_VARIABLE rc ERROR_QUIET)
  if(NOT rc EQUAL 0 OR version STREQUAL "")
    message(FATAL_ERROR "The Windows packages need Debian's ${package} (scripts/windows.sh installs it)")
  endif()
  set(${out} "${version}" PARENT_SCOPE)
endfunction()
tovrel_debian_version(TOVREL_GCC_VERSION gcc-mingw-w64-x86-64-posix-runtime)
tovrel_debian_version(TOVREL_MINGW_VERSION mingw-w64-x86-64-dev)
tovrel_debian_version(TOVREL_QT_TRANSLATIONS_VERSION qt6-translations-l10n)
file(REMOVE_RECURSE ${docs_dir})
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${docs_dir}/LICENSE.txt COPYONLY)
# The notices as far as CMake knows them; the files each covers are filled
# in when the programs are laid out (Deploy.cmake).
configure_file(${CMAKE_CURRENT_LIST_DIR}/THIRD-PARTY-NOTICES.txt.in ${PROJECT_BINARY_DIR}/THIRD-PARTY-NOTICES.txt.in @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/README.txt.in ${docs_dir}/README.txt @ONLY)
foreach(pair
    "/usr/share/common-licenses/LGPL-3|LGPL-3.0.txt"
    "/usr/share/common-licenses/GPL-3|GPL-3.0.txt"
    "/usr/share/doc/libqt6core6/copyright|qt6-base.copyright.txt"
    "/usr/share/doc/libqt6serialport6/copyright|qt6-serialport.copyright.txt"
    "/usr/share/doc/qt6-translations-l10n/copyright|qt6-translations.copyright.txt"
    "/usr/share/doc/gcc-mingw-w64-x86-64-posix-runtime/copyright|gcc-runtime.copyright.txt"
    "/usr/share/doc/mingw-w64-x86-64-dev/copyright|mingw-w64.copyright.txt")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 from)
  list(GET pair 1 to)
  if(NOT EXISTS ${from})
    message(FATAL_ERROR "The Windows packages need ${from} (scripts/windows.sh installs its package)")
  endif()
  configure_file(${from} ${docs_dir}/licenses/${to} COPYONLY)
endforeach()

find_program(TOVREL_OBJDUMP NAMES x86_64-w64-mingw32-objdump objdump REQUIRED)
find_program(TOVREL_STRIP NAMES x86_64-w64-mingw32-strip strip REQUIRED)
set(deploy_dir ${PROJECT_BINARY_DIR}/deploy)
set(programs "$<TARGET_FILE:tovrel>;$<TARGET_FILE:tovrelctl>;$<TARGET_FILE:tovrel-emulator>")
# The window's platform plugin and its style; Qt finds them in the
# programs' folder.
set(plugins platforms/qwindows.dll styles/qwindowsvistastyle.dll)
add_custom_target(windows_deploy
  COMMAND ${CMAKE_COMMAND} -DOUT=${deploy_dir} "-DPROGRAMS=${programs}" "-DPLUGINS=${plugins}"
          "-DTRANSLATIONS=${TOVREL_QT_CATALOGUES}"
          -DPLUGIN_DIR=${TOVREL_QT_PLUGIN_DIR} "-DDLL_DIRS=${TOVREL_DLL_DIRS}" -DOBJDUMP=${TOVREL_OBJDUMP}
          -DSTRIP=${TOVREL_STRIP} -DDOCS=${docs_dir}
          -DNOTICES=${PROJECT_BINARY_DIR}/THIRD-PARTY-NOTICES.txt.in
          -P ${CMAKE_CURRENT_LIST_DIR}/Deploy.cmake
  DEPENDS tovrel tovrelctl tovrel-emulator
  COMMENT "Laying out the Windows programs and the DLLs they import"
  VERBATIM)

# The MSI, from the same deployed folder, with wixl (packaging/windows/Msi.cmake):
#   cmake --build <dir> --target windows_msi    after windows_deploy
# writes TOVREL_WINDOWS_DIST/tovrel-VERSION-win64.msi.
set(TOVREL_WINDOWS_DIST "${PROJECT_BINARY_DIR}/dist" CACHE PATH "Where scripts/windows.sh puts the Windows packages")
find_program(TOVREL_WIXL wixl)
if(TOVREL_WIXL)
  add_custom_target(windows_msi
    COMMAND ${CMAKE_COMMAND} -DDEPLOY=${deploy_dir} -DVERSION=${PROJECT_VERSION}
            -DOUT=${TOVREL_WINDOWS_DIST}/tovrel-${PROJECT_VERSION}-win64.msi
            -DICON=${PROJECT_SOURCE_DIR}/src/forms/tovrel.ico -DWIXL=${TOVREL_WIXL} -DURL=${TOVREL_WEB_URL}
            -DWXS=${PROJECT_BINARY_DIR}/tovrel.wxs -P ${CMAKE_CURRENT_LIST_DIR}/Msi.cmake
    COMMENT "Making the MSI of the deployed programs"
    VERBATIM)
endif()

set(CPACK_GENERATOR "NSIS;ZIP")
set(CPACK_PACKAGE_NAME tovrel)
set(CPACK_PACKAGE_VENDOR "Tovrel developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Configuration utility of the Ривек-NTP time signal converter")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Tovrel")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "Tovrel")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
# Only the deployed folder, at the top of the package.
set(CPACK_INSTALL_CMAKE_PROJECTS "")
set(CPACK_INSTALLED_DIRECTORIES "${deploy_dir};.")
set(CPACK_STRIP_FILES OFF)
# Each generator names its file (the installer with -setup).
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/CPackWindowsOptions.cmake)
file(WRITE ${CPACK_PROJECT_CONFIG_FILE} "
if(CPACK_GENERATOR STREQUAL \"NSIS\")
  set(CPACK_PACKAGE_FILE_NAME \"tovrel-${PROJECT_VERSION}-win64-setup\")
else()
  # The zip unpacks into one folder, tovrel-VERSION.
  set(CPACK_PACKAGE_FILE_NAME \"tovrel-${PROJECT_VERSION}-win64\")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_INSTALLED_DIRECTORIES \"${deploy_dir};tovrel-${PROJECT_VERSION}\")
endif()
")

# NSIS: a 64-bit installer (its stub too), per machine, into Program Files,
# from our own script, nsis/NSIS.template.in (CPack finds it on
# CMAKE_MODULE_PATH): the version check, the uninstall entry an
# administrator's tools read, the firewall rules, the PATH option, every
# text in English and Russian.
list(APPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR}/nsis)
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_PACKAGE_NAME "Tovrel")
set(CPACK_NSIS_DISPLAY_NAME "Tovrel")
set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/src/forms/tovrel.ico)
set(CPACK_NSIS_MUI_UNIICON ${PROJECT_SOURCE_DIR}/src/forms/tovrel.ico)
set(CPACK_NSIS_URL_INFO_ABOUT "${TOVREL_WEB_URL}")
# The same company and copyright as the programs' version information.
set(CPACK_TOVREL_COMPANY "Разработчики Tovrel")
set(CPACK_TOVREL_COPYRIGHT "© Разработчики Tovrel")
# The converter answers on this UDP port (the firewall rules).
set(CPACK_TOVREL_UDP_PORT 6869)
# With a signing certificate given (scripts/windows.sh configures every
# time, with its environment), the uninstaller inside the setup is signed
# too, as makensis writes it.
if(NOT "$ENV{TOVREL_SIGN_PFX}" STREQUAL "")
  # (No double quotes: CPack's configuration file would not keep them.)
  set(CPACK_TOVREL_UNINSTALLER_SIGNING "!uninstfinalize `bash '${CMAKE_CURRENT_LIST_DIR}/sign.sh' '%1'`")
else()
  set(CPACK_TOVREL_UNINSTALLER_SIGNING "")
endif()
include(CPack)
