// The outcome of a run as the run's window and the end actions see it.
#pragma once

// Result of a run and the end action it asks for.
enum TBuResult : int { brOK, brShutdown, brLogOff, brStandby, brHibernate, brError, brWait, brRepeat };
