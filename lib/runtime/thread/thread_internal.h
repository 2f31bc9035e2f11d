#pragma once
// What the thread module's files share.

#include "lib/runtime/thread/thread.h"

// Thread-local slot of every task started through a MavoThread: the thread itself.
#define MAVO_THREAD_TLS_SLOT 1u
// Task notification index that carries thread flags.
#define MAVO_THREAD_FLAGS_NOTIFY_INDEX 1u

// Stores the state, then tells the state callback.
void mavo_thread_set_state(MavoThread* thread, MavoThreadState state);
