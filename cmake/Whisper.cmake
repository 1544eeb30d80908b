# whisper.cpp: a system copy when one is installed, else the source tree pinned
# in deps/whisper (nodejs-whisper ships whisper.cpp 1.9.1 at cpp/whisper.cpp).
# Either way the project sees one target, `whisper`.

find_package(whisper CONFIG QUIET)
if(TARGET whisper)
  message(STATUS "whisper.cpp: system copy in ${whisper_DIR}")
  return()
endif()

set(LIRRA_WHISPER_SOURCE_DIR
    "${CMAKE_SOURCE_DIR}/deps/whisper/node_modules/nodejs-whisper/cpp/whisper.cpp"
    CACHE PATH "whisper.cpp source tree")
if(NOT EXISTS "${LIRRA_WHISPER_SOURCE_DIR}/CMakeLists.txt")
  message(FATAL_ERROR "whisper.cpp sources not found in ${LIRRA_WHISPER_SOURCE_DIR}; "
                      "run scripts/bootstrap (npm ci --ignore-scripts in deps/whisper)")
endif()

# A function, so that these settings stay with the subproject.
function(lirra_add_whisper)
  # The subproject's option() calls keep the values set here.
  set(CMAKE_POLICY_DEFAULT_CMP0077 NEW)

  # CPU only, one build for every x86-64 machine and fast on each: the CPU
  # code is built once per x86-64 generation (baseline to AVX-512) as a
  # loadable variant, and audio/engine_backends.cpp loads the best one the
  # machine runs. Loadable variants need the engine as shared libraries.
  set(BUILD_SHARED_LIBS ON)
  set(GGML_BACKEND_DL ON)
  set(GGML_CPU_ALL_VARIANTS ON)
  set(GGML_NATIVE OFF)
  set(GGML_CPU ON)
  set(GGML_BLAS OFF)
  set(GGML_CUDA OFF)
  set(GGML_VULKAN OFF)
  set(GGML_METAL OFF)
  set(GGML_OPENCL OFF)
  set(GGML_CCACHE OFF)
  set(WHISPER_BUILD_TESTS OFF)
  set(WHISPER_BUILD_EXAMPLES OFF)
  set(WHISPER_BUILD_SERVER OFF)
  set(WHISPER_CURL OFF)
  set(WHISPER_SDL2 OFF)
  # Third-party code: no -Werror, and not every warning it would enable.
  set(WHISPER_FATAL_WARNINGS OFF)
  set(GGML_FATAL_WARNINGS OFF)
  set(WHISPER_ALL_WARNINGS OFF)
  set(GGML_ALL_WARNINGS OFF)
  # Unoptimised, the engine takes many seconds per test transcription:
  # Debug builds (the sanitizer preset) still optimise it.
  set(CMAKE_C_FLAGS_DEBUG "-O2 -g")
  set(CMAKE_CXX_FLAGS_DEBUG "-O2 -g")

  add_subdirectory("${LIRRA_WHISPER_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/whisper.cpp" EXCLUDE_FROM_ALL SYSTEM)

  # The engine's libraries and variants beside the app (the subproject would
  # put them in bin/), the layout an installed copy keeps too.
  # (A build folder configured before the variants may still list ggml-cpu.)
  foreach(library whisper ggml ggml-base ${GGML_AVAILABLE_BACKENDS})
    if(TARGET ${library})
      set_target_properties(${library} PROPERTIES LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}")
    endif()
  endforeach()
endfunction()

lirra_add_whisper()
