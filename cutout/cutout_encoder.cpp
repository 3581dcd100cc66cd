// A PNG here is one IHDR, one IDAT holding the zlib stream of all the filtered
// rows, and an IEND. The compressor takes whole buffers only (a zlib stream
// cannot be put together from separately compressed pieces), so the filtered
// rows are gathered in the one buffer and compressed at the end; the photograph
// shares that buffer, and the file's block serves the caller before it is
// written, which is why a cut-out costs little more than the rows and the file.
#include "cutout/cutout_encoder.h"

#include <libdeflate.h>
#include <webp/encode.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "platform/memory.h"

namespace {

constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// libdeflate's fastest level that still compresses.
constexpr int kDeflateLevel = 1;

void PutBigEndian(unsigned char* at, uint32_t value) {
    at[0] = static_cast<unsigned char>(value >> 24);
    at[1] = static_cast<unsigned char>(value >> 16);
    at[2] = static_cast<unsigned char>(value >> 8);
    at[3] = static_cast<unsigned char>(value);
}

// The chunk whose type and data begin at typeAndData (its length field just
// before) gets its CRC just after the data.
void SealChunk(unsigned char* typeAndData, size_t dataLength) {
    PutBigEndian(typeAndData + 4 + dataLength, libdeflate_crc32(0, typeAndData, 4 + dataLength));
}

struct Compressor {
    libdeflate_compressor* handle = libdeflate_alloc_compressor(kDeflateLevel);
    ~Compressor() {
        if (handle != nullptr) libdeflate_free_compressor(handle);
    }
};

// Signature, IHDR (length, type, 13 bytes, CRC), IDAT's length and type; then
// the stream, IDAT's CRC and IEND.
constexpr size_t kPngHead = 8 + 25 + 8;
constexpr size_t kPngTail = 4 + 12;

}  // namespace

CutoutEncoder::CutoutEncoder(cv::Size size, const CutoutOptions& options)
    : m_size(size), m_options(options) {
    CV_Assert(size.width > 0 && size.height > 0);
    const size_t width = static_cast<size_t>(size.width);
    const size_t height = static_cast<size_t>(size.height);
    m_rowBytes = options.format == CutoutFormat::Png ? 1 + 4 * width : 4 * width;
    // At least the photograph's size, for PhotoPlace.
    m_bufferSize = std::max(m_rowBytes, 3 * width) * height;
    m_buffer = TakeBuffer(m_bufferSize);
    m_source.resize(3 * width);
    if (options.format == CutoutFormat::Png) {
        m_row.resize(4 * width);
        m_above.assign(4 * width, 0);
    }
}

CutoutEncoder::~CutoutEncoder() { GiveUpBuffer(); }

CutoutEncoder::Block& CutoutEncoder::SpareBuffer() {
    static Block spare;
    return spare;
}

CutoutEncoder::Block CutoutEncoder::TakeBuffer(size_t size) {
    Block& spare = SpareBuffer();
    // Not a block far larger than needed: it would keep its pages.
    if (spare && spare.get_deleter().size >= size && spare.get_deleter().size - size <= size / 4)
        return std::move(spare);
    spare.reset();
    return MapBlock(size);
}

void CutoutEncoder::GiveUpBuffer() {
    if (m_buffer) SpareBuffer() = std::move(m_buffer);
}

void CutoutEncoder::Unmap::operator()(unsigned char* block) const {
    platform::UnmapMemory(block, size);
}

CutoutEncoder::Block CutoutEncoder::MapBlock(size_t size) {
    auto* block = static_cast<unsigned char*>(platform::MapLargeMemory(size));
    if (block == nullptr) throw std::bad_alloc();
    return Block(block, Unmap{size});
}

void CutoutEncoder::DropBufferPages() { platform::DropPages(m_buffer.get(), m_bufferSize); }

unsigned char* CutoutEncoder::Scratch(size_t bytes) {
    CV_Assert(m_fileSize == 0);  // before Finish
    if (!m_file || m_file.get_deleter().size < bytes) {
        size_t size = bytes;
        if (m_options.format == CutoutFormat::Png) {
            Compressor compressor;
            if (compressor.handle == nullptr) throw std::bad_alloc();
            size = std::max(size, kPngHead + kPngTail +
                                      libdeflate_zlib_compress_bound(compressor.handle,
                                                                     m_rowBytes * m_size.height));
        }
        m_file.reset();
        m_file = MapBlock(size);
    }
    return m_file.get();
}

cv::Mat CutoutEncoder::PhotoPlace() {
    // Row y of the photograph begins at tail + 3 w y, and the buffer's rows up
    // to y end at (y + 1) rowBytes, never past it: rowBytes - 3 w is at most
    // w + 1, and tail is at least h (w + 1).
    const size_t photoBytes = 3 * static_cast<size_t>(m_size.width) * m_size.height;
    return cv::Mat(m_size, CV_8UC3, m_buffer.get() + (m_bufferSize - photoBytes));
}

void CutoutEncoder::AddRows(const cv::Mat& photo8U3C, const cv::Mat& alpha8U1C) {
    CV_Assert(m_buffer && photo8U3C.type() == CV_8UC3 && alpha8U1C.type() == CV_8UC1 &&
              photo8U3C.size() == alpha8U1C.size() && photo8U3C.cols == m_size.width &&
              m_rowsAdded + photo8U3C.rows <= m_size.height);
    const int width = m_size.width;
    for (int y = 0; y < photo8U3C.rows; ++y) {
        std::memcpy(m_source.data(), photo8U3C.ptr<unsigned char>(y), 3 * width);
        const unsigned char* alpha = alpha8U1C.ptr<unsigned char>(y);
        if (m_options.format == CutoutFormat::Png) {
            AddPngRow(m_source.data(), alpha);
        } else {
            unsigned char* out = m_buffer.get() + m_rowBytes * m_rowsAdded;
            const unsigned char* bgr = m_source.data();
            const bool clear = m_options.clearUnderTransparent;
            for (int x = 0; x < width; ++x) {
                const bool hidden = clear && alpha[x] == 0;
                out[4 * x] = hidden ? 0 : bgr[3 * x];
                out[4 * x + 1] = hidden ? 0 : bgr[3 * x + 1];
                out[4 * x + 2] = hidden ? 0 : bgr[3 * x + 2];
                out[4 * x + 3] = alpha[x];
            }
        }
        ++m_rowsAdded;
    }
}

void CutoutEncoder::AddPngRow(const unsigned char* bgr, const unsigned char* alpha) {
    const int width = m_size.width;
    unsigned char* raw = m_row.data();
    for (int x = 0; x < width; ++x) {
        raw[4 * x] = bgr[3 * x + 2];
        raw[4 * x + 1] = bgr[3 * x + 1];
        raw[4 * x + 2] = bgr[3 * x];
        raw[4 * x + 3] = alpha[x];
    }
    if (m_options.clearUnderTransparent)
        for (int x = 0; x < width; ++x)
            if (alpha[x] == 0) raw[4 * x] = raw[4 * x + 1] = raw[4 * x + 2] = 0;

    unsigned char* out = m_buffer.get() + m_rowBytes * m_rowsAdded;
    const size_t n = 4 * static_cast<size_t>(width);
    unsigned char* filtered = out + 1;
    switch (m_options.pngFilter) {
        case PngFilter::None:
            out[0] = 0;
            std::memcpy(filtered, raw, n);
            break;
        case PngFilter::Sub:
            out[0] = 1;
            std::memcpy(filtered, raw, 4);
            for (size_t i = 4; i < n; ++i)
                filtered[i] = static_cast<unsigned char>(raw[i] - raw[i - 4]);
            break;
        case PngFilter::Up: {
            out[0] = 2;
            const unsigned char* above = m_above.data();
            for (size_t i = 0; i < n; ++i)
                filtered[i] = static_cast<unsigned char>(raw[i] - above[i]);
            break;
        }
    }
    m_row.swap(m_above);
}

bool CutoutEncoder::Finish() {
    CV_Assert(m_rowsAdded == m_size.height);
    const bool done = m_options.format == CutoutFormat::Png ? FinishPng() : FinishWebP();
    GiveUpBuffer();
    return done;
}

const unsigned char* CutoutEncoder::FileBytes() const {
    return m_options.format == CutoutFormat::Png ? m_file.get() : m_webp.data();
}

size_t CutoutEncoder::FileSize() const { return m_fileSize; }

bool CutoutEncoder::FinishPng() {
    Compressor compressor;
    if (compressor.handle == nullptr) return false;
    const size_t inputSize = m_rowBytes * m_size.height;
    const size_t head = kPngHead;
    const size_t bound = libdeflate_zlib_compress_bound(compressor.handle, inputSize);
    // Only the pages the stream fills (or Scratch's user did) are ever touched.
    if (!m_file || m_file.get_deleter().size < head + bound + kPngTail)
        m_file = MapBlock(head + bound + kPngTail);
    unsigned char* p = m_file.get();
    std::memcpy(p, kSignature, 8);
    PutBigEndian(p + 8, 13);
    std::memcpy(p + 12, "IHDR", 4);
    PutBigEndian(p + 16, static_cast<uint32_t>(m_size.width));
    PutBigEndian(p + 20, static_cast<uint32_t>(m_size.height));
    const unsigned char ihdr[5] = {8, 6, 0, 0, 0};  // 8 bits, RGBA, deflate, filters, no interlace
    std::memcpy(p + 24, ihdr, 5);
    SealChunk(p + 12, 13);
    const size_t streamSize =
        libdeflate_zlib_compress(compressor.handle, m_buffer.get(), inputSize, p + head, bound);
    GiveUpBuffer();
    if (streamSize == 0 || streamSize > 0x7FFFFFFFu) return false;
    PutBigEndian(p + head - 8, static_cast<uint32_t>(streamSize));
    std::memcpy(p + head - 4, "IDAT", 4);
    SealChunk(p + head - 4, streamSize);
    unsigned char* end = p + head + streamSize + 4;
    PutBigEndian(end, 0);
    std::memcpy(end + 4, "IEND", 4);
    SealChunk(end + 4, 0);
    m_fileSize = static_cast<size_t>(end + 12 - p);
    return true;
}

bool CutoutEncoder::FinishWebP() {
    m_file.reset();  // Scratch's block
    if (m_size.width > WEBP_MAX_DIMENSION || m_size.height > WEBP_MAX_DIMENSION) return false;
    WebPConfig config;
    if (!WebPConfigInit(&config) || !WebPConfigLosslessPreset(&config, 0)) return false;
    // Colours under full transparency are kept as they were given.
    config.exact = 1;
    WebPPicture picture;
    if (!WebPPictureInit(&picture)) return false;
    picture.use_argb = 1;
    picture.width = m_size.width;
    picture.height = m_size.height;
    // Blue, green, red, alpha bytes are the encoder's 32-bit ARGB words on a
    // little-endian machine: it reads the buffer where it lies.
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "BGRA bytes as ARGB words");
    picture.argb = reinterpret_cast<uint32_t*>(m_buffer.get());
    picture.argb_stride = m_size.width;
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    const bool encoded = WebPEncode(&config, &picture) != 0;
    WebPPictureFree(&picture);  // frees nothing of the buffer, which it does not own
    if (encoded) m_webp.assign(writer.mem, writer.mem + writer.size);
    m_fileSize = m_webp.size();
    WebPMemoryWriterClear(&writer);
    return encoded;
}
