#include <gtest/gtest.h>

#include <cstdio>
#include <dlfcn.h>
#include <string>

// The image codecs are linked into the plug-in modules from static libraries whose default
// message printers reach stderr through a copy of the C library's (source/compat/CodecStderr.cpp).
TEST (CodecStderr, DefaultWarningsOfTheCodecsInsideAModuleReachStandardError)
{
    void* module = dlopen (SQUALION_TEST_CODEC_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (module, nullptr) << dlerror();
    const auto warn = reinterpret_cast<void (*)()> (dlsym (module, "squalionCodecWarnings"));
    ASSERT_NE (warn, nullptr) << "the module exports its one function";
    EXPECT_EQ (dlsym (module, "png_create_read_struct"), nullptr) << "libpng's symbols stay inside the module";
    EXPECT_EQ (dlsym (module, "jpeg_std_error"), nullptr) << "libjpeg's symbols stay inside the module";

    testing::internal::CaptureStderr();
    warn();
    std::fflush (stderr);
    const std::string text = testing::internal::GetCapturedStderr();
    EXPECT_NE (text.find ("libpng warning: a warning from libpng\n"), std::string::npos) << text;
    EXPECT_NE (text.find ("Premature end of JPEG file\n"), std::string::npos) << text;
    dlclose (module);
}
