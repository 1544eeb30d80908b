# lirra-bench: every benchmark and its anchor, run by scripts/bench (not by
# ctest). Built with the tests so that it keeps compiling; the anchor
# program with three web views only when the bench asks for it.
add_executable(lirra-bench
  bench/main.cpp
  bench/figures.cpp
  bench/transcription.cpp
  bench/file_command.cpp
  bench/download.cpp
  bench/upload_history.cpp
  bench/startup.cpp
  bench/history_page.cpp
  bench/bench_desktop.cpp)
target_link_libraries(lirra-bench PRIVATE lirra_core lirra_test_support)

if(LIRRA_BUILD_APP)
  add_executable(lirra-bench-views EXCLUDE_FROM_ALL bench/webviews.cpp)
  target_link_libraries(lirra-bench-views PRIVATE PkgConfig::GTK)
endif()
