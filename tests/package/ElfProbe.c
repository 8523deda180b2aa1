/* A program that needs what no shipped binary may: libpng16.so.16, and arc4random, which the
   C library has only from glibc 2.36 on. The ELF check must name both. */
#include <png.h>
#include <stdlib.h>

int main (void)
{
    return (int) (arc4random() & 1u) + (png_access_version_number() > 0 ? 0 : 1);
}
