// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "rasterblend_p.h"

#include <QColor>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Only compiles the AVX2 loops in; whether they run is decided by vectorised(). Their target
// attributes let the rest of the file be built for plainer processors.
#define VANTREL_RASTER_AVX2 1
#endif

using namespace Vantrel;

namespace {
[[maybe_unused]] bool s_vectorised = true;

// Expects a premultiplied colour: no channel then exceeds its alpha, so the sums stay within 255
// and nothing carries into the next channel. The coverage is zeroed on the way, ready for the next
// row.
void compositeRowScalar(uint32_t *dst, uint8_t *coverage, int count, uint32_t color)
{
    for (int i = 0; i < count; ++i) {
        const auto src = RasterBlend::byteMul(color, coverage[i]);
        coverage[i] = 0;
        dst[i] = src + RasterBlend::byteMul(dst[i], 255 - (src >> 24));
    }
}

// The colour's alpha is the same for the whole row, so its inverse is taken once. 0x80800000 over
// opaque white gives 0xffff7f7f.
void fillRowScalar(uint32_t *dst, int count, uint32_t color)
{
    const auto inverse = 255 - (color >> 24);
    for (int i = 0; i < count; ++i) {
        dst[i] = color + RasterBlend::byteMul(dst[i], inverse);
    }
}

#ifdef VANTREL_RASTER_AVX2
// x * a / 255 per 16-bit lane, rounded as byteMul()
__attribute__((target("avx2"))) inline __m256i mul255(__m256i x, __m256i a)
{
    // Lanes must hold values up to 255: the largest sum is then 65407, which still fits 16
    // unsigned bits. The shifts have to be logical, as such sums have the top bit set.
    const auto t = _mm256_add_epi16(_mm256_mullo_epi16(x, a), _mm256_set1_epi16(0x80));
    return _mm256_srli_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), 8);
}

// source-over of four premultiplied pixels (one channel per 16-bit lane) onto the four at @p out
__attribute__((target("avx2"))) inline void over4(__m128i *out, __m256i source)
{
    // Copies the alpha word of each pixel, bytes 6 and 7 or 14 and 15 of its half, over all four
    // of its channels. The shuffle works within each 128-bit half, hence the repeated pattern.
    const auto alphas = _mm256_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15, 6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14,
                                         15);
    const auto pixels = _mm256_cvtepu8_epi16(_mm_loadu_si128(out));
    const auto inverse = _mm256_sub_epi16(_mm256_set1_epi16(255), _mm256_shuffle_epi8(source, alphas));
    const auto result = _mm256_add_epi16(source, mul255(pixels, inverse));
    const auto packed = _mm256_packus_epi16(result, result);
    // Packing also works per half and leaves pixels 0, 1, 0, 1 and 2, 3, 2, 3; 0x08 picks the
    // first and third quarter, which puts the four pixels in order.
    _mm_storeu_si128(out, _mm256_castsi256_si128(_mm256_permute4x64_epi64(packed, 0x08)));
}

__attribute__((target("avx2"))) void compositeRowAvx2(uint32_t *dst, uint8_t *coverage, int count, uint32_t color)
{
    // four pixels per register, one channel per 16-bit lane
    const auto colorWords = _mm256_cvtepu8_epi16(_mm_set1_epi32(static_cast<int>(color)));
    // Repeats each of the four coverage bytes for the four channels of its pixel.
    const auto spread = _mm_setr_epi8(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3);
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        int32_t c;
        // Copied through memcpy, as the coverage bytes need not be aligned for an int.
        std::memcpy(&c, coverage + i, sizeof(c));
        std::memset(coverage + i, 0, sizeof(c));
        const auto cover = _mm256_cvtepu8_epi16(_mm_shuffle_epi8(_mm_cvtsi32_si128(c), spread));
        over4(reinterpret_cast<__m128i *>(dst + i), mul255(colorWords, cover));
    }
    // The zero to three pixels left over; the scalar loop clears their coverage too.
    compositeRowScalar(dst + i, coverage + i, count - i, color);
}

__attribute__((target("avx2"))) void fillRowAvx2(uint32_t *dst, int count, uint32_t color)
{
    const auto colorWords = _mm256_cvtepu8_epi16(_mm_set1_epi32(static_cast<int>(color)));
    const auto inverse = _mm256_set1_epi16(static_cast<short>(255 - (color >> 24)));
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        auto *out = reinterpret_cast<__m128i *>(dst + i);
        const auto result = _mm256_add_epi16(colorWords, mul255(_mm256_cvtepu8_epi16(_mm_loadu_si128(out)), inverse));
        const auto packed = _mm256_packus_epi16(result, result);
        _mm_storeu_si128(out, _mm256_castsi256_si128(_mm256_permute4x64_epi64(packed, 0x08)));
    }
    fillRowScalar(dst + i, count - i, color);
}

// the blocks of four pixels of blendRow(); returns how many pixels it did
__attribute__((target("avx2"))) int blendRowAvx2(uint32_t *dst, const uint32_t *src, int count, uint32_t opacity)
{
    const auto constant = _mm256_set1_epi16(static_cast<short>(opacity));
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const auto in = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i));
        // Only skips when all four pixels are zero; source-over would leave the target unchanged.
        if (_mm_testz_si128(in, in)) {
            continue; // most of a text's image
        }
        auto source = _mm256_cvtepu8_epi16(in);
        if (opacity < 255) {
            source = mul255(source, constant);
        }
        over4(reinterpret_cast<__m128i *>(dst + i), source);
    }
    // Skipped blocks count as done, so blendRow() goes on with at most three pixels.
    return i;
}

// The processor is asked once and the answer kept, as this is checked again for every row.
bool avx2Supported()
{
    static const bool supported = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return supported;
}
#endif
}

// Enabling is only a permission: the result is still false on a processor or build without AVX2.
// The switch is global and not synchronised, so it must not change while another thread paints.
bool RasterBlend::setVectorised(bool enabled)
{
    s_vectorised = enabled;
    return vectorised();
}

bool RasterBlend::vectorised()
{
#ifdef VANTREL_RASTER_AVX2
    return s_vectorised && avx2Supported();
#else
    return false;
#endif
}

void RasterBlend::compositeRow(uint32_t *dst, uint8_t *coverage, int count, uint32_t color)
{
#ifdef VANTREL_RASTER_AVX2
    if (vectorised()) {
        compositeRowAvx2(dst, coverage, count, color);
        return;
    }
#endif
    compositeRowScalar(dst, coverage, count, color);
}

void RasterBlend::fillRow(uint32_t *dst, int count, uint32_t color)
{
    if (count <= 0) {
        return;
    }
    // An opaque colour leaves nothing of the target, so the row needs no reading or blending.
    if ((color >> 24) == 255) {
        std::fill_n(dst, count, color);
        return;
    }
#ifdef VANTREL_RASTER_AVX2
    if (vectorised()) {
        fillRowAvx2(dst, count, color);
        return;
    }
#endif
    fillRowScalar(dst, count, color);
}

void RasterBlend::blendRow(uint32_t *dst, const uint32_t *src, int count, uint32_t opacity, bool swapRedBlue)
{
    int i = 0;
#ifdef VANTREL_RASTER_AVX2
    // The vector loop knows no channel swap, so RGBA targets go through the scalar loop from pixel
    // 0; otherwise that loop takes up where the blocks ended.
    if (!swapRedBlue && vectorised()) {
        i = blendRowAvx2(dst, src, count, opacity);
    }
#endif
    for (; i < count; ++i) {
        auto s = src[i];
        if (s == 0) {
            continue; // most of a text's image
        }
        if (swapRedBlue) {
            // Alpha and green stay in place: 0xff102030 becomes 0xff302010.
            s = (s & 0xff00ff00) | ((s >> 16) & 0xff) | ((s & 0xff) << 16);
        }
        if (opacity < 255) {
            s = byteMul(s, opacity);
        }
        const auto alpha = s >> 24;
        dst[i] = alpha == 255 ? s : s + byteMul(dst[i], 255 - alpha);
    }
}

uint32_t RasterBlend::Target::pixel(const QColor &color) const
{
    // Alpha stays in the top byte in both byte orders, which the row functions rely on. Red at
    // alpha 128 becomes 0x80800000, or 0x80000080 when swapped.
    const auto rgba = qPremultiply(color.rgba());
    return swapRedBlue ? ((rgba & 0xff00ff00) | ((rgba >> 16) & 0xff) | ((rgba & 0xff) << 16)) : rgba;
}

QRect RasterBlend::clipRect(const QRectF &rect)
{
    if (!std::isfinite(rect.left()) || !std::isfinite(rect.right()) || !std::isfinite(rect.top()) || !std::isfinite(rect.bottom())) {
        return {};
    }
    const auto bound = [](double v) {
        return static_cast<int>(std::clamp(std::round(v), -1e9, 1e9));
    };
    // The corners of a QRect are inclusive, hence the -1: edges at 1.4 and 5.6 round to 1 and 6
    // and keep columns 1 to 5. A rectangle that rounds to no width comes out empty.
    return QRect(QPoint(bound(rect.left()), bound(rect.top())), QPoint(bound(rect.right()) - 1, bound(rect.bottom()) - 1));
}

bool RasterBlend::target(QPainter *painter, bool antialiased, const QRect *clip, Target &target)
{
    // The order matters: the pointers are tested before their use, and the device type makes the
    // cast to QImage below valid. The painter's transform is not looked at, so callers have to
    // pass device pixels.
    if (!painter || !painter->isActive() || !painter->paintEngine() || painter->paintEngine()->type() != QPaintEngine::Raster
        || painter->device()->devType() != QInternal::Image || painter->testRenderHint(QPainter::Antialiasing) != antialiased
        || painter->compositionMode() != QPainter::CompositionMode_SourceOver || painter->opacity() != 1.0) {
        return false;
    }
    // The painter does not tell here which region it clips to, so painting without the caller's
    // rectangle could spill over it.
    if (painter->hasClipping() && !clip) {
        return false;
    }
    auto *image = static_cast<QImage *>(painter->device());
    switch (image->format()) {
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGB32:
        target.swapRedBlue = false;
        break;
    case QImage::Format_RGBA8888_Premultiplied:
    case QImage::Format_RGBX8888:
        target.swapRedBlue = true;
        break;
    default:
        return false;
    }
    // the raster engine writes into the buffer it took when painting began; so do we, without a detach
    target.bits = const_cast<uint8_t *>(image->constBits());
    target.bytesPerLine = image->bytesPerLine();
    target.clip = QRect(0, 0, image->width(), image->height());
    if (clip) {
        // Cut to the image as well, so that a clip reaching beyond it cannot lead to writes
        // outside the buffer. An empty result is no failure: the target is valid and nothing gets
        // painted.
        target.clip &= *clip;
    }
    return target.bits != nullptr;
}
