# Read by ctest after the discovered tests: tests that measure processor time run with nothing
# beside them, since cores shared under -j stretch it.
set_tests_properties(
  HugeImageTest.ImagesAboveTheWorkingSizeOpenReducedWithinFiveSecondsAndAGigabyte
  PROPERTIES RUN_SERIAL TRUE)
