#pragma once
// Masked zero-mean normalised cross-correlation of one fixed pattern against
// windows of an image, evaluated window by window (for the few positions a
// coarse-to-fine search refines).  Internal to the image library.
#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

// A w x h mask of 255 inside, 0 outside, from mask's non-zero pixels; all 255
// when mask is missing or is not 8-bit w x h (a wrong mask never narrows
// what a matcher inspects).
cv::Mat NormalisedMask(int w, int h, const cv::Mat& mask);

// The vector kernels the sums take: SSE2 (or plain loops) everywhere, AVX2
// where the processor has it (the default there).  Every kernel gives the
// same exact integer sums; a test sets each in turn.
enum class NccKernels { Base,
                        Avx2 };
// Those this processor runs, the default last.
std::vector<NccKernels> NccKernelsAvailable();
// One it runs, else Base.
void SetNccKernels(NccKernels k);
// Whether the AVX2 kernels are chosen (the turn of a model takes them too).
bool WideKernels();

class MaskedNcc {
public:
    MaskedNcc() = default;
    // pattern and mask: 8-bit, same size; mask empty or all non-zero = full.
    void set(const cv::Mat& pattern, const cv::Mat& mask) { setRows(pattern, mask, 1, pattern.rows); }
    // A window of windowRows rows of which only every rowStep-th counts
    // (rows 0, rowStep, 2 rowStep, ...): pattern and mask hold those rows
    // only.  A large pattern locates as well on a sample of its rows, at a
    // fraction of the cost.  A mask of 0 and 255 is shared, not copied: it
    // must not be written to afterwards.
    void setRows(const cv::Mat& pattern, const cv::Mat& mask, int rowStep, int windowRows);

    bool empty() const { return n_ <= 0; }
    cv::Size size() const { return {pattern_.cols, windowRows_}; }
    int rowStep() const { return rowStep_; }
    int count() const { return static_cast<int>(n_); }
    double mean() const { return n_ > 0 ? sT_ / n_ : 0; }
    double stddev() const;   // of the pattern inside the mask
    bool fullMask() const { return full_; }
    // What its own buffers take: the masked pattern, and the mask unless it
    // is `shared`'s buffer.
    size_t bytes(const cv::Mat& shared = cv::Mat()) const
    {
        return pattern_.total() + (mask_.data == shared.data ? 0 : mask_.total());
    }

    struct Window {
        double ncc = -1;     // -1..1; -1 when either side is flat
        double mean = 0;     // mean of the window inside the mask
        double stddev = 0;   // standard deviation of the window inside the mask
    };
    // Window of `image` with top-left (x, y); must lie inside the image.
    Window at(const cv::Mat& image, int x, int y) const;
    // The window's sums that depend on the mask and the row step only, not
    // on the pattern: patterns turned under one kept mask share them, so a
    // window scored at several angles needs them once.
    struct WindowSums {
        int64_t sI = 0, sII = 0;
    };
    WindowSums sumsAt(const cv::Mat& image, int x, int y) const;
    // at() with the window's sums given: sumsAt of a pattern with the same
    // mask and row step, at the same place.
    Window at(const cv::Mat& image, int x, int y, const WindowSums& sums) const;
    // The window's correlation with its pixels at 0 or 255 left out (a
    // clipped highlight or shadow shows nothing of the pattern): -1 when
    // too little is left or either side is flat there.
    double knownAt(const cv::Mat& image, int x, int y) const;
    // The same window cut into grid x grid tiles: the median of the tiles'
    // correlations, over the tiles with texture in the pattern.  Something
    // lying over less than half the tiles does not move it much, where it
    // can pull the whole window's correlation down to that of a wrong place.
    // -1 when no tile has texture.
    double tiledAt(const cv::Mat& image, int x, int y, int grid) const;
    // The mean of the textured tiles' correlations, those below 0 taken as
    // 0: how much of the pattern the window shows.  Something lying over a
    // share of the tiles lowers it by about that share; a wrong place keeps
    // it low however the tiles fall.  -1 when no tile has texture.
    // saturatedUnknown: window pixels at 0 or 255 are left out (a clipped
    // highlight or shadow shows nothing of the pattern, right place or not).
    // rowEvery: only every rowEvery-th row of each tile is read (a glance
    // that tells places apart at a fraction of the cost).
    double agreementAt(const cv::Mat& image, int x, int y, int grid, bool saturatedUnknown = false,
                       int rowEvery = 1) const;
    // Per tile of the same cut (grid x grid, row by row): 1 where the
    // window's correlation reaches least, 0 elsewhere (and for tiles flat in
    // the pattern): where the window agrees with the pattern, so a second
    // look can leave out what lies over it.  count: how many tiles agree;
    // textured: how many tiles have texture.
    std::vector<uchar> agreeingTiles(const cv::Mat& image, int x, int y, int grid, double least, int* count = nullptr,
                                     int* textured = nullptr, bool saturatedUnknown = false) const;

    // The pattern's sums over each tile of a grid x grid cut, made once per
    // pattern: with them the correlation over any choice of tiles takes one
    // pass over those tiles of a window, and no pattern is masked anew.
    struct TileSums {
        int grid = 0;
        std::vector<cv::Rect> rects;   // in the pattern's (sampled) rows, row by row
        std::vector<double> n, sT, sTT;
    };
    TileSums tileSums(int grid) const;
    // The correlation over the tiles whose flag is set (flags as
    // agreeingTiles gives them, sums from tileSums of the same grid): the
    // measure of this pattern with its mask cut to those tiles.  -1 when
    // either side is flat there.
    double nccOnTiles(const cv::Mat& image, int x, int y, const TileSums& sums, const std::vector<uchar>& use) const;
    // The window's sums over those tiles: like sumsAt they depend on the
    // mask and the row step only, so patterns turned under one kept mask
    // share them, and a place scored at several angles needs them once.
    WindowSums sumsOnTiles(const cv::Mat& image, int x, int y, const TileSums& sums,
                           const std::vector<uchar>& use) const;
    // nccOnTiles with the window's sums given (sumsOnTiles of a pattern with
    // the same mask and row step, at the same place and tiles): one product
    // per pixel.
    double nccOnTiles(const cv::Mat& image, int x, int y, const TileSums& sums, const std::vector<uchar>& use,
                      const WindowSums& window) const;

private:
    struct Tile {
        int index;   // in the grid, row by row
        double ncc;
    };
    // The textured tiles of the window cut grid x grid and their correlations.
    std::vector<Tile> tiles(const cv::Mat& image, int x, int y, int grid, bool saturatedUnknown = false,
                            int rowEvery = 1) const;
    cv::Rect tileRect(int grid, int tx, int ty) const;
    Window combined(double sI, double sII, double sTI) const;
    // The measure over the chosen tiles from the window's sums there.
    static double onTiles(const TileSums& sums, const std::vector<uchar>& use, double sI, double sII, double sTI);

    cv::Mat pattern_;   // pattern with masked-out pixels set to 0
    cv::Mat mask_;      // 255 inside, empty when the mask is full
    bool full_ = true;
    int rowStep_ = 1, windowRows_ = 0;
    double n_ = 0, sT_ = 0, sTT_ = 0;
};
