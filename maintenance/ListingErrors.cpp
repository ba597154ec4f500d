/*
 * Tells a failed folder listing from one that ended or matched nothing.
 */
#include "maintenance/ListingErrors.h"

#include "core/text/SystemErrors.h"

bool IsListingError(int FindResult)
{
    return FindResult != 0 && FindResult != int(ERROR_FILE_NOT_FOUND) && FindResult != int(ERROR_NO_MORE_FILES);
}
