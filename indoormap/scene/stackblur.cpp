// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "stackblur.h"

#include <QImage>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

using namespace Vantrel;

namespace {
// multiplier / 2^shift approximates 1 / (radius + 1)^2, the total weight of the stack
constexpr std::array<uint16_t, StackBlur::MaxRadius + 1> MulTable = {
    512, 512, 456, 512, 328, 456, 335, 512, 405, 328, 271, 456, 388, 335, 292, 512, 454, 405, 364, 328, 298, 271, 496, 456, 420, 388, 360, 335, 312,
    292, 273, 512, 482, 454, 428, 405, 383, 364, 345, 328, 312, 298, 284, 271, 259, 496, 475, 456, 437, 420, 404, 388, 374, 360, 347, 335, 323, 312,
    302, 292, 282, 273, 265, 512, 497, 482, 468, 454, 441, 428, 417, 405, 394, 383, 373, 364, 354, 345, 337, 328, 320, 312, 305, 298, 291, 284, 278,
    271, 265, 259, 507, 496, 485, 475, 465, 456, 446, 437, 428, 420, 412, 404, 396, 388, 381, 374, 367, 360, 354, 347, 341, 335, 329, 323, 318, 312,
    307, 302, 297, 292, 287, 282, 278, 273, 269, 265, 261, 512, 505, 497, 489, 482, 475, 468, 461, 454, 447, 441, 435, 428, 422, 417, 411, 405, 399,
    394, 389, 383, 378, 373, 368, 364, 359, 354, 350, 345, 341, 337, 332, 328, 324, 320, 316, 312, 309, 305, 301, 298, 294, 291, 287, 284, 281, 278,
    274, 271, 268, 265, 262, 259, 257, 507, 501, 496, 491, 485, 480, 475, 470, 465, 460, 456, 451, 446, 442, 437, 433, 428, 424, 420, 416, 412, 408,
    404, 400, 396, 392, 388, 385, 381, 377, 374, 370, 367, 363, 360, 357, 354, 350, 347, 344, 341, 338, 335, 332, 329, 326, 323, 320, 318, 315, 312,
    310, 307, 304, 302, 299, 297, 294, 292, 289, 287, 285, 282, 280, 278, 275, 273, 271, 269, 267, 265, 263, 261, 259};

// Indexed by radius like MulTable, and only valid together with it: for radius 2, 456 / 2^12 is
// about 0.1113, close to 1/9. An entry of one table cannot be changed without the matching entry
// of the other.
constexpr std::array<uint8_t, StackBlur::MaxRadius + 1> ShgTable = {
    9,  11, 12, 13, 13, 14, 14, 15, 15, 15, 15, 16, 16, 16, 16, 17, 17, 17, 17, 17, 17, 17, 18, 18, 18, 18, 18, 18, 18, 18, 18, 19,
    19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 21,
    21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 22, 22, 22, 22, 22, 22,
    22, 22, 22, 22, 22, 22, 22, 22, 22, 22, 22, 22, 22, 22, 22, 22, 22, 22, 22, 22, 22, 22, 22, 22, 22, 22, 22, 22, 22, 22, 22, 23,
    23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23,
    23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24,
    24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24,
    24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24};

// One pass over @p count values spaced @p step apart, read from and written to @p alpha.
// The stack holds the 2r + 1 values around the current one with triangular weights;
// edges repeat the first and last value.
void blurLine(uint8_t *alpha, int count, std::ptrdiff_t step, int radius, std::vector<uint8_t> &stack, std::vector<uint8_t> &line)
{
    // Number of slots in the ring buffer; the caller has to size the stack to at least this.
    const int div = 2 * radius + 1;
    const uint64_t mul = MulTable[radius];
    const int shg = ShgTable[radius];
    line.resize(count);
    for (int i = 0; i < count; ++i) {
        // Reading from a contiguous copy keeps the inputs apart from the results written to alpha,
        // and means a column is gathered only once.
        line[i] = alpha[i * step];
    }
    const auto at = [&](int i) {
        return line[std::clamp(i, 0, count - 1)];
    };

    // sum is the weighted total. sumOut is the plain total of the centre and the values before it,
    // whose weights fall at the next step; sumIn is that of the values after it, whose weights
    // rise.
    uint64_t sum = 0;
    uint64_t sumIn = 0;
    uint64_t sumOut = 0;
    // Everything up to the centre starts as the first value, with weights 1 to radius + 1. For
    // radius 1 and the values 10, 20, 30 this gives sum = 10 + 20 = 30 and sumOut = 20; the loop
    // below adds 20 to both sum and sumIn.
    for (int i = 0; i <= radius; ++i) {
        stack[i] = at(0);
        sum += stack[i] * static_cast<uint64_t>(i + 1);
        sumOut += stack[i];
    }
    for (int i = 1; i <= radius; ++i) {
        stack[i + radius] = at(i);
        sum += stack[i + radius] * static_cast<uint64_t>(radius + 1 - i);
        sumIn += stack[i + radius];
    }

    // Slot of the centre value, which moves round the ring.
    int sp = radius;
    for (int x = 0; x < count; ++x) {
        alpha[x * step] = static_cast<uint8_t>((sum * mul) >> shg);
        // Takes one off the weight of the centre and of each value before it; the oldest had
        // weight 1 and drops out. In the example above, 50 becomes 30.
        sum -= sumOut;

        // The oldest slot lies radius places behind the centre; adding div first keeps the index
        // from going negative. It is reused for the incoming value.
        int start = sp + div - radius;
        if (start >= div) {
            start -= div;
        }
        sumOut -= stack[start];
        stack[start] = at(x + radius + 1);
        // The new value has to be in sumIn before sumIn is added to sum, so that it enters with
        // weight 1. The example reaches 30 + 20 + 30 = 80, which is 10 + 2 * 20 + 30.
        sumIn += stack[start];
        sum += sumIn;

        sp = sp + 1 == div ? 0 : sp + 1;
        // The new centre has reached its peak weight, so it changes from the rising to the falling
        // half.
        sumOut += stack[sp];
        sumIn -= stack[sp];
    }
}
}

int StackBlur::multiplier(int radius)
{
    return MulTable[std::clamp(radius, 0, MaxRadius)];
}

int StackBlur::shift(int radius)
{
    return ShgTable[std::clamp(radius, 0, MaxRadius)];
}

void StackBlur::blurAlpha(QImage &image, int radius)
{
    // Pixels are read and written as unpremultiplied QRgb values, so an image in another format is
    // left untouched.
    if (image.isNull() || image.format() != QImage::Format_ARGB32) {
        return;
    }
    radius = std::clamp(radius, 0, MaxRadius);
    const int w = image.width();
    const int h = image.height();

    // work on a plain alpha plane, then write it back with the colour channels cleared
    std::vector<uint8_t> alpha(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y) {
        const auto row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        std::transform(row, row + w, alpha.begin() + static_cast<std::ptrdiff_t>(y) * w, [](QRgb px) {
            return static_cast<uint8_t>(qAlpha(px));
        });
    }

    // Radius 0 skips both passes, but the colour channels are still cleared below.
    if (radius > 0) {
        std::vector<uint8_t> stack(2 * radius + 1);
        std::vector<uint8_t> line;
        for (int y = 0; y < h; ++y) {
            blurLine(alpha.data() + static_cast<std::ptrdiff_t>(y) * w, w, 1, radius, stack, line);
        }
        // Columns are runs of h values spaced w apart and work on the result of the row pass,
        // which spreads the blur in both directions.
        for (int x = 0; x < w; ++x) {
            blurLine(alpha.data() + x, h, w, radius, stack, line);
        }
    }

    for (int y = 0; y < h; ++y) {
        auto row = reinterpret_cast<QRgb *>(image.scanLine(y));
        const auto src = alpha.data() + static_cast<std::ptrdiff_t>(y) * w;
        for (int x = 0; x < w; ++x) {
            row[x] = qRgba(0, 0, 0, src[x]);
        }
    }
}
