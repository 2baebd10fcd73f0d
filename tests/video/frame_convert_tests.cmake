# The NV12 conversion, scaling, coded size and frame pipeline. The pipeline's allocation test
# replaces the global operator new, so it has a binary of its own.
set(QV_CONVERT_TEST_DIR ${CMAKE_CURRENT_LIST_DIR})

qv_add_test(NAME video_convert_tests SOURCES
  ${QV_CONVERT_TEST_DIR}/deliver_frame_test.cpp
  ${QV_CONVERT_TEST_DIR}/frame_convert_test.cpp
  ${QV_CONVERT_TEST_DIR}/scale_bgra_test.cpp
  ${QV_CONVERT_TEST_DIR}/scale_coded_size_test.cpp
  LIBS qv_video_convert
  LABELS unit)

qv_add_test(NAME video_convert_alloc_tests SOURCES
  ${QV_CONVERT_TEST_DIR}/deliver_frame_alloc_test.cpp
  LIBS qv_video_convert
  LABELS unit)
