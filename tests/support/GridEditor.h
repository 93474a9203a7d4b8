#pragma once

#include "widgets/StringGrid.h"

// Whether a cell's editor is open: the view holds it as the current
// cell's widget until the edit ends.
inline bool isEditing(const StringGrid *grid)
{
    return grid->indexWidget(grid->currentIndex()) != nullptr;
}
