/*
 * Encodes a QImage as JPEG with libjpeg and writes it to a file. saveJpeg repacks the image into
 * unpadded RGB rows, and compress runs libjpeg into a memory buffer, with errors turned into a
 * longjmp back to compress's own frame. Only a finished buffer is written out.
 */
#include "JpegWriter.h"

#include <QFile>
#include <QImage>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>

namespace {

struct ErrorManager
{
    // Must stay the first member, because libjpeg hands back only the jpeg_error_mgr pointer,
    // which onError casts to the whole struct to reach jump.
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

void onError(j_common_ptr info)
{
    // Replaces libjpeg's default error exit, which ends the program, with a jump back into
    // compress.
    std::longjmp(reinterpret_cast<ErrorManager *>(info->err)->jump, 1);
}

void ignoreMessage(j_common_ptr) { }

// Plain C data only between setjmp and longjmp.
bool compress(const unsigned char *rgb, int width, int height, int quality, unsigned char **out, unsigned long *size)
{
    jpeg_compress_struct info {};
    ErrorManager errors {};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = onError;
    errors.base.output_message = ignoreMessage;
    // Nonzero only when onError jumps here; the compressor is then destroyed and failure is
    // reported.
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, out, size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    for (int c = 0; c < info.num_components; ++c) {
        // A sampling factor of 1 for every component gives 4:4:4, overriding the subsampled chroma
        // that the defaults set.
        info.comp_info[c].h_samp_factor = 1;
        info.comp_info[c].v_samp_factor = 1;
    }
    jpeg_start_compress(&info, TRUE);
    const int stride = width * 3;
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<unsigned char *>(rgb + size_t(info.next_scanline) * size_t(stride));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

} // namespace

namespace JpegWriter {

bool saveJpeg(const QImage &image, const QString &path, int quality)
{
    if (image.isNull()) {
        return false;
    }
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    QByteArray packed;
    // QImage scan lines may be padded, so copying width*3 bytes per row gives the tight layout
    // that compress reads with a stride of width*3.
    packed.reserve(rgb.width() * rgb.height() * 3);
    for (int y = 0; y < rgb.height(); ++y) {
        packed.append(reinterpret_cast<const char *>(rgb.constScanLine(y)), rgb.width() * 3);
    }
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    const bool ok = compress(reinterpret_cast<const unsigned char *>(packed.constData()), rgb.width(), rgb.height(),
                             quality, &buffer, &size);
    QByteArray jpeg;
    if (ok) {
        jpeg = QByteArray(reinterpret_cast<const char *>(buffer), qsizetype(size));
    }
    // The buffer from jpeg_mem_dest is released on both paths.
    std::free(buffer);
    if (!ok) {
        return false;
    }
    // Unbuffered, so that a short write (a full disk) shows in the count.
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)
        && file.write(jpeg) == jpeg.size();
}

} // namespace JpegWriter
