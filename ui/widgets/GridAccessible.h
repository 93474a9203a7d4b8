#pragma once

class StringGrid;

// What a screen reader is told of a StringGrid: a table of its editable
// cells, with the fixed row and column as its column and row headers, each
// cell named by its text and offering "Edit", which starts an edit of it
// as typing into it would (Qt's own table cells offer only "Toggle", their
// selection). Made for every grid, once installed.
void installGridAccessible();

// Tells a screen reader that the grid's current cell has the focus, as
// Qt's views do only when the current cell changes: on entering the grid,
// or on coming back to it from its cell editor.
void gridCellFocused(StringGrid *grid);

// Tells a screen reader that a cell's text changed (column and row count
// the fixed ones, as StringGrid's do).
void gridCellTextChanged(StringGrid *grid, int column, int row);
