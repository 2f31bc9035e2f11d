/*
 * Checks who may take and give a mutex, for the normal and the recursive type. Ownership is
 * followed through the owner lookup, which is compared with the id of the calling kernel task.
 * Contention comes from a more urgent helper task that holds the mutex until a semaphore lets it
 * go on. Interrupt handlers may read the owner but get an error for taking or giving, and misuse
 * must crash the run.
 */
#include "lib/runtime/sync/sync.h"
#include "tests/lib/runtime/sync/runtime_test_support.h"

namespace {

using runtime_test::expect_fatal;
using runtime_test::in_interrupt;
using runtime_test::run_test;

// These bodies run on plain kernel tasks, so the owner to expect is the task handle cast to a
// thread id.
MavoThreadId current_id() {
    return (MavoThreadId)kernel_task_get_current();
}

TEST(Mutex, NormalMutexHasOneHolderAndIsNotTakenTwice) {
    run_test([](vtest::VirtualBoard&) {
        MavoMutex* mutex = mavo_mutex_alloc(MavoMutexTypeNormal);
        EXPECT_EQ(mavo_mutex_get_owner(mutex), nullptr);
        EXPECT_EQ(mavo_mutex_acquire(mutex, 0), MavoStatusOk);
        EXPECT_EQ(mavo_mutex_get_owner(mutex), current_id());
        // A second take by the holder fails at once for the normal type. The recursive type counts
        // it instead.
        EXPECT_EQ(mavo_mutex_acquire(mutex, 0), MavoStatusErrorResource);
        EXPECT_EQ(mavo_mutex_release(mutex), MavoStatusOk);
        EXPECT_EQ(mavo_mutex_get_owner(mutex), nullptr);
        mavo_mutex_free(mutex);
    });
}

TEST(Mutex, RecursiveMutexCountsItsTakes) {
    run_test([](vtest::VirtualBoard&) {
        MavoMutex* mutex = mavo_mutex_alloc(MavoMutexTypeRecursive);
        EXPECT_EQ(mavo_mutex_acquire(mutex, 0), MavoStatusOk);
        EXPECT_EQ(mavo_mutex_acquire(mutex, 0), MavoStatusOk);
        EXPECT_EQ(mavo_mutex_release(mutex), MavoStatusOk);
        // Two takes and one release leave a count of 1, so the task is still the owner. The second
        // release frees the mutex, and a third one is an error.
        EXPECT_EQ(mavo_mutex_get_owner(mutex), current_id());
        EXPECT_EQ(mavo_mutex_release(mutex), MavoStatusOk);
        EXPECT_EQ(mavo_mutex_get_owner(mutex), nullptr);
        EXPECT_EQ(mavo_mutex_release(mutex), MavoStatusErrorResource);
        mavo_mutex_free(mutex);
    });
}

TEST(Mutex, ReleaseByAThreadThatDoesNotHoldItIsRefused) {
    for (MavoMutexType type : {MavoMutexTypeNormal, MavoMutexTypeRecursive}) {
        run_test([type](vtest::VirtualBoard&) {
            MavoMutex* mutex = mavo_mutex_alloc(type);
            EXPECT_EQ(mavo_mutex_release(mutex), MavoStatusErrorResource); // nobody holds it
            MavoSemaphore* done = mavo_semaphore_alloc(1, 0);
            MavoThreadId holder_id = nullptr;
            // The helper is more urgent, so when the constructor returns it already owns the mutex
            // and is blocked on the semaphore.
            runtime_test::HelperTask holder(12, [&] {
                holder_id = current_id();
                EXPECT_EQ(mavo_mutex_acquire(mutex, 0), MavoStatusOk);
                mavo_semaphore_acquire(done, MavoWaitForever);
                EXPECT_EQ(mavo_mutex_release(mutex), MavoStatusOk);
            });
            EXPECT_EQ(mavo_mutex_release(mutex), MavoStatusErrorResource);
            EXPECT_EQ(mavo_mutex_get_owner(mutex), holder_id);
            // The holder cannot run until the semaphore is released, so this wait of 3 ticks has
            // to run out.
            EXPECT_EQ(mavo_mutex_acquire(mutex, 3), MavoStatusErrorTimeout);
            // Wakes the holder at once. It gives the mutex back and ends before this call returns,
            // so the owner is already null on the next line and the helper object outlives its
            // task.
            mavo_semaphore_release(done);
            EXPECT_EQ(mavo_mutex_get_owner(mutex), nullptr);
        });
    }
}

TEST(Mutex, InterruptsNeitherTakeNorGiveButMayAskTheOwner) {
    run_test([](vtest::VirtualBoard&) {
        MavoMutex* mutex = mavo_mutex_alloc(MavoMutexTypeNormal);
        EXPECT_EQ(mavo_mutex_acquire(mutex, 0), MavoStatusOk);
        MavoStatus acquired, released;
        MavoThreadId owner = nullptr;
        in_interrupt([&] {
            // Even a zero timeout is refused here, unlike the semaphore and the queue, which
            // accept it in a handler.
            acquired = mavo_mutex_acquire(mutex, 0);
            released = mavo_mutex_release(mutex);
            owner = mavo_mutex_get_owner(mutex);
        });
        EXPECT_EQ(acquired, MavoStatusErrorISR);
        EXPECT_EQ(released, MavoStatusErrorISR);
        // The handler sees the interrupted task as the owner, and the refused release did not take
        // the mutex from it.
        EXPECT_EQ(owner, current_id());
        EXPECT_EQ(mavo_mutex_release(mutex), MavoStatusOk);
    });
}

TEST(Mutex, MisuseIsFatal) {
    expect_fatal([](vtest::VirtualBoard&) { mavo_mutex_alloc((MavoMutexType)2); });
    expect_fatal([](vtest::VirtualBoard&) { mavo_mutex_acquire(nullptr, 0); });
    expect_fatal([](vtest::VirtualBoard&) { mavo_mutex_free(nullptr); });
    expect_fatal([](vtest::VirtualBoard&) {
        MavoMutex* mutex = mavo_mutex_alloc(MavoMutexTypeNormal);
        in_interrupt([&] { mavo_mutex_free(mutex); });
    });
}

} // namespace
