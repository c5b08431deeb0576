/*
 * Turns JPEG and PNG streams in memory into tightly packed 8-bit RGBA rows, and such rows back
 * into streams. Each decoder reads the header, checks the dimensions against the caller's limits,
 * and only then allocates and decodes pixels. Functions clear their outputs first and set them
 * only on success, returning 0; a negative result comes with a message in err. JPEG errors reach
 * the caller through a shared error struct and longjmp, PNG errors through the return values of
 * libpng's simplified API. Buffers handed out belong to the caller, who releases them with
 * okavo_codec_free.
 */
#include "platform/ui/image_codec.h"

#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <jpeglib.h>
#include <png.h>

/* A null buffer or a size of 0 drops the message; the size test also keeps err_size - 1 from
   wrapping around. strncpy leaves a message that is too long unterminated, so the last byte is set
   by hand. */
static void set_err(char* err, size_t err_size, const char* msg) {
    if (err && err_size) {
        strncpy(err, msg, err_size - 1);
        err[err_size - 1] = '\0';
    }
}

/* ---- JPEG ---------------------------------------------------------------------------- */

struct okavo_jpeg_error {
    /* Must stay the first member: libjpeg hands back only a pointer to mgr, and the callbacks cast
       it to the whole struct. */
    struct jpeg_error_mgr mgr;
    jmp_buf jump;
    /* Any value above 0 makes the decoder refuse the picture; the encoder does not look at it. */
    int warnings;
    char message[JMSG_LENGTH_MAX];
};

/* libjpeg requires that this never returns; its default handler ends the process. The jump lands
   in the setjmp of the running encode or decode call, which does the cleanup. */
static void okavo_jpeg_error_exit(j_common_ptr cinfo) {
    struct okavo_jpeg_error* e = (struct okavo_jpeg_error*)cinfo->err;
    (*cinfo->err->format_message)(cinfo, e->message);
    longjmp(e->jump, 1);
}

/* Replaces the library's printing to stderr. Trace messages (level 0 and up) are dropped. */
static void okavo_jpeg_emit(j_common_ptr cinfo, int level) {
    struct okavo_jpeg_error* e = (struct okavo_jpeg_error*)cinfo->err;
    /* level -1 is a warning about corrupt data (a truncated file among them). */
    if (level < 0) {
        /* The first warning's text is kept, as later ones often just follow from it. A fatal error
           still overwrites it. */
        if (e->warnings == 0) (*cinfo->err->format_message)(cinfo, e->message);
        e->warnings++;
    }
}

/* Returns 0, or -1 for bad input or a fatal library error, -2 over the limits, -3 out of memory,
   -4 when the library warned of corrupt data. */
int okavo_jpeg_decode(const unsigned char* data, size_t size, unsigned long max_pixels,
                      unsigned int max_side, unsigned char** out_rgba, unsigned int* out_width,
                      unsigned int* out_height, char* err, size_t err_size) {
    struct jpeg_decompress_struct cinfo;
    struct okavo_jpeg_error jerr;
    /* Both pointers are assigned after setjmp and read after a longjmp; without volatile their
       values would then be indeterminate. Starting at NULL makes free harmless if the error comes
       before the allocation. */
    unsigned char* volatile pixels = NULL;
    unsigned char* volatile row = NULL;
    unsigned int w, h, y, x;
    int cmyk;

    *out_rgba = NULL;
    *out_width = *out_height = 0;
    /* The upper bound keeps the cast to unsigned long below lossless where that type has 32 bits. */
    if (!data || size < 4 || size > (size_t)0xFFFFFFFFu) {
        set_err(err, err_size, "not a JPEG stream");
        return -1;
    }
    memset(&jerr, 0, sizeof jerr);
    cinfo.err = jpeg_std_error(&jerr.mgr);
    /* Set after jpeg_std_error, which fills the whole table with defaults and would overwrite
       these two. */
    jerr.mgr.error_exit = okavo_jpeg_error_exit;
    jerr.mgr.emit_message = okavo_jpeg_emit;
    /* Armed before jpeg_create_decompress, since that call can already report an error. */
    if (setjmp(jerr.jump)) {
        set_err(err, err_size, jerr.message[0] ? jerr.message : "JPEG decoding failed");
        jpeg_destroy_decompress(&cinfo);
        free(pixels);
        free(row);
        return -1;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, (unsigned long)size);
    jpeg_read_header(&cinfo, TRUE);
    /* The sides are tested first, which bounds the product: with a max_side of 16384 it is at most
       268435456 and fits a 32-bit unsigned long. */
    if (cinfo.image_width == 0 || cinfo.image_height == 0 || cinfo.image_width > max_side ||
        cinfo.image_height > max_side ||
        (unsigned long)cinfo.image_width * (unsigned long)cinfo.image_height > max_pixels) {
        set_err(err, err_size, "JPEG image too large");
        jpeg_destroy_decompress(&cinfo);
        return -2;
    }
    /* libjpeg converts YCCK to CMYK but neither to RGB, so both are read as CMYK and converted by
       hand below. JCS_EXT_RGBA is a libjpeg-turbo extension that fills alpha with 255. */
    cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(&cinfo);
    w = cinfo.output_width;
    h = cinfo.output_height;
    pixels = (unsigned char*)malloc((size_t)w * h * 4);
    if (!pixels) {
        set_err(err, err_size, "out of memory");
        jpeg_destroy_decompress(&cinfo);
        return -3;
    }
    if (cmyk) {
        row = (unsigned char*)malloc((size_t)w * 4);
        if (!row) {
            set_err(err, err_size, "out of memory");
            jpeg_destroy_decompress(&cinfo);
            free(pixels);
            return -3;
        }
    }
    /* A warning already refuses the picture: the rest is not decoded, since a few damaged
       bytes may claim millions of pixels. */
    while (cinfo.output_scanline < h && jerr.warnings == 0) {
        JSAMPROW dest;
        /* Taken before the read, because jpeg_read_scanlines advances output_scanline. */
        y = cinfo.output_scanline;
        dest = cmyk ? row : pixels + (size_t)y * w * 4;
        jpeg_read_scanlines(&cinfo, &dest, 1);
        if (cmyk) {
            /* Adobe writes CMYK inverted; the product with K gives RGB. */
            unsigned char* out = pixels + (size_t)y * w * 4;
            for (x = 0; x < w; ++x) {
                unsigned int k = row[x * 4 + 3];
                /* For example, a stored 200 with k = 128 gives 25600 / 255 = 100. */
                out[x * 4 + 0] = (unsigned char)(row[x * 4 + 0] * k / 255);
                out[x * 4 + 1] = (unsigned char)(row[x * 4 + 1] * k / 255);
                out[x * 4 + 2] = (unsigned char)(row[x * 4 + 2] * k / 255);
                out[x * 4 + 3] = 255;
            }
        }
    }
    /* Finishing before all rows are read is itself a fatal error, so it is skipped after a
       warning. It can also raise a warning, hence the check below comes after it. */
    if (jerr.warnings == 0) jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    free(row);
    if (jerr.warnings > 0) {
        /* Corrupt or truncated data would show as grey blocks; refuse the picture. */
        set_err(err, err_size, jerr.message[0] ? jerr.message : "corrupt JPEG data");
        free(pixels);
        return -4;
    }
    *out_rgba = pixels;
    *out_width = w;
    *out_height = h;
    return 0;
}

/* size is an unsigned long because jpeg_mem_dest takes a pointer to that type. */
struct okavo_mem_dest {
    unsigned char* buf;
    unsigned long size;
};

int okavo_jpeg_encode(const unsigned char* rgba, unsigned int width, unsigned int height,
                      int quality, unsigned char** out, size_t* out_size, char* err,
                      size_t err_size) {
    struct jpeg_compress_struct cinfo;
    struct okavo_jpeg_error jerr;
    unsigned char* volatile row = NULL;
    /* The library writes the output buffer's address here; kept on the heap so its value
       is defined after a longjmp. */
    struct okavo_mem_dest* volatile dest = NULL;
    unsigned int x;

    *out = NULL;
    *out_size = 0;
    if (!rgba || width == 0 || height == 0) {
        set_err(err, err_size, "empty image");
        return -1;
    }
    row = (unsigned char*)malloc((size_t)width * 3);
    /* Zeroed, because a NULL buf tells jpeg_mem_dest to allocate the output itself. */
    dest = (struct okavo_mem_dest*)calloc(1, sizeof *dest);
    if (!row || !dest) {
        set_err(err, err_size, "out of memory");
        free(row);
        free(dest);
        return -3;
    }
    memset(&jerr, 0, sizeof jerr);
    cinfo.err = jpeg_std_error(&jerr.mgr);
    jerr.mgr.error_exit = okavo_jpeg_error_exit;
    jerr.mgr.emit_message = okavo_jpeg_emit;
    if (setjmp(jerr.jump)) {
        set_err(err, err_size, jerr.message[0] ? jerr.message : "JPEG encoding failed");
        jpeg_destroy_compress(&cinfo);
        free(row);
        free(dest->buf);
        free(dest);
        return -1;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &dest->buf, &dest->size);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    /* Reads in_color_space, so the input fields come before it; it also resets the quality, so
       jpeg_set_quality comes after. */
    jpeg_set_defaults(&cinfo);
    /* Clamped to 1..100: 0 becomes 1, 150 becomes 100. */
    jpeg_set_quality(&cinfo, quality < 1 ? 1 : (quality > 100 ? 100 : quality), TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < height) {
        const unsigned char* src = rgba + (size_t)cinfo.next_scanline * width * 4;
        JSAMPROW r = row;
        for (x = 0; x < width; ++x) {
            unsigned int a = src[x * 4 + 3];
            /* JPEG has no alpha, so the picture is laid over black: 255 at alpha 128 becomes 128,
               and a fully transparent pixel becomes black. */
            row[x * 3 + 0] = (unsigned char)(src[x * 4 + 0] * a / 255);
            row[x * 3 + 1] = (unsigned char)(src[x * 4 + 1] * a / 255);
            row[x * 3 + 2] = (unsigned char)(src[x * 4 + 2] * a / 255);
        }
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    /* Flushes the stream and stores the final address and size in dest, so dest is read only
       afterwards. */
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    free(row);
    *out = dest->buf;
    *out_size = dest->size;
    /* Frees just the holder; the encoded buffer now belongs to the caller. */
    free(dest);
    return 0;
}

/* ---- PNG ----------------------------------------------------------------------------- */

int okavo_png_decode(const unsigned char* data, size_t size, unsigned long max_pixels,
                     unsigned int max_side, unsigned char** out_rgba, unsigned int* out_width,
                     unsigned int* out_height, char* err, size_t err_size) {
    png_image image;
    unsigned char* pixels;

    *out_rgba = NULL;
    *out_width = *out_height = 0;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    /* Reads only the header, so the size is known before pixels are allocated. */
    if (!png_image_begin_read_from_memory(&image, data, size)) {
        set_err(err, err_size, image.message[0] ? image.message : "not a PNG stream");
        png_image_free(&image);
        return -1;
    }
    if (image.width == 0 || image.height == 0 || image.width > max_side ||
        image.height > max_side ||
        (unsigned long)image.width * (unsigned long)image.height > max_pixels) {
        set_err(err, err_size, "PNG image too large");
        png_image_free(&image);
        return -2;
    }
    /* Must precede PNG_IMAGE_SIZE, which depends on it. Palette, grey and 16-bit pictures are
       converted to 8-bit RGBA too. */
    image.format = PNG_FORMAT_RGBA;
    pixels = (unsigned char*)malloc(PNG_IMAGE_SIZE(image));
    if (!pixels) {
        set_err(err, err_size, "out of memory");
        png_image_free(&image);
        return -3;
    }
    /* A row stride of 0 means rows without padding, top row first. The call releases libpng's own
       state, so success needs no png_image_free. */
    if (!png_image_finish_read(&image, NULL, pixels, 0, NULL)) {
        set_err(err, err_size, image.message[0] ? image.message : "PNG decoding failed");
        png_image_free(&image);
        free(pixels);
        return -1;
    }
    *out_rgba = pixels;
    *out_width = image.width;
    *out_height = image.height;
    return 0;
}

int okavo_png_encode(const unsigned char* rgba, unsigned int width, unsigned int height,
                     unsigned char** out, size_t* out_size, char* err, size_t err_size) {
    png_image image;
    png_alloc_size_t size = 0;
    unsigned char* buf;

    *out = NULL;
    *out_size = 0;
    if (!rgba || width == 0 || height == 0) {
        set_err(err, err_size, "empty image");
        return -1;
    }
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGBA;
    /* A macro that takes image and size by name and stores the encoded length in size. It runs a
       full encoding without output, so the picture is compressed twice. */
    if (!png_image_write_get_memory_size(image, size, 0, rgba, 0, NULL)) {
        set_err(err, err_size, image.message[0] ? image.message : "PNG encoding failed");
        png_image_free(&image);
        return -1;
    }
    buf = (unsigned char*)malloc(size);
    if (!buf) {
        set_err(err, err_size, "out of memory");
        png_image_free(&image);
        return -3;
    }
    /* Takes the same conversion arguments as the measuring pass, so that the measured size fits.
       size goes in as the capacity and comes back as the bytes written. */
    if (!png_image_write_to_memory(&image, buf, &size, 0, rgba, 0, NULL)) {
        set_err(err, err_size, image.message[0] ? image.message : "PNG encoding failed");
        png_image_free(&image);
        free(buf);
        return -1;
    }
    *out = buf;
    *out_size = size;
    return 0;
}

/* Keeps release in the same C runtime as the malloc calls here. NULL is allowed. */
void okavo_codec_free(void* p) {
    free(p);
}
