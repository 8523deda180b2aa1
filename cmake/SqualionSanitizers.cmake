# Sanitizer builds, each in a build folder of its own (scripts/test, scripts/fuzz):
#
#   SQUALION_SANITIZE=address  AddressSanitizer with LeakSanitizer, and UndefinedBehaviorSanitizer
#                              stopping at the first report. Under clang the code also carries
#                              libFuzzer's coverage instrumentation, so the same folder links the
#                              fuzz targets: the framework is compiled once for both.
#   SQUALION_SANITIZE=thread   ThreadSanitizer.
#
# The flags go on every target, the framework's modules included: ASan must see every
# allocation, and TSan every access and lock, or it reports races that are not there.
set(SQUALION_SANITIZE "" CACHE STRING "Sanitizer build: empty (none), address or thread")
set_property(CACHE SQUALION_SANITIZE PROPERTY STRINGS "" address thread)

set(SQUALION_SANITIZER_FLAGS "")
if (SQUALION_SANITIZE STREQUAL "address")
    # UBSan can skip a report only for a check that may recover; these three are the ones the
    # framework's own code trips (tests/sanitizers/ubsan.supp), every other check stops at once.
    set(SQUALION_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined
        -fsanitize-recover=pointer-overflow,shift-base,function -fno-omit-frame-pointer)
    if (CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        list(APPEND SQUALION_SANITIZER_FLAGS -fsanitize=fuzzer-no-link)
    endif()
elseif (SQUALION_SANITIZE STREQUAL "thread")
    set(SQUALION_SANITIZER_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
elseif (NOT SQUALION_SANITIZE STREQUAL "")
    message(FATAL_ERROR "SQUALION_SANITIZE must be empty, address or thread, not '${SQUALION_SANITIZE}'")
endif()

add_compile_options(${SQUALION_SANITIZER_FLAGS})
add_link_options(${SQUALION_SANITIZER_FLAGS})

# The plug-in modules link with --no-undefined, and clang links its static ASan runtime into
# executables only; the shared runtime serves both, found through an rpath.
if (SQUALION_SANITIZE STREQUAL "address" AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libclang_rt.asan-x86_64.so
                    OUTPUT_VARIABLE SQUALION_ASAN_RUNTIME OUTPUT_STRIP_TRAILING_WHITESPACE)
    get_filename_component(SQUALION_ASAN_RUNTIME_DIR "${SQUALION_ASAN_RUNTIME}" DIRECTORY)
    add_link_options(-shared-libasan "-Wl,-rpath,${SQUALION_ASAN_RUNTIME_DIR}")
    # libFuzzer as a plain archive: -fsanitize=fuzzer would put the C++ library before the
    # ASan runtime, which must be loaded first.
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libclang_rt.fuzzer-x86_64.a
                    OUTPUT_VARIABLE SQUALION_LIBFUZZER OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()

# The libFuzzer targets need the coverage instrumentation above.
if (SQUALION_SANITIZE STREQUAL "address" AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(SQUALION_CAN_FUZZ ON)
else()
    set(SQUALION_CAN_FUZZ OFF)
endif()
