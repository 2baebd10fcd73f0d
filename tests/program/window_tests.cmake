# The main window under Wine, with the reference receiver as the phone.
if(QV_WINDOWS)
  add_executable(qv-window-state window_probe_win32.cpp)
  target_link_libraries(qv-window-state PRIVATE user32)
  if(MINGW)
    target_link_options(qv-window-state PRIVATE -municode)
  endif()
  qv_set_warnings(qv-window-state)

  if(TARGET quorven-receiver)
    add_test(NAME window_win32
      COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/window_win32_test.sh
              $<TARGET_FILE:quorven-link> $<TARGET_FILE:qv-window-state> $<TARGET_FILE:quorven-receiver>
              ${PROJECT_SOURCE_DIR}/tools/wine-run.sh)
    set_tests_properties(window_win32 PROPERTIES TIMEOUT 300 RESOURCE_LOCK quorven_program)
  endif()
endif()

if(QV_LINUX AND TARGET quorven-receiver)
  add_test(NAME window_linux
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/window_linux_test.sh
            $<TARGET_FILE:quorven-link> $<TARGET_FILE:quorven-receiver>)
  set_tests_properties(window_linux PROPERTIES TIMEOUT 120 RESOURCE_LOCK quorven_program)
endif()
