# qv-shown-pictures: puts known pictures on an X screen and writes down what it showed, for
# the picture-quality tests (tests/program) and the comparison with the peers (bench/);
# whichever is configured first makes it.
if(QV_LINUX AND NOT TARGET qv-shown-pictures)
  pkg_check_modules(QV_SHOWN_PICTURES REQUIRED IMPORTED_TARGET x11)
  add_executable(qv-shown-pictures ${CMAKE_CURRENT_LIST_DIR}/shown_pictures_x11.cpp)
  target_link_libraries(qv-shown-pictures PRIVATE PkgConfig::QV_SHOWN_PICTURES)
  qv_set_warnings(qv-shown-pictures)
  # Optimised in every build: a Debug build took seconds to make the moving scene's pictures,
  # which the tests wait for.
  target_compile_options(qv-shown-pictures PRIVATE -O2)
endif()
