// The two-dimensional grid of the refinement: one element per pixel of a crop,
// cell (x, y) stored at y * width + x. Every loop of the refinement visits the
// cells with y outer and x inner, both upward; that order fixes accumulation,
// node creation and edge insertion, and so the results down to rounding.
#pragma once

#include <cstddef>
#include <vector>

template <typename T>
struct PixelGrid {
    // Every cell value-initialised (zero for numbers and handles).
    PixelGrid(int width, int height)
        : width(width), height(height), cells(static_cast<size_t>(width) * height) {}
    PixelGrid(int width, int height, const T& fill)
        : width(width), height(height), cells(static_cast<size_t>(width) * height, fill) {}

    // Clamped access: a negative coordinate counts as 0, one past the end as the
    // last column or row. The grid must not be empty.
    T& operator()(int x, int y) { return cells[Index(x, y)]; }
    const T& operator()(int x, int y) const { return cells[Index(x, y)]; }

    // Unclamped row access for loops that stay inside the grid.
    T* Row(int y) { return cells.data() + static_cast<size_t>(y) * width; }
    const T* Row(int y) const { return cells.data() + static_cast<size_t>(y) * width; }

    int width;
    int height;
    std::vector<T> cells;

  private:
    size_t Index(int x, int y) const {
        x = x < 0 ? 0 : (x >= width ? width - 1 : x);
        y = y < 0 ? 0 : (y >= height ? height - 1 : y);
        return static_cast<size_t>(y) * width + x;
    }
};
