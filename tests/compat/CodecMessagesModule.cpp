// A shared object linked as the plug-ins are, with the image codecs inside it: its one export
// makes libpng and libjpeg print their default warnings, through the C library's stderr.

#include <cstdio> // before jpeglib.h, which uses FILE without including it

#include <jerror.h>
#include <jpeglib.h>
#include <png.h>

extern "C" __attribute__ ((visibility ("default"))) void squalionCodecWarnings()
{
    auto* png = png_create_read_struct (PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_warning (png, "a warning from libpng");
    png_destroy_read_struct (&png, nullptr, nullptr);

    jpeg_decompress_struct jpeg {};
    jpeg_error_mgr errors {};
    jpeg.err = jpeg_std_error (&errors);
    jpeg_create_decompress (&jpeg);
    errors.msg_code = JWRN_JPEG_EOF; // "Premature end of JPEG file"
    errors.emit_message (reinterpret_cast<j_common_ptr> (&jpeg), -1);
    jpeg_destroy_decompress (&jpeg);
}
