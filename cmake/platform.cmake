# Platform selection: QV_WINDOWS for the Win32 program, QV_LINUX for the Linux one.
if(WIN32)
  set(QV_WINDOWS ON)
  set(QV_PLATFORM_SUFFIX win32)
  add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00 WINVER=0x0A00)
  if(MINGW)
    # A static exe needs only system DLLs; without it Wine exits 53 without a word.
    add_link_options(-static -static-libgcc -static-libstdc++)
  endif()
  # Neither dnsapi nor mfplat: the program looks both up at run time, so that it starts where
  # they are missing.
  set(QV_WIN32_LIBS user32 gdi32 comctl32 shell32 ole32 oleaut32 uuid ws2_32 dxgi d3d11
      mfuuid ksuser winmm)
else()
  set(QV_LINUX ON)
  set(QV_PLATFORM_SUFFIX linux)
  find_package(Threads REQUIRED)
  find_package(PkgConfig REQUIRED)
endif()

# A static library of ours:
#   qv_library(NAME qv_link
#     PORTABLE a.cpp          portable logic, built on both systems
#     WIN32 a_win32.cpp       sources only for Windows
#     LINUX a_linux.cpp       sources only for Linux
#     DEPENDS qv_base         our libraries its public headers need
#     PRIVATE_DEPENDS ...     our libraries only its sources use
#     WIN32_LIBS ws2_32       system libraries, per system (private)
#     LINUX_LIBS ...)
# Every library sees the project root as its include root, and beside it the generated files
# (cmake/version.cmake); which folders a file may include from is checked by the include-rule
# test (tools/check_includes.py).
# Portable logic and its thin OS shims (clock, sockets, files) go in the subsystem's main
# library; platform adapters (capture, encoder, sound, announcement, window) go in a
# separate NAME_platform library so the portable tests never need them.
function(qv_library)
  cmake_parse_arguments(S "" "NAME" "PORTABLE;WIN32;LINUX;DEPENDS;PRIVATE_DEPENDS;WIN32_LIBS;LINUX_LIBS" ${ARGN})
  set(sources ${S_PORTABLE})
  if(QV_WINDOWS)
    list(APPEND sources ${S_WIN32})
  else()
    list(APPEND sources ${S_LINUX})
  endif()
  add_library(${S_NAME} STATIC ${sources})
  target_include_directories(${S_NAME} PUBLIC ${PROJECT_SOURCE_DIR} ${QV_GENERATED_DIR})
  target_link_libraries(${S_NAME} PUBLIC ${S_DEPENDS} PRIVATE ${S_PRIVATE_DEPENDS})
  if(QV_WINDOWS)
    target_link_libraries(${S_NAME} PRIVATE ${S_WIN32_LIBS})
  else()
    target_link_libraries(${S_NAME} PRIVATE Threads::Threads ${S_LINUX_LIBS})
  endif()
  qv_set_warnings(${S_NAME})
endfunction()
