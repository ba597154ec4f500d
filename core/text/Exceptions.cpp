/*
 * Gives a write error raised without arguments its text, translated when the exception is
 * constructed.
 */
#include "core/text/Exceptions.h"

#include "core/text/Translate.h"

EWriteError::EWriteError() : Exception(Tr("Stream write error")) {}
