# The image and audio codecs of the Linux binaries (PNG, JPEG, FLAC, Ogg Vorbis) go into each
# binary from Debian's own static libraries: their sonames differ between distributions
# (libjpeg.so.62 here and on Fedora, libjpeg.so.8 on Ubuntu and Arch; libFLAC.so.12 here,
# libFLAC.so.8 on Ubuntu 22.04), while zlib's and libm's do not, and those stay shared.
# Fills squalion_system_codecs (made by the caller).

find_package(PkgConfig REQUIRED)
pkg_check_modules(SQUALION_SYSTEM_CODECS REQUIRED libpng libjpeg flac vorbis vorbisfile vorbisenc ogg zlib)
set(squalion_shared_libs z m)

# pkg-config lists every library after the ones that use it, repeating some: keeping each
# one's last place gives an order that a single pass of the linker resolves.
set(squalion_codec_libs ${SQUALION_SYSTEM_CODECS_STATIC_LIBRARIES})
list(REVERSE squalion_codec_libs)
list(REMOVE_DUPLICATES squalion_codec_libs)
list(REVERSE squalion_codec_libs)

set(squalion_codec_archives)
set(squalion_codec_archive_names)
foreach(lib IN LISTS squalion_codec_libs)
    if (lib IN_LIST squalion_shared_libs)
        continue()
    endif()
    find_library(SQUALION_STATIC_${lib} NAMES lib${lib}.a REQUIRED
                 HINTS ${SQUALION_SYSTEM_CODECS_STATIC_LIBRARY_DIRS})
    list(APPEND squalion_codec_archives "${SQUALION_STATIC_${lib}}")
    list(APPEND squalion_codec_archive_names lib${lib}.a)
endforeach()
list(JOIN squalion_codec_archive_names ":" squalion_codec_exclude)

# Those archives are -fPIE code; the one reference in them a shared object cannot take, to the
# C library's `stderr`, goes to a copy of it (source/compat/CodecStderr.cpp).
add_library(squalion_codec_stderr STATIC "${CMAKE_SOURCE_DIR}/source/compat/CodecStderr.cpp")
target_link_libraries(squalion_codec_stderr PRIVATE squalion_warnings)

target_include_directories(squalion_system_codecs SYSTEM INTERFACE ${SQUALION_SYSTEM_CODECS_INCLUDE_DIRS})
target_compile_options(squalion_system_codecs INTERFACE ${SQUALION_SYSTEM_CODECS_CFLAGS_OTHER})
target_link_libraries(squalion_system_codecs INTERFACE
    ${squalion_codec_archives} squalion_codec_stderr ${squalion_shared_libs})
# Their symbols stay inside each binary: a host that has its own libpng or libjpeg loaded (of
# another version or ABI) never calls ours, nor we its.
target_link_options(squalion_system_codecs INTERFACE
    "LINKER:--exclude-libs,${squalion_codec_exclude}" "LINKER:--wrap=stderr")

# Debian's framework links every plug-in and application to the shared libpng and libjpeg
# through a target of its own; that target gets the static ones instead.
if (TARGET pkgconfig_JUCE_IMG_LINUX_DEPS)
    set_property(TARGET pkgconfig_JUCE_IMG_LINUX_DEPS PROPERTY INTERFACE_LINK_LIBRARIES squalion_system_codecs)
endif()
