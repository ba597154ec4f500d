// Moving and removing the selected entries of a list, as the list dialogs
// do it. Selected holds row numbers in ascending order.
#pragma once

#include <QList>

#include <algorithm>

// Moves every selected entry one place up (Up) or down. Selected entries
// that already form a block at that end stay where they are. Selected
// becomes the rows the entries went to.
template <typename T>
void MoveSelectedRows(QList<T> &Items, QList<int> &Selected, bool Up)
{
    const int count = int(Items.size());
    if (Up) {
        int limit = 0; // the first row an entry can move into
        for (int &row : Selected) {
            if (row <= limit) {
                limit = row + 1;
                continue;
            }
            Items.swapItemsAt(row - 1, row);
            --row;
            limit = row + 1;
        }
    } else {
        int limit = count - 1;
        for (auto it = Selected.rbegin(); it != Selected.rend(); ++it) {
            int &row = *it;
            if (row >= limit) {
                limit = row - 1;
                continue;
            }
            Items.swapItemsAt(row, row + 1);
            ++row;
            limit = row - 1;
        }
    }
}

// Moves the selected entries (from the last to the first) into Removed;
// the row that is current afterwards: Current, or the last row when
// Current is beyond it; -1 for an empty list.
template <typename T>
int RemoveSelectedRows(QList<T> &Items, const QList<int> &Selected, int Current, QList<T> &Removed)
{
    for (auto it = Selected.rbegin(); it != Selected.rend(); ++it)
        if (*it >= 0 && *it < Items.size())
            Removed.append(Items.takeAt(*it));
    return std::min(std::max(Current, 0), int(Items.size()) - 1);
}
