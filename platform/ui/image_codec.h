/* Plain C entry points over libjpeg and libpng. libjpeg reports errors by longjmp, so every
   call that can fail lives in image_codec.c, with no C++ frame between setjmp and the
   library. Buffers returned here are malloc'ed; free them with okavo_codec_free. */
#ifndef OKAVO_PLATFORM_UI_IMAGE_CODEC_H
#define OKAVO_PLATFORM_UI_IMAGE_CODEC_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Decodes to straight RGBA, 8 bits per channel, rows of width*4 bytes. Returns 0 on
   success; on failure a message is written to err and nothing is allocated. Images with
   more than max_pixels pixels or a side above max_side are refused before decoding. */
int okavo_jpeg_decode(const unsigned char* data, size_t size, unsigned long max_pixels,
                      unsigned int max_side, unsigned char** out_rgba, unsigned int* out_width,
                      unsigned int* out_height, char* err, size_t err_size);
int okavo_png_decode(const unsigned char* data, size_t size, unsigned long max_pixels,
                     unsigned int max_side, unsigned char** out_rgba, unsigned int* out_width,
                     unsigned int* out_height, char* err, size_t err_size);

/* Encodes straight RGBA. quality 1..100 for JPEG (alpha is dropped onto black, as the
   format has none). */
int okavo_jpeg_encode(const unsigned char* rgba, unsigned int width, unsigned int height,
                      int quality, unsigned char** out, size_t* out_size, char* err,
                      size_t err_size);
int okavo_png_encode(const unsigned char* rgba, unsigned int width, unsigned int height,
                     unsigned char** out, size_t* out_size, char* err, size_t err_size);

void okavo_codec_free(void* p);

#ifdef __cplusplus
}
#endif

#endif
