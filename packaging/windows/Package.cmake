# The Windows packages, from the deployed layout (packaging/windows/Deploy.cmake):
#   cmake --build <dir> --target windows_deploy && cpack -G "NSIS;ZIP"
# tovrel-VERSION-win64-setup.exe (NSIS: per-machine into Program Files, a
# Start-menu entry «Tovrel» with the program's icon, an uninstaller, the
# licence page) and tovrel-VERSION-win64.zip (the same files, portable).
# Both are made from the deployed folder alone, not from the install rules,
# which describe the Linux layout.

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
          -DSTRIP=${TOVREL_STRIP}
          -P ${CMAKE_CURRENT_LIST_DIR}/Deploy.cmake
  DEPENDS tovrel tovrelctl tovrel-emulator
  COMMENT "Laying out the Windows programs and the DLLs they import"
  VERBATIM)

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
  set(CPACK_PACKAGE_FILE_NAME \"tovrel-${PROJECT_VERSION}-win64\")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
endif()
")

# NSIS: a 64-bit installer (its stub too), per machine, into Program Files.
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_PACKAGE_NAME "Tovrel")
set(CPACK_NSIS_DISPLAY_NAME "Tovrel")
set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/src/forms/tovrel.ico)
set(CPACK_NSIS_MUI_UNIICON ${PROJECT_SOURCE_DIR}/src/forms/tovrel.ico)
set(CPACK_NSIS_INSTALLED_ICON_NAME "tovrel.exe")
set(CPACK_NSIS_EXECUTABLES_DIRECTORY ".")
# The Start-menu entry «Tovrel», with the program's own icon.
set(CPACK_PACKAGE_EXECUTABLES "tovrel;Tovrel")
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_MANIFEST_DPI_AWARE ON)
include(CPack)
