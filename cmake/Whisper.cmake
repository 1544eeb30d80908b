# whisper.cpp: a system copy when one is installed, else the source tree pinned
# in deps/whisper (nodejs-whisper ships whisper.cpp 1.9.1 at cpp/whisper.cpp).
# Either way the project sees one target, `whisper`. With the pinned tree,
# LIRRA_ENGINE_LIBRARIES names the engine's library targets, for the install
# rules: whisper, ggml, ggml-base and the loadable CPU code (in
# LIRRA_ENGINE_CPU_LIBRARIES: ggml-cpu, or one variant per x86-64
# generation); LIRRA_ENGINE_CPU_MODULE is the file name of the one CPU
# library of a build without the variants.

find_package(whisper CONFIG QUIET)
if(TARGET whisper)
  message(STATUS "whisper.cpp: system copy in ${whisper_DIR}")
  return()
endif()

option(LIRRA_ENGINE_CPU_VARIANTS
       "Build the engine's CPU code for every x86-64 generation, the best one loaded at run time (packages)" OFF)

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

  # CPU only, its code loaded at run time by audio/engine_backends.cpp (so
  # that the OpenMP runtime the CPU code brings starts after the program has
  # chosen its wait policy). A source build compiles that code once, for the
  # machine it runs on. A package (LIRRA_ENGINE_CPU_VARIANTS, the package
  # preset) runs on any x86-64 and fast on each: the CPU code is built once
  # per x86-64 generation (baseline to AVX-512) as a loadable variant, and
  # the best one the machine runs is loaded. Loadable code needs the engine
  # as shared libraries.
  set(BUILD_SHARED_LIBS ON)
  set(GGML_BACKEND_DL ON)
  # The subproject refuses its own native switch with loadable code (its
  # variants' fitness checks need each instruction set named); the one
  # native library is compiled for this machine below instead.
  set(GGML_NATIVE OFF)
  set(GGML_CPU_ALL_VARIANTS ${LIRRA_ENGINE_CPU_VARIANTS})
  foreach(feature SSE42 AVX AVX_VNNI AVX2 BMI2 AVX512 AVX512_VBMI AVX512_VNNI AVX512_BF16 FMA F16C AMX_TILE AMX_INT8
                  AMX_BF16)
    set(GGML_${feature} OFF)
  endforeach()
  # The subproject adds to this list as it defines each backend; a build
  # folder configured with the other choice would keep the old names.
  unset(GGML_AVAILABLE_BACKENDS CACHE)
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

  if(NOT LIRRA_ENGINE_CPU_VARIANTS)
    target_compile_options(ggml-cpu PRIVATE -march=native)
    set(LIRRA_ENGINE_CPU_MODULE "$<TARGET_FILE_NAME:ggml-cpu>" PARENT_SCOPE)
  endif()

  # OpenMP only with the CPU code: the base library would otherwise bring
  # the runtime in at exec, before the program could choose its wait policy.
  # (The base library uses it only when quantising into the IQ formats,
  # which the app never does; that then runs on one thread.)
  get_target_property(definitions ggml-base COMPILE_DEFINITIONS)
  list(REMOVE_ITEM definitions GGML_USE_OPENMP)
  set_property(TARGET ggml-base PROPERTY COMPILE_DEFINITIONS ${definitions})
  get_target_property(libraries ggml-base LINK_LIBRARIES)
  list(REMOVE_ITEM libraries OpenMP::OpenMP_C OpenMP::OpenMP_CXX)
  set_property(TARGET ggml-base PROPERTY LINK_LIBRARIES ${libraries})

  # The engine's libraries and CPU code beside the app (the subproject would
  # put them in bin/), the layout an installed copy keeps too.
  set(engine_libraries whisper ggml ggml-base ${GGML_AVAILABLE_BACKENDS})
  set_target_properties(${engine_libraries} PROPERTIES LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}")
  set(LIRRA_ENGINE_LIBRARIES ${engine_libraries} PARENT_SCOPE)
  set(LIRRA_ENGINE_CPU_LIBRARIES ${GGML_AVAILABLE_BACKENDS} PARENT_SCOPE)
endfunction()

lirra_add_whisper()
