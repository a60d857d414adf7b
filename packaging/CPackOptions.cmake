# Read by cpack once for each generator (CPACK_PROJECT_CONFIG_FILE).
if(CPACK_GENERATOR STREQUAL "DEB")
  # One package a component. Each component's description starts with its
  # own summary line, so the project's summary is not put in front of it.
  unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
else()
  # Every other generator packages all the components as one.
  set(CPACK_MONOLITHIC_INSTALL ON)
endif()
