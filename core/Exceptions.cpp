/*
 * Fixes the text of a write error, translated when the exception is constructed.
 */
#include "core/Exceptions.h"

#include "core/Translate.h"

EWriteError::EWriteError() : Exception(Tr("Stream write error")) {}
