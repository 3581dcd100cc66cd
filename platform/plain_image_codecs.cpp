#include "platform/plain_image_codecs.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
// jerror.h after jpeglib.h: the warning codes.
#include <jerror.h>

#include "platform/memory.h"

namespace platform {

namespace {

// The image library's bounds on what it loads, which it lets the environment
// lower or raise; read once, as it does. A picture at a bound itself is left
// to the library.
unsigned long long Bound(const char* variable, unsigned long long standard) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') return standard;
    char* end = nullptr;
    const unsigned long long bound = std::strtoull(value, &end, 10);
    // Text after the number voids the whole value: "5000" gives 5000, "5000px" the standard bound.
    return *end == '\0' ? bound : standard;
}

bool WithinBounds(unsigned long long width, unsigned long long height) {
    static const unsigned long long mostWidth = Bound("OPENCV_IO_MAX_IMAGE_WIDTH", 1ULL << 20);
    static const unsigned long long mostHeight = Bound("OPENCV_IO_MAX_IMAGE_HEIGHT", 1ULL << 20);
    static const unsigned long long mostPixels = Bound("OPENCV_IO_MAX_IMAGE_PIXELS", 1ULL << 30);
    // The pixel bound can decide alone: 40000 by 30000 passes both standard side bounds, but its
    // 1200000000 pixels exceed 1 << 30 (1073741824).
    return width > 0 && height > 0 && width < mostWidth && height < mostHeight &&
           width * height < mostPixels;
}

// libjpeg reports a fatal error through error_exit, which must not return:
// it jumps back to the call that set the mark.
struct JpegErrors {
    // Must stay the first member: libjpeg holds a pointer to it alone, which JumpBack casts back
    // to the whole struct.
    jpeg_error_mgr manager;
    std::jmp_buf mark;
};

void JumpBack(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->mark, 1);
}

// Replaces libjpeg's printing on the error stream. Warnings are still counted in num_warnings,
// which DecodePlainJpeg reads.
void StayQuiet(j_common_ptr) {}

bool PlainPicture(const cv::Mat& image) {
    return !image.empty() && image.depth() == CV_8U &&
           (image.channels() == 1 || image.channels() == 3) && image.dims == 2;
}

bool IsExif(const jpeg_marker_struct& m) {
    return m.marker == JPEG_APP0 + 1 && m.data_length >= 6 &&
           std::memcmp(m.data, "Exif\0\0", 6) == 0;
}

// The orientation (1 to 8) the Exif segment's first directory records, 1
// where it records none; 0 for anything else and for a segment that cannot
// be read plainly: the library decides those.
int ExifOrientation(const jpeg_marker_struct& m) {
    const unsigned char* tiff = m.data + 6;
    const size_t size = m.data_length - 6;
    if (size < 8 || tiff[0] != tiff[1] || (tiff[0] != 'I' && tiff[0] != 'M')) return 0;
    const bool little = tiff[0] == 'I';
    auto u16 = [&](size_t at) -> unsigned {
        return little ? tiff[at] | tiff[at + 1] << 8 : tiff[at] << 8 | tiff[at + 1];
    };
    auto u32 = [&](size_t at) -> size_t {
        return little ? u16(at) | static_cast<size_t>(u16(at + 2)) << 16
                      : static_cast<size_t>(u16(at)) << 16 | u16(at + 2);
    };
    if (u16(2) != 42) return 0;
    const size_t directory = u32(4);
    if (directory < 8 || directory > size - 2) return 0;
    const size_t entries = u16(directory);
    if (entries > (size - directory - 2) / 12) return 0;
    int orientations = 0;
    unsigned orientation = 1;
    for (size_t i = 0; i < entries; ++i) {
        const size_t entry = directory + 2 + 12 * i;
        if (u16(entry) != 0x0112) continue;
        ++orientations;
        // One short.
        orientation = u16(entry + 2) == 3 && u32(entry + 4) == 1 ? u16(entry + 8) : 0;
    }
    return orientations <= 1 && orientation <= 8 ? static_cast<int>(orientation) : 0;
}

// The orientation the picture is shown in, as the library reads it: from the
// first APP1 segment alone (an XMP segment often follows the Exif one), whose
// data past its first six bytes it takes for Exif's TIFF directory whatever
// they are. That segment's orientation when it is Exif, 1 when there is none
// or the segment cannot pass for a TIFF directory (XMP); 0 for anything else,
// Exif that is not read plainly among it.
int PictureOrientation(const jpeg_decompress_struct& info) {
    for (jpeg_saved_marker_ptr m = info.marker_list; m != nullptr; m = m->next) {
        if (m->marker != JPEG_APP0 + 1) continue;
        if (IsExif(*m)) return ExifOrientation(*m);
        const bool tiffLike = m->data_length >= 8 && m->data[6] == m->data[7] &&
                              (m->data[6] == 'I' || m->data[6] == 'M');
        return tiffLike ? 0 : 1;
    }
    return 1;
}

// The picture as stored turned to the orientation (2 to 8) it is shown in,
// into upright: the image library's flips and transpositions.
void ShowUpright(const cv::Mat& stored, int orientation, cv::Mat* upright) {
    if (orientation <= 4) {
        cv::flip(stored, *upright, orientation == 2 ? 1 : orientation == 3 ? -1 : 0);
        return;
    }
    cv::transpose(stored, *upright);
    if (orientation != 5)
        cv::flip(*upright, *upright, orientation == 6 ? 1 : orientation == 7 ? -1 : 0);
}

// A JPEG of many scans (progressive, say) is held whole by the decoder as its
// coefficients (two bytes a sample: twice the picture's own memory when the
// chroma is not halved) until its rows are made, which happens top to bottom;
// the coefficients' rows above those being read are read no more, and their
// pages are given back as the rows are made, so that the coefficients and the
// picture are never held whole at one time. The decoder's memory manager hands
// the rows out through a method it lets its callers replace; the k-th array
// handed out while the rows are made is the k-th component's that the output
// needs, as the decoder reads them in order. A stretch between two rows handed
// out is given back only when it is exactly that many rows of that component
// apart, so one run of the array's own memory.
// A plain picture has one component or three.
constexpr int kMostComponents = 3;

struct CoefficientRows {
    JBLOCKARRAY(*access)
    (j_common_ptr, jvirt_barray_ptr, JDIMENSION, JDIMENSION, boolean) = nullptr;
    bool making = false;
    int arrays = 0;
    jvirt_barray_ptr array[kMostComponents] = {};
    size_t rowBytes[kMostComponents] = {};
    JDIMENSION row[kMostComponents] = {};
    JBLOCKROW at[kMostComponents] = {};
};

JBLOCKARRAY AccessCoefficientRows(j_common_ptr common, jvirt_barray_ptr array, JDIMENSION first,
                                  JDIMENSION count, boolean writable) {
    auto* rows = static_cast<CoefficientRows*>(common->client_data);
    JBLOCKARRAY handed = rows->access(common, array, first, count, writable);
    if (!rows->making || writable) return handed;
    int k = 0;
    while (k < rows->arrays && rows->array[k] != array) ++k;
    if (k == rows->arrays) {
        if (k == kMostComponents || rows->rowBytes[k] == 0) return handed;
        rows->array[k] = array;
        rows->arrays = k + 1;
    } else if (first > rows->row[k]) {
        const auto* from = reinterpret_cast<unsigned char*>(rows->at[k]);
        const auto* to = reinterpret_cast<unsigned char*>(handed[0]);
        if (to > from &&
            static_cast<size_t>(to - from) == (first - rows->row[k]) * rows->rowBytes[k])
            DropPages(rows->at[k], static_cast<size_t>(to - from));
    } else {
        return handed;
    }
    rows->row[k] = first;
    rows->at[k] = handed[0];
    return handed;
}

// Once the decoder has read all the scans: the rows of the components the
// output needs, as the decoder keeps them.
void WatchCoefficientRows(jpeg_decompress_struct& info, CoefficientRows* rows) {
    int k = 0;
    for (int c = 0; c < info.num_components && k < kMostComponents; ++c) {
        const jpeg_component_info& component = info.comp_info[c];
        if (!component.component_needed) continue;
        const size_t blocks = (component.width_in_blocks + component.h_samp_factor - 1) /
                              component.h_samp_factor * component.h_samp_factor;
        rows->rowBytes[k++] = blocks * sizeof(JBLOCK);
    }
    rows->making = true;
}

// The scan decoded into *upright when the picture is shown as stored, and
// into *stored otherwise; *orientation as PictureOrientation tells it.
// beside is called before the decoder takes memory of the picture's size
// beside the picture (a JPEG of many scans, a turned one).
bool DecodeScan(const std::vector<unsigned char>& bytes, int channels, cv::Mat* upright,
                cv::Mat* stored, int* orientation, const std::function<void()>& beside) {
    jpeg_decompress_struct info;
    JpegErrors errors;
    CoefficientRows coefficientRows;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = JumpBack;
    errors.manager.output_message = StayQuiet;
    bool decoded = false;
    if (setjmp(errors.mark) != 0) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    info.client_data = &coefficientRows;
    coefficientRows.access = info.mem->access_virt_barray;
    info.mem->access_virt_barray = AccessCoefficientRows;
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
    const bool plain = jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK &&
                       (*orientation = PictureOrientation(info)) != 0 && info.data_precision == 8 &&
                       ((info.num_components == 1 && info.jpeg_color_space == JCS_GRAYSCALE) ||
                        (info.num_components == 3 && info.jpeg_color_space == JCS_YCbCr)) &&
                       WithinBounds(info.image_width, info.image_height);
    if (plain) {
        // Grey from colour is the luma channel, as the image library reads it.
        info.out_color_space = channels == 3 ? JCS_EXT_BGR : JCS_GRAYSCALE;
        if (beside && (*orientation != 1 || jpeg_has_multiple_scans(&info))) beside();
        jpeg_start_decompress(&info);
        WatchCoefficientRows(info, &coefficientRows);
        cv::Mat* picture = *orientation == 1 ? upright : stored;
        picture->create(static_cast<int>(info.output_height), static_cast<int>(info.output_width),
                        CV_8UC(channels));
        while (info.output_scanline < info.output_height) {
            JSAMPROW row = picture->ptr<unsigned char>(static_cast<int>(info.output_scanline));
            jpeg_read_scanlines(&info, &row, 1);
        }
        jpeg_finish_decompress(&info);
        // A damaged scan decodes with a warning and filled-in rows; the image
        // library decides what to make of it.
        decoded = errors.manager.num_warnings == 0;
    }
    jpeg_destroy_decompress(&info);
    return decoded;
}

// The orientation tag (1 to 8) of the Exif data saved with the header, 1 when
// there is none or it cannot be read.
int ExifOrientation(const jpeg_decompress_struct& info) {
    for (jpeg_saved_marker_ptr m = info.marker_list; m != nullptr; m = m->next) {
        if (m->marker != JPEG_APP0 + 1 || m->data_length < 14 ||
            std::memcmp(m->data, "Exif\0\0", 6) != 0)
            continue;
        const unsigned char* tiff = m->data + 6;
        const size_t size = m->data_length - 6;
        const bool big = tiff[0] == 'M' && tiff[1] == 'M';
        if (!big && !(tiff[0] == 'I' && tiff[1] == 'I')) return 1;
        const auto read = [&](size_t at, int bytes) {
            unsigned long value = 0;
            for (int k = 0; k < bytes; ++k)
                value |= static_cast<unsigned long>(tiff[at + k])
                         << (8 * (big ? bytes - 1 - k : k));
            return value;
        };
        const unsigned long ifd = read(4, 4);
        if (ifd + 2 > size) return 1;
        const unsigned long entries = read(ifd, 2);
        for (unsigned long e = 0; e < entries && ifd + 2 + 12 * (e + 1) <= size; ++e) {
            const size_t at = ifd + 2 + 12 * e;
            if (read(at, 2) != 0x0112 || read(at + 2, 2) != 3) continue;
            const unsigned long value = read(at + 8, 2);
            return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
        }
        return 1;
    }
    return 1;
}

// Turns the picture as the orientation tag says, in the image library's way.
cv::Mat Upright(const cv::Mat& picture, int orientation) {
    cv::Mat turned;
    switch (orientation) {
        case 2:
            cv::flip(picture, turned, 1);
            return turned;
        case 3:
            cv::flip(picture, turned, -1);
            return turned;
        case 4:
            cv::flip(picture, turned, 0);
            return turned;
        case 5:
            cv::transpose(picture, turned);
            return turned;
        case 6:
            cv::transpose(picture, turned);
            cv::flip(turned, turned, 1);
            return turned;
        case 7:
            cv::transpose(picture, turned);
            cv::flip(turned, turned, -1);
            return turned;
        case 8:
            cv::transpose(picture, turned);
            cv::flip(turned, turned, 0);
            return turned;
        default:
            return picture;
    }
}

// The decoder's errors jump back; its warnings are kept, the first one that
// means damaged picture data with its text.
struct PhotoErrors {
    JpegErrors jump;
    char damage[JMSG_LENGTH_MAX] = "";
};

void KeepWarning(j_common_ptr info, int level) {
    if (level != -1) return;  // trace messages
    auto* errors = reinterpret_cast<PhotoErrors*>(info->err);
    ++errors->jump.manager.num_warnings;
    const int code = errors->jump.manager.msg_code;
    const bool damage = code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER ||
                        code == JWRN_MUST_RESYNC || code == JWRN_HUFF_BAD_CODE;
    if (damage && errors->damage[0] == '\0')
        errors->jump.manager.format_message(info, errors->damage);
}

// libpng hands over its output piece by piece; the pointer is the vector given to
// png_set_write_fn.
void AppendPng(png_structp png, png_bytep data, png_size_t count) {
    auto* bytes = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(png));
    bytes->insert(bytes->end(), data, data + count);
}

// Bytes in a vector need no flushing, but without a function here libpng would use its default,
// which takes the pointer for a FILE.
void FlushNothing(png_structp) {}

// Reads a PNG from its bytes in memory.
struct PngSource {
    const std::vector<unsigned char>* bytes;
    size_t at;
};

void ReadPng(png_structp png, png_bytep data, png_size_t count) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (source->bytes->size() - source->at < count) png_error(png, "the file ends early");
    std::memcpy(data, source->bytes->data() + source->at, count);
    source->at += count;
}

// A PNG's faults end its decoding quietly: warnings are dropped, an error
// jumps back to the decoder (the library's own handler would print it first).
void PngWarning(png_structp, png_const_charp) {}
void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

}  // namespace

namespace {

// What a plain PNG decoder makes of one header: whether it takes the picture
// (8 bits a sample, not interlaced, no transparent colour, no Exif data to
// turn it by, of a size the library loads), and then its rows, read one after
// the other by readRow(png, y), once prepare(png, width, height) has set the
// reading up. Neither may hold anything that needs destroying across a call
// into the decoder: its errors jump past them.
struct PlainPngReader {
    std::function<bool(int colourType)> takes;
    std::function<void(png_structp, int width, int height)> prepare;
    std::function<void(png_structp, int y)> readRow;
};

// True when the reader took the PNG and every row was read.
bool ReadPlainPng(const std::vector<unsigned char>& bytes, const PlainPngReader& reader) {
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    PngSource source{&bytes, 0};
    png_set_read_fn(png, &source, ReadPng);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (!reader.takes(png_get_color_type(png, info)) || png_get_bit_depth(png, info) != 8 ||
        png_get_valid(png, info, PNG_INFO_tRNS) != 0 ||
        png_get_valid(png, info, PNG_INFO_eXIf) != 0 ||
        png_get_interlace_type(png, info) != PNG_INTERLACE_NONE || !WithinBounds(width, height)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    reader.prepare(png, static_cast<int>(width), static_cast<int>(height));
    for (int y = 0; y < static_cast<int>(height); ++y) reader.readRow(png, y);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

}  // namespace

cv::Mat DecodePlainGreyPng(const std::vector<unsigned char>& bytes) {
    cv::Mat picture;
    const PlainPngReader reader{
        [](int colourType) { return colourType == PNG_COLOR_TYPE_GRAY; },
        [&](png_structp, int width, int height) { picture.create(height, width, CV_8UC1); },
        [&](png_structp png, int y) { png_read_row(png, picture.ptr<unsigned char>(y), nullptr); }};
    if (!ReadPlainPng(bytes, reader)) picture.release();
    return picture;
}

bool DecodePlainColourPngInto(const std::vector<unsigned char>& bytes, cv::Mat* picture,
                              cv::Mat* alpha) {
    bool withAlpha = false;
    std::vector<unsigned char> row;
    const PlainPngReader reader{[&](int colourType) {
                                    withAlpha = colourType == PNG_COLOR_TYPE_RGB_ALPHA;
                                    return withAlpha || colourType == PNG_COLOR_TYPE_RGB;
                                },
                                [&](png_structp png, int width, int height) {
                                    png_set_bgr(png);
                                    picture->create(height, width, CV_8UC3);
                                    if (!withAlpha) return;
                                    alpha->create(height, width, CV_8UC1);
                                    row.resize(4 * static_cast<size_t>(width));
                                },
                                [&](png_structp png, int y) {
                                    unsigned char* bgr = picture->ptr<unsigned char>(y);
                                    if (!withAlpha) {
                                        png_read_row(png, bgr, nullptr);
                                        return;
                                    }
                                    png_read_row(png, row.data(), nullptr);
                                    unsigned char* a = alpha->ptr<unsigned char>(y);
                                    for (int x = 0; x < picture->cols; ++x) {
                                        bgr[3 * x] = row[4 * x];
                                        bgr[3 * x + 1] = row[4 * x + 1];
                                        bgr[3 * x + 2] = row[4 * x + 2];
                                        a[x] = row[4 * x + 3];
                                    }
                                }};
    if (!ReadPlainPng(bytes, reader)) return false;
    if (!withAlpha) alpha->release();
    return true;
}

cv::Mat DecodePlainJpeg(const std::vector<unsigned char>& bytes, int channels) {
    cv::Mat picture;
    if (!DecodePlainJpegInto(bytes, &picture, channels)) picture.release();
    return picture;
}

JpegPhoto DecodeJpegPhoto(const std::vector<unsigned char>& bytes, unsigned long long mostPixels) {
    JpegPhoto photo;
    if (bytes.size() < 3 || bytes[0] != 0xFF || bytes[1] != 0xD8 || bytes[2] != 0xFF) return photo;
    jpeg_decompress_struct info;
    PhotoErrors errors;
    info.err = jpeg_std_error(&errors.jump.manager);
    errors.jump.manager.error_exit = JumpBack;
    errors.jump.manager.emit_message = KeepWarning;
    errors.jump.manager.output_message = StayQuiet;
    if (setjmp(errors.jump.mark) != 0) {
        jpeg_destroy_decompress(&info);
        // A file cut off inside its header, or data the decoder gives up on.
        photo.picture.release();
        photo.result = JpegPhoto::Result::Other;
        return photo;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&info);
        return photo;
    }
    photo.declared =
        cv::Size(static_cast<int>(info.image_width), static_cast<int>(info.image_height));
    const unsigned long long pixels =
        static_cast<unsigned long long>(info.image_width) * info.image_height;
    const bool handled = info.data_precision == 8 &&
                         ((info.num_components == 1 && info.jpeg_color_space == JCS_GRAYSCALE) ||
                          (info.num_components == 3 && (info.jpeg_color_space == JCS_YCbCr ||
                                                        info.jpeg_color_space == JCS_RGB)));
    if (pixels > mostPixels) {
        photo.result = JpegPhoto::Result::TooLarge;
    } else if (handled && WithinBounds(info.image_width, info.image_height)) {
        // Read before the decoding ends: finishing it frees the saved markers.
        const int orientation = ExifOrientation(info);
        info.out_color_space = JCS_EXT_BGR;
        jpeg_start_decompress(&info);
        try {
            photo.picture.create(static_cast<int>(info.output_height),
                                 static_cast<int>(info.output_width), CV_8UC3);
        } catch (...) {
            jpeg_destroy_decompress(&info);
            return photo;  // no memory for it: left to the image library to fail on
        }
        while (info.output_scanline < info.output_height) {
            JSAMPROW row = photo.picture.ptr<unsigned char>(static_cast<int>(info.output_scanline));
            jpeg_read_scanlines(&info, &row, 1);
        }
        jpeg_finish_decompress(&info);
        if (errors.damage[0] != '\0') {
            photo.result = JpegPhoto::Result::Damaged;
            photo.problem = errors.damage;
            photo.picture.release();
        } else {
            photo.result = JpegPhoto::Result::Decoded;
            photo.picture = Upright(photo.picture, orientation);
        }
    }
    jpeg_destroy_decompress(&info);
    return photo;
}

bool DecodePlainJpegInto(const std::vector<unsigned char>& bytes, cv::Mat* picture, int channels,
                         const std::function<void()>& beside) {
    CV_Assert(channels == 1 || channels == 3);
    if (bytes.size() < 3 || bytes[0] != 0xFF || bytes[1] != 0xD8 || bytes[2] != 0xFF) return false;
    cv::Mat stored;
    int orientation = 0;
    if (!DecodeScan(bytes, channels, picture, &stored, &orientation, beside)) return false;
    if (orientation != 1) ShowUpright(stored, orientation, picture);
    return true;
}

bool EncodePlainJpeg(const cv::Mat& image, std::vector<unsigned char>* bytes) {
    if (!PlainPicture(image)) return false;
    jpeg_compress_struct info;
    JpegErrors errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = JumpBack;
    errors.manager.output_message = StayQuiet;
    // Given a null buffer, jpeg_mem_dest allocates one and leaves it to the caller to free.
    // Pointer and size are final only after jpeg_finish_compress.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (setjmp(errors.mark) != 0) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(image.cols);
    info.image_height = static_cast<JDIMENSION>(image.rows);
    info.input_components = image.channels();
    info.in_color_space = image.channels() == 1 ? JCS_GRAYSCALE : JCS_EXT_BGR;
    // Needs in_color_space set, since it derives the file's colour space from it, and must precede
    // jpeg_set_quality, whose tables it would overwrite with its own default.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    for (int y = 0; y < image.rows; ++y) {
        JSAMPROW row = const_cast<unsigned char*>(image.ptr<unsigned char>(y));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    bytes->assign(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return true;
}

bool EncodePlainPng(const cv::Mat& image, std::vector<unsigned char>* bytes) {
    // 16-bit grey too: the partitions' labels.
    const bool labels = !image.empty() && image.type() == CV_16UC1 && image.dims == 2;
    if (!PlainPicture(image) && !labels) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    bytes->clear();
    if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, bytes, AppendPng, FlushNothing);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_compression_level(png, Z_BEST_SPEED);
    png_set_compression_strategy(png, Z_RLE);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.cols),
                 static_cast<png_uint_32>(image.rows), labels ? 16 : 8,
                 image.channels() == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    if (image.channels() == 3) png_set_bgr(png);
    // A PNG holds its samples big-endian.
    const uint16_t one = 1;
    if (labels && *reinterpret_cast<const unsigned char*>(&one) == 1) png_set_swap(png);
    for (int y = 0; y < image.rows; ++y)
        png_write_row(png, const_cast<unsigned char*>(image.ptr<unsigned char>(y)));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace platform
