// What a folder listing's result tells a walk that must not take a folder
// it cannot read for an empty one.
#pragma once

// A result of FindFirst, FindFirstAll or FindNext that says the folder
// could not be listed (gone, no access, no handle left): it is not empty.
bool IsListingError(int FindResult);
