#include "imagespectrum.h"

#include <opencv2/imgproc.hpp>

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

}   // namespace

ImageSpectrum::ImageSpectrum(const cv::Mat& img) : size_(img.size())
{
    CV_Assert(img.type() == CV_32FC1);
    const cv::Size dft(cv::getOptimalDFTSize(img.cols), cv::getOptimalDFTSize(img.rows));
    cv::Mat padded;
    cv::copyMakeBorder(img, padded, 0, dft.height - img.rows, 0, dft.width - img.cols, cv::BORDER_CONSTANT,
                       cv::Scalar(0));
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
    cv::mulSpectrums(spectrum_, tplSpectrum, product_, 0, true);
    const int rows = size_.height - tplSize.height + 1;
    cv::idft(product_, full_, cv::DFT_SCALE | cv::DFT_REAL_OUTPUT, nonzeroRows(spectrum_.size(), rows));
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
