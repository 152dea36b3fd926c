# A build for the tests, not for measuring: AddressSanitizer and
# UndefinedBehaviorSanitizer in every program, library and test, each report
# ending the process with a failure, so that a read past an array, a use after
# free or an overflowing signed sum fails the test that meets it.
# .ci/run builds such a tree beside the ordinary one; the tests that cannot run
# in it carry the label sanitizer_unfit, with the reason beside them.
option(ZY_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer (tests only)" OFF)
# -O1 keeps the build short on a small machine; GCC's -Wmaybe-uninitialized
# misfires on the instrumented standard library, so it is off here (the
# ordinary build keeps it).
if(ZY_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -O1
    -Wno-maybe-uninitialized)
  add_link_options(-fsanitize=address,undefined)
endif()

# ZYCHART's readers under libFuzzer (tests/zychart/zychart_fuzz.cpp): clang
# only, built on its own with `--target zychart_fuzz`.
option(ZY_FUZZ "Build the fuzz target of ZYCHART's readers (needs clang and libxml2)" OFF)
