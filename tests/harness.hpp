// The harness: how the tests run the program under test as a child
// process and make the surroundings it meets. Its files in harness/ are
// the test binary's one seam to the system: no other file of it calls
// POSIX. Each does one job:
//  - spawn: starting the program and talking to it, a whole run at once
//    or a session step by step, over pipes, sockets or a pseudo-terminal,
//    and starting it again, a few times at most, where a launcher did not;
//  - bytes: moving bytes, over pipes and sockets, filling a pipe, reading
//    to the end, and a file shared as an open descriptor;
//  - faults: making faults, the failing file system (failing_fs.cpp),
//    the seccomp filter, the limits, a read that fails part way, SIGPIPE
//    ignored and an alarm that interrupts a read;
//  - settings: the SUBTRACT_* environment variables and the settings
//    built in under the same names: the program, what it lacks here, the
//    time-out; a variable set for a while; and whether the program's
//    file asks for a dynamic loader;
//  - proc: what /proc tells of a child's state and of a thread waiting.
// internal.hpp holds what those files share among themselves alone. All
// of it is in namespace child.
#pragma once

#include "harness/bytes.hpp"
#include "harness/faults.hpp"
#include "harness/proc.hpp"
#include "harness/settings.hpp"
#include "harness/spawn.hpp"
