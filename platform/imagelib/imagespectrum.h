#pragma once
// Correlation of one image with many templates through the image's
// spectrum, made once (internal to the image library).  Each template then
// costs one product of spectra and one inverse transform, and a template's
// spectrum can be kept and used again for every image of the same size:
// cv::matchTemplate transforms the image and the template again on every
// call, three transforms where one does.
#include <opencv2/core.hpp>
#include <opencv2/core/hal/hal.hpp>

class ImageSpectrum {
public:
    // img: one-channel float (CV_32F), or a part of a larger one (what lies
    // around it is never read).
    explicit ImageSpectrum(const cv::Mat& img);

    // The size of the transforms (the image's, padded to a fast size).
    cv::Size dftSize() const { return spectrum_.size(); }
    cv::Size imageSize() const { return size_; }

    // The spectrum of a float template no larger than the image, padded to
    // dftSize, for correlate.
    static cv::Mat spectrumOf(const cv::Mat& tpl, cv::Size dftSize);

    // result(y, x) = sum over the template of tpl(j, i) img(y + j, x + i), at
    // every place the template fits: (image - template + 1) in each
    // direction, CV_32F; matchTemplate's TM_CCORR to float rounding.
    void correlate(const cv::Mat& tplSpectrum, cv::Size tplSize, cv::Mat& result) const;

private:
    cv::Size size_;
    cv::Mat spectrum_;
    mutable cv::Mat product_, full_;
    // The inverse transform's plan, for the rows it was made for: every
    // template of a search has one size.
    mutable cv::Ptr<cv::hal::DFT2D> inverse_;
    mutable int inverseRows_ = -1;
};

// cv::mulSpectrums(a, b, out, 0, true) for one-channel spectra packed as
// cv::dft packs a real image's, to the bit, two complex values at a time.
void mulConjugate(const cv::Mat& a, const cv::Mat& b, cv::Mat& out);

// matchTemplate's TM_CCOEFF_NORMED of img with one template after another
// of the same size, to float rounding: the image's spectrum and window sums
// made once.
class NormedScores {
public:
    // img: one-channel float; tplSize: the templates' size.
    NormedScores(const cv::Mat& img, cv::Size tplSize);
    cv::Size dftSize() const { return spectrum_.dftSize(); }
    // tpl: the template, its spectrum by ImageSpectrum::spectrumOf.
    void score(const cv::Mat& tpl, const cv::Mat& tplSpectrum, cv::Mat& result) const;

private:
    ImageSpectrum spectrum_;
    cv::Size tplSize_;
    // Per window: the image's sum, and its spread (the root of the sum of
    // squared deviations).
    cv::Mat windowSum_, windowSpread_;
};
