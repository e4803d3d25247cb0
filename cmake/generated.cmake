# Build-time data compiled into zelkcore.

# Time-zone names: every zone and link of the IANA database, from Debian's tzdata, so the
# check of time-zone names gives the same answer on machines without a time-zone database.
set(ZELK_TZDATA_DIR "/usr/share/zoneinfo" CACHE PATH "tzdata directory the time-zone list is built from")
set(ZELK_TZ_SOURCE ${CMAKE_BINARY_DIR}/generated/zelk_timezones.cpp)
if(EXISTS ${ZELK_TZDATA_DIR}/tzdata.zi)
  set(ZELK_TZ_DEPENDS ${ZELK_TZDATA_DIR}/tzdata.zi)
else()
  set(ZELK_TZ_DEPENDS "")
endif()
add_custom_command(
  OUTPUT ${ZELK_TZ_SOURCE}
  COMMAND ${CMAKE_COMMAND} -DTZDIR=${ZELK_TZDATA_DIR} -DOUT=${ZELK_TZ_SOURCE}
          -P ${CMAKE_SOURCE_DIR}/cmake/timezones.cmake
  DEPENDS ${CMAKE_SOURCE_DIR}/cmake/timezones.cmake ${ZELK_TZ_DEPENDS}
  COMMENT "Generating the time-zone name list from ${ZELK_TZDATA_DIR}"
  VERBATIM)
target_sources(zelkcore PRIVATE ${ZELK_TZ_SOURCE})

# Default registry of the runtime images (ZELK_RUNTIME_REGISTRY overrides it at run time).
set(ZELK_RUNTIME_REGISTRY "registry.zelk.dev/runtimes" CACHE STRING "default runtime image registry")
set_property(SOURCE ${CMAKE_SOURCE_DIR}/src/runtimes/spec.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS ZELK_RUNTIME_REGISTRY="${ZELK_RUNTIME_REGISTRY}")
