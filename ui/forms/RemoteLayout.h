#pragma once

// The main window's layout, which the window and the benchmarks' floors
// share: the buttons' rows (KeyCodes.h) below the display, three to a
// row, four in the colour keys' row.

#include "KeyCodes.h"

#include <QRect>
#include <QSize>

namespace remotelayout {

constexpr int ButtonsTop = 34;
constexpr int RowHeight = 24;
constexpr int RowCount = ButtonRowCount;
constexpr int ButtonWidth = 48;        // three to a row
constexpr int NarrowButtonWidth = 36;  // four, in the narrow row
constexpr int NarrowRow = widestRow();

// The client area: the rows packed edge to edge below the display.
constexpr QSize ClientSize(3 * ButtonWidth, ButtonsTop + RowCount * RowHeight);

// A button's place by its row and column, both from 1.
constexpr QRect buttonPlace(int row, int column)
{
    const int width = row == NarrowRow ? NarrowButtonWidth : ButtonWidth;
    return QRect((column - 1) * width, ButtonsTop + RowHeight * (row - 1), width, RowHeight);
}

}  // namespace remotelayout
