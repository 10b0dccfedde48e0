// What /proc tells of a process or a thread: whether it sleeps, stopped
// or waiting, and in which system call.
#pragma once

namespace child {

// The calling thread's id, as the system tells threads apart.
long thread_id();

// True once thread `id`, of this process or a child's, waits in a read of
// `descriptor`: /proc tells the system call it sleeps in, or, where it
// does not, that the thread sleeps.
bool waits_reading(long id, int descriptor);
// The same for a write on `descriptor`.
bool waits_writing(long id, int descriptor);

} // namespace child
