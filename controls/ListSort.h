// The sort state of a list with column headers, as a number: the column in
// the low four bits, the flag that inverts the order in bit 4 (shown as a
// descending mark).
#pragma once

constexpr int SortColumnMask = 0x0F;
constexpr int SortInverted = 0x10;

// The sort state after a click on the header of Column: the same column
// inverts its flag; another column starts with the flag set, except the
// first (the names).
inline int SortTagAfterClick(int SortTag, int Column)
{
    if ((SortTag & SortColumnMask) == Column)
        return SortTag ^ SortInverted;
    return Column == 0 ? Column : Column | SortInverted;
}
