// Debian builds its static libpng and libjpeg as position-independent executable code (-fPIE):
// every reference in them links into a shared object as well, but one, the default message
// printers' direct reference to the C library's `stderr`. The Linux binaries link with
// --wrap=stderr, which sends every reference to `stderr` in them to this copy, taken from the
// C library's own before any static constructor of the binary runs.

#include <cstdio>

extern "C"
{
extern std::FILE* __real_stderr;
__attribute__ ((visibility ("hidden"))) std::FILE* __wrap_stderr = nullptr;
}

namespace
{
__attribute__ ((constructor (101))) void takeTheCLibrarysStderr() noexcept
{
    __wrap_stderr = __real_stderr;
}
} // namespace
