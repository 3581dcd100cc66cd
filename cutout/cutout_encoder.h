// The encoding of a cut-out, row by row: the photograph's rows and their alpha
// go in top to bottom, and come out as an 8-bit RGBA PNG or a lossless WebP
// with alpha. No picture of four channels is ever made whole beside the
// photograph: the encoder's one large buffer holds the rows as the compressor
// wants them (for a PNG, each row filtered, behind its filter byte), and the
// photograph itself can be decoded into its tail (PhotoPlace), which the rows
// overwrite only once they have been taken from it.
#pragma once

#include <memory>
#include <opencv2/core.hpp>
#include <vector>

enum class CutoutFormat { Png, WebP };

// The PNG row filters on offer: each row stored as it is, or as its
// difference from the pixel to its left, or from the pixel above.
enum class PngFilter { None, Sub, Up };

struct CutoutOptions {
    CutoutFormat format = CutoutFormat::Png;
    // Colour 0 where the alpha is 0: what a viewer shows is unchanged, and the
    // file is much smaller wherever much of the photograph is left out.
    bool clearUnderTransparent = false;
    // The photograph's rows are noisy and alike from one to the next: the
    // difference from the row above compresses best of the three, and costs
    // least.
    PngFilter pngFilter = PngFilter::Up;
};

class CutoutEncoder {
  public:
    // Allocates the buffer (about 4 bytes a pixel; pages are taken only as
    // rows are written). Throws only what allocation throws.
    CutoutEncoder(cv::Size size, const CutoutOptions& options);
    ~CutoutEncoder();
    CutoutEncoder(const CutoutEncoder&) = delete;
    CutoutEncoder& operator=(const CutoutEncoder&) = delete;

    // A picture of the cut-out's size (8-bit, three channels) lying at the
    // buffer's tail. Row y of it is overwritten by the encoder's rows once
    // rows up to y have been added: a photograph decoded here must be read
    // top to bottom, a row no more after its alpha has gone in.
    cv::Mat PhotoPlace();

    // Gives the buffer's pages back to the system before a photograph is
    // decoded into PhotoPlace (they hold the last cut-out's rows, when the
    // buffer was kept from it): for a photograph whose decoding needs memory
    // of its own size beside it.
    void DropBufferPages();

    // At least bytes of memory for the caller until Finish, which then writes
    // the file there: so what the caller needs while the rows go in (the
    // scaled mask, say) and the file, which is made only once they are all
    // in, never take memory at one time. Pages are taken as they are written.
    unsigned char* Scratch(size_t bytes);

    // The next rows: blue, green, red of the photograph and their alpha, of
    // the cut-out's width and one height. Rows of PhotoPlace may be given.
    void AddRows(const cv::Mat& photo8U3C, const cv::Mat& alpha8U1C);

    // Encodes the file, once every row has gone in; false when the encoder
    // fails. The rows' buffer is given up, whatever the outcome.
    bool Finish();

    // The file's bytes, after a Finish that succeeded; they live as long as
    // the encoder.
    const unsigned char* FileBytes() const;
    size_t FileSize() const;

  private:
    void AddPngRow(const unsigned char* bgr, const unsigned char* alpha);
    bool FinishPng();
    bool FinishWebP();

    cv::Size m_size;
    CutoutOptions m_options;
    size_t m_rowBytes;  // of the buffer's rows
    // Mapped: given back whole, and first filled with few page faults.
    struct Unmap {
        size_t size;
        void operator()(unsigned char* block) const;
    };
    using Block = std::unique_ptr<unsigned char[], Unmap>;
    static Block MapBlock(size_t size);
    // The rows' buffer: the last cut-out's if it fits, since a batch's
    // photographs are as a rule of one size and a block mapped anew has
    // every page cleared by the system as it is first written; and the one
    // kept for the next cut-out.
    static Block TakeBuffer(size_t size);
    static Block& SpareBuffer();
    void GiveUpBuffer();
    size_t m_bufferSize;
    Block m_buffer;
    // The file: a PNG's in a mapped block (Scratch's, before Finish), a
    // WebP's from its encoder.
    Block m_file;
    size_t m_fileSize = 0;
    std::vector<unsigned char> m_webp;
    int m_rowsAdded = 0;
    // For a PNG: this row and the one above as RGBA, unfiltered.
    std::vector<unsigned char> m_row, m_above;
    // The photograph's row being turned, copied out first: the buffer's rows
    // overtake the photograph's at the very end.
    std::vector<unsigned char> m_source;
};
