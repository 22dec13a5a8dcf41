#pragma once
// A model turned for a search, bit for bit as cv::warpAffine turns it
// (INTER_LINEAR | WARP_INVERSE_MAP, BORDER_CONSTANT 0), at a fraction of its
// cost: a search turns the model to hundreds of angles, and only the pixels
// its mask keeps are wanted (internal to the image library).
//
// warpAffine's fixed point: a destination pixel's source position in
// 1/1024 pixel, rounded to 1/32 pixel, and the four neighbours weighed in
// 1/32768 (the product of the two 1/32 fractions); a neighbour outside the
// source counts as 0.
#include <opencv2/core.hpp>

// dst (size, 8-bit) := src (8-bit) read at inv * (x, y) for every pixel
// (x, y) of dst; inv: 2 x 3, double.  With `only` given (8-bit, of dst's
// size), pixels where it is 0 are written 0.
void TurnBilinear(const cv::Mat& src, const cv::Mat& inv, cv::Size size, cv::Mat& dst, const cv::Mat& only = cv::Mat());
