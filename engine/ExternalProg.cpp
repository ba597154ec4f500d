/*
 * Resets a program entry; Wait 0 also leaves it without the ExtProgEnabled bit.
 */
#include "engine/ExternalProg.h"

void InitExternalProg(int ErrorLevel, TExternalProg &Prog)
{
    Prog.Command.clear();
    Prog.Wait = 0;
    Prog.ErrorLevel = ErrorLevel;
}
