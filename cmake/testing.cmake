# GoogleTest: the machine's package on Linux; on Windows built from Debian's source
# package with the cross compiler, so the same suites run as .exe files under Wine.
if(WIN32)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(QV_GTEST_SOURCE "/usr/src/googletest" CACHE PATH "GoogleTest sources")
  add_subdirectory(${QV_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  set(QV_GTEST_LIBS gtest gmock gtest_main)
else()
  find_package(GTest REQUIRED)
  set(QV_GTEST_LIBS GTest::gtest GTest::gmock GTest::gtest_main)
endif()

# One test binary per subsystem; under the cross build ctest runs it through
# CMAKE_CROSSCOMPILING_EMULATOR (Wine).
#   qv_add_test(NAME link_tests SOURCES a_test.cpp ... LIBS qv_link [LABELS ...] [TIMEOUT s])
function(qv_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} ${QV_GTEST_LIBS})
  qv_set_warnings(${T_NAME})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_test(NAME ${T_NAME} COMMAND ${T_NAME} --gtest_brief=1)
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}")
endfunction()
