# qv-timing-probe: draws flashes and plays clicks at measured instants, for the timing test
# (tests/program) and the timing benchmark (bench/); whichever is configured first makes it.
if(QV_LINUX AND NOT TARGET qv-timing-probe)
  pkg_check_modules(QV_TIMING_PROBE REQUIRED IMPORTED_TARGET x11 libpulse-simple)
  add_executable(qv-timing-probe ${CMAKE_CURRENT_LIST_DIR}/timing_probe_x11.cpp)
  target_link_libraries(qv-timing-probe PRIVATE PkgConfig::QV_TIMING_PROBE Threads::Threads)
  qv_set_warnings(qv-timing-probe)
endif()
