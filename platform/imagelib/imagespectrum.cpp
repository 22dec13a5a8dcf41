#include "imagespectrum.h"

#include <opencv2/imgproc.hpp>

#include <emmintrin.h>

#include <algorithm>
#include <cmath>

namespace {

// The rows a transform may take as the only ones that count (the rest zero
// on the way in, or not wanted on the way out): OpenCV refuses that hint
// for a single column.
int nonzeroRows(cv::Size dft, int rows)
{
    return dft.width > 1 ? rows : 0;
}

// a times b's conjugate for one complex value (re, im), in double as
// OpenCV makes it: a float's products are exact there, so each sum rounds
// once whichever way round it is added.
inline void mulConjugate1(const float* a, const float* b, float* c)
{
    const double ar = a[0], ai = a[1], br = b[0], bi = b[1];
    c[0] = float(ar * br + ai * bi);
    c[1] = float(ai * br - ar * bi);
}

// The same for two values side by side.
inline void mulConjugate2(const float* a, const float* b, float* c)
{
    const __m128 va = _mm_loadu_ps(a), vb = _mm_loadu_ps(b);
    const __m128d a0 = _mm_cvtps_pd(va), a1 = _mm_cvtps_pd(_mm_movehl_ps(va, va));
    const __m128d b0 = _mm_cvtps_pd(vb), b1 = _mm_cvtps_pd(_mm_movehl_ps(vb, vb));
    const __m128d ar = _mm_unpacklo_pd(a0, a1), ai = _mm_unpackhi_pd(a0, a1);
    const __m128d br = _mm_unpacklo_pd(b0, b1), bi = _mm_unpackhi_pd(b0, b1);
    const __m128d re = _mm_add_pd(_mm_mul_pd(ar, br), _mm_mul_pd(ai, bi));
    const __m128d im = _mm_sub_pd(_mm_mul_pd(ai, br), _mm_mul_pd(ar, bi));
    const __m128 first = _mm_cvtpd_ps(_mm_unpacklo_pd(re, im)), second = _mm_cvtpd_ps(_mm_unpackhi_pd(re, im));
    _mm_storeu_ps(c, _mm_movelh_ps(first, second));
}

}   // namespace

void mulConjugate(const cv::Mat& a, const cv::Mat& b, cv::Mat& out)
{
    CV_Assert(a.type() == CV_32FC1 && b.type() == CV_32FC1 && a.size() == b.size());
    const int rows = a.rows, cols = a.cols;
    if (rows == 1 || cols == 1) {
        // One-dimensional packing: rare (an image one pixel wide or high).
        cv::mulSpectrums(a, b, out, 0, true);
        return;
    }
    out.create(a.size(), CV_32FC1);
    // Each value is read before its place is written: out may be a or b.
    // The first column, and the last of an even width, hold the real
    // values of a transform down the columns: real at the top (and at the
    // bottom of an even height), (re, im) pairs down the rest.
    const auto column = [&](int c) {
        out.at<float>(0, c) = a.at<float>(0, c) * b.at<float>(0, c);
        for (int j = 1; j + 1 < rows; j += 2) {
            const float av[2] = {a.at<float>(j, c), a.at<float>(j + 1, c)};
            const float bv[2] = {b.at<float>(j, c), b.at<float>(j + 1, c)};
            float product[2];
            mulConjugate1(av, bv, product);
            out.at<float>(j, c) = product[0];
            out.at<float>(j + 1, c) = product[1];
        }
        if (rows % 2 == 0)
            out.at<float>(rows - 1, c) = a.at<float>(rows - 1, c) * b.at<float>(rows - 1, c);
    };
    column(0);
    if (cols % 2 == 0)
        column(cols - 1);
    // Every row: (re, im) pairs between them.
    const int end = cols % 2 == 0 ? cols - 1 : cols;
    for (int r = 0; r < rows; ++r) {
        const float* pa = a.ptr<float>(r);
        const float* pb = b.ptr<float>(r);
        float* pc = out.ptr<float>(r);
        int j = 1;
        for (; j + 4 <= end; j += 4)
            mulConjugate2(pa + j, pb + j, pc + j);
        for (; j < end; j += 2)
            mulConjugate1(pa + j, pb + j, pc + j);
    }
}

ImageSpectrum::ImageSpectrum(const cv::Mat& img) : size_(img.size())
{
    CV_Assert(img.type() == CV_32FC1);
    const cv::Size dft(cv::getOptimalDFTSize(img.cols), cv::getOptimalDFTSize(img.rows));
    cv::Mat padded;
    // Isolated: of a part of a larger image, OpenCV would take the border
    // from the pixels around it.
    cv::copyMakeBorder(img, padded, 0, dft.height - img.rows, 0, dft.width - img.cols,
                       cv::BORDER_CONSTANT | cv::BORDER_ISOLATED, cv::Scalar(0));
    cv::dft(padded, spectrum_, 0, nonzeroRows(dft, img.rows));
}

cv::Mat ImageSpectrum::spectrumOf(const cv::Mat& tpl, cv::Size dftSize)
{
    CV_Assert(tpl.type() == CV_32FC1 && tpl.cols <= dftSize.width && tpl.rows <= dftSize.height);
    cv::Mat padded(dftSize, CV_32FC1, cv::Scalar(0));
    tpl.copyTo(padded(cv::Rect(0, 0, tpl.cols, tpl.rows)));
    cv::Mat out;
    cv::dft(padded, out, 0, nonzeroRows(dftSize, tpl.rows));
    return out;
}

void ImageSpectrum::correlate(const cv::Mat& tplSpectrum, cv::Size tplSize, cv::Mat& result) const
{
    CV_Assert(tplSpectrum.size() == spectrum_.size());
    // The image times the template's conjugate: the circular correlation.
    // With the transform no smaller than the image, the places where the
    // template fits never wrap.
    mulConjugate(spectrum_, tplSpectrum, product_);
    const int rows = size_.height - tplSize.height + 1;
    // cv::idft(product_, full_, DFT_SCALE | DFT_REAL_OUTPUT, rows) with its
    // plan made once.
    full_.create(spectrum_.size(), CV_32FC1);
    const int keep = nonzeroRows(spectrum_.size(), rows);
    if (!inverse_ || inverseRows_ != keep) {
        inverse_ = cv::hal::DFT2D::create(full_.cols, full_.rows, CV_32F, 1, 1,
                                          CV_HAL_DFT_INVERSE | CV_HAL_DFT_SCALE | CV_HAL_DFT_IS_CONTINUOUS, keep);
        inverseRows_ = keep;
    }
    inverse_->apply(product_.data, product_.step, full_.data, full_.step);
    full_(cv::Rect(0, 0, size_.width - tplSize.width + 1, rows)).copyTo(result);
}

NormedScores::NormedScores(const cv::Mat& img, cv::Size tplSize) : spectrum_(img), tplSize_(tplSize)
{
    cv::Mat sums, squares;
    cv::integral(img, sums, squares, CV_64F, CV_64F);
    // Every template has this size: each window's sum and spread are made
    // once for all of them.
    const int w = tplSize_.width, h = tplSize_.height;
    const double n = double(tplSize_.area());
    windowSum_.create(img.rows - h + 1, img.cols - w + 1, CV_64F);
    windowSpread_.create(windowSum_.size(), CV_64F);
    for (int r = 0; r < windowSum_.rows; ++r) {
        const double* s0 = sums.ptr<double>(r);
        const double* s1 = sums.ptr<double>(r + h);
        const double* q0 = squares.ptr<double>(r);
        const double* q1 = squares.ptr<double>(r + h);
        double* sum = windowSum_.ptr<double>(r);
        double* spread = windowSpread_.ptr<double>(r);
        for (int c = 0; c < windowSum_.cols; ++c) {
            sum[c] = s1[c + w] - s1[c] - s0[c + w] + s0[c];
            const double sq = q1[c + w] - q1[c] - q0[c + w] + q0[c];
            spread[c] = std::sqrt(std::max(sq - sum[c] * sum[c] / n, 0.0));
        }
    }
}

void NormedScores::score(const cv::Mat& tpl, const cv::Mat& tplSpectrum, cv::Mat& result) const
{
    CV_Assert(tpl.size() == tplSize_);
    spectrum_.correlate(tplSpectrum, tplSize_, result);
    // As matchTemplate normalises: the numerator less the window's sum times
    // the template's mean, over the window's and the template's spread; a
    // window flat to rounding scores 0.
    cv::Scalar mean, sd;
    cv::meanStdDev(tpl, mean, sd);
    const double n = double(tplSize_.area());
    const double tplNorm = sd[0] * std::sqrt(n);
    if (tplNorm < 1e-12) {
        result.setTo(1);
        return;
    }
    for (int r = 0; r < result.rows; ++r) {
        const double* sum = windowSum_.ptr<double>(r);
        const double* spread = windowSpread_.ptr<double>(r);
        float* out = result.ptr<float>(r);
        for (int c = 0; c < result.cols; ++c) {
            double num = double(out[c]) - sum[c] * mean[0];
            const double t = spread[c] * tplNorm;
            if (std::abs(num) < t)
                num /= t;
            else if (std::abs(num) < t * 1.125)
                num = num > 0 ? 1 : -1;
            else
                num = 0;
            out[c] = float(num);
        }
    }
}
