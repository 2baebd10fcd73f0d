# The one version number is the project's (top CMakeLists.txt, four fields: the release's
# x.y.z and a build number). Everything else that carries it is generated from it here:
# base/version.h for the log and the window, and, in the Windows build, the version resource
# and the manifest (program/CMakeLists.txt). Windows Installer compares only the first three
# fields, so every release that is handed out needs a new x.y.z.
set(QV_VERSION_TEXT "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}")
set(QV_FILE_VERSION "${PROJECT_VERSION}")
set(QV_VERSION_COMMAS
    "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},${PROJECT_VERSION_TWEAK}")
if(NOT PROJECT_VERSION_TWEAK MATCHES "^[0-9]+$")
  message(FATAL_ERROR "the project version needs four fields (x.y.z.build), not ${PROJECT_VERSION}")
endif()

# Generated files live under build/<preset>/generated/, which every library sees as a second
# include root (cmake/platform.cmake): "base/version.h" is included as if it were a source.
set(QV_GENERATED_DIR "${PROJECT_BINARY_DIR}/generated")
configure_file(${PROJECT_SOURCE_DIR}/base/version.h.in ${QV_GENERATED_DIR}/base/version.h @ONLY)
