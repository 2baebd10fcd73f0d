# Platform selection: QV_WINDOWS for the Win32 program, QV_LINUX for the Linux one.
if(WIN32)
  set(QV_WINDOWS ON)
  set(QV_PLATFORM_SUFFIX win32)
  add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00 WINVER=0x0A00)
  if(MINGW)
    # A static exe needs only system DLLs; without it Wine exits 53 without a word.
    add_link_options(-static -static-libgcc -static-libstdc++)
  endif()
  set(QV_WIN32_LIBS user32 gdi32 comctl32 shell32 ole32 oleaut32 uuid ws2_32 dxgi d3d11
      mfplat mfuuid ksuser winmm)
else()
  set(QV_LINUX ON)
  set(QV_PLATFORM_SUFFIX linux)
  find_package(Threads REQUIRED)
  find_package(PkgConfig REQUIRED)
endif()

# Adds sources to the two libraries:
#   PORTABLE                 portable logic, into qv_core on both systems;
#   CORE_WIN32, CORE_LINUX   thin OS shims the portable logic stands on (clock, sockets,
#                            files, threads), into qv_core for that system;
#   WIN32, LINUX             the platform adapters (capture, encoder, sound, announcement,
#                            window), into qv_platform for that system.
#   qv_sources(PORTABLE a.cpp CORE_WIN32 clock_win32.cpp CORE_LINUX clock_posix.cpp ...)
function(qv_sources)
  cmake_parse_arguments(S "" "" "PORTABLE;CORE_WIN32;CORE_LINUX;WIN32;LINUX" ${ARGN})
  if(S_PORTABLE)
    target_sources(qv_core PRIVATE ${S_PORTABLE})
  endif()
  if(QV_WINDOWS AND S_CORE_WIN32)
    target_sources(qv_core PRIVATE ${S_CORE_WIN32})
  endif()
  if(QV_LINUX AND S_CORE_LINUX)
    target_sources(qv_core PRIVATE ${S_CORE_LINUX})
  endif()
  if(QV_WINDOWS AND S_WIN32)
    target_sources(qv_platform PRIVATE ${S_WIN32})
  endif()
  if(QV_LINUX AND S_LINUX)
    target_sources(qv_platform PRIVATE ${S_LINUX})
  endif()
endfunction()
