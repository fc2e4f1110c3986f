# The checks tree (KESTROVA_CHECKS=ON, built by scripts/build-checks.sh into build-checks): the back
# end's C++ test suites and the fuzz targets, compiled by clang at -O1 under AddressSanitizer and
# UndefinedBehaviorSanitizer. The first fault stops the program with a report (no recovery), so a
# test or fuzz run that meets one fails.
#
# Every file is also compiled with libFuzzer's coverage instrumentation (fuzzer-no-link), so that
# the libraries serve the test suites and the fuzz targets from one compilation; test programs
# link the sanitizers' runtime, which gives that instrumentation its default hooks.

if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "The checks tree needs clang for libFuzzer: configure it with "
                      "-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ (scripts/build-checks.sh does).")
endif()

# The page is not built here: the shell embeds the one the main build made.
set(KESTROVA_PREBUILT_PAGE_DIR "" CACHE PATH "The page's build output (build/ui/dist) that the checks tree embeds")
if(NOT EXISTS "${KESTROVA_PREBUILT_PAGE_DIR}/index.html")
  message(FATAL_ERROR "KESTROVA_PREBUILT_PAGE_DIR must name a built page (a folder with index.html): "
                      "build the main tree first.")
endif()

set(KESTROVA_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=all)
add_compile_options(-O1 -gline-tables-only -fno-omit-frame-pointer ${KESTROVA_SANITIZERS} -fsanitize=fuzzer-no-link)
add_link_options(${KESTROVA_SANITIZERS})

