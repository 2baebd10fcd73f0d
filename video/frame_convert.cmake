# qv_video_convert: NV12 conversion, BGRX scaling, the coded size and the frame pipeline,
# portable. The SIMD versions sit in files of their own, each built for its instruction set
# only, and are chosen at run time from the processor's features.
set(QV_CONVERT_DIR ${CMAKE_CURRENT_LIST_DIR})

qv_library(NAME qv_video_convert
  PORTABLE
    ${QV_CONVERT_DIR}/cpu_features.cpp
    ${QV_CONVERT_DIR}/deliver_frame.cpp
    ${QV_CONVERT_DIR}/frame_convert.cpp
    ${QV_CONVERT_DIR}/frame_convert_avx2.cpp
    ${QV_CONVERT_DIR}/frame_convert_ssse3.cpp
    ${QV_CONVERT_DIR}/scale_bgra.cpp
    ${QV_CONVERT_DIR}/scale_bgra_avx2.cpp
    ${QV_CONVERT_DIR}/scale_bgra_ssse3.cpp
    ${QV_CONVERT_DIR}/scale_bgra_taps.cpp
    ${QV_CONVERT_DIR}/scale_coded_size.cpp
  DEPENDS qv_app
)

# The portable conversion is written for the auto-vectoriser. GCC's -O2 (the Windows build's
# RelWithDebInfo) uses its "very cheap" cost model, which refuses any loop that needs a scalar
# remainder; the dynamic model lets the row loops become vector code at -O2 as at -O3.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set_source_files_properties(${QV_CONVERT_DIR}/frame_convert.cpp
    PROPERTIES COMPILE_OPTIONS "-ftree-vectorize;-fvect-cost-model=dynamic")
endif()

# On other processors the SIMD files compile to forwarders of the portable code.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86|x86)$")
  if(MSVC)
    # SSSE3 intrinsics need no switch on MSVC; AVX2 code must be compiled for it.
    set_source_files_properties(
      ${QV_CONVERT_DIR}/frame_convert_avx2.cpp ${QV_CONVERT_DIR}/scale_bgra_avx2.cpp
      PROPERTIES COMPILE_OPTIONS "/arch:AVX2")
  else()
    set_source_files_properties(
      ${QV_CONVERT_DIR}/frame_convert_ssse3.cpp ${QV_CONVERT_DIR}/scale_bgra_ssse3.cpp
      PROPERTIES COMPILE_OPTIONS "-mssse3")
    set_source_files_properties(
      ${QV_CONVERT_DIR}/frame_convert_avx2.cpp ${QV_CONVERT_DIR}/scale_bgra_avx2.cpp
      PROPERTIES COMPILE_OPTIONS "-mavx2")
  endif()
endif()
