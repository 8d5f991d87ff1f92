#include "engine/brain/locks.h"

#include <stdio.h>
#include <stdlib.h>

#include <atomic>
#include <mutex>

#include "engine/brain/brain.h"

BRAIN_LOG_CHANNEL(colorcom, "COLORCOM", 2)

namespace {

// The slots are read without the table guard on every take and give, so they
// are atomic; creating and deleting them is serialised by tableGuard so that
// two threads taking a lock for the first time at once create it only once.
std::atomic<LockObject *> singleSlots[QUILLAR_SEM_SINGLE_COUNT];
std::atomic<LockObject **> groupSlots{nullptr};
std::mutex tableGuard;

LockObject *slotLock(int slot)
{
    if (slot < QUILLAR_SEM_SINGLE_COUNT)
        return singleSlots[slot].load(std::memory_order_acquire);
    LockObject **group = groupSlots.load(std::memory_order_acquire);
    return group ? group[slot - QUILLAR_SEM_GROUP_FIRST] : nullptr;
}

void reportMissing(const char *name)
{
    printf("Quillar_SemTake: Couldn't create semaphore: %s\n", name ? name : "(null)");
    fflush(stdout);
}

}  // namespace

void Quillar_InitSemaphores(void)
{
    colorcom_LogPrint(3, "*** Quillar_InitSemaphores() ***\n");
    std::lock_guard<std::mutex> guard(tableGuard);
    for (auto &slot : singleSlots) {
        if (slot.load(std::memory_order_relaxed) == nullptr)
            slot.store(brain_CreateMutex(), std::memory_order_release);
    }
    if (groupSlots.load(std::memory_order_relaxed) == nullptr) {
        LockObject **group =
            static_cast<LockObject **>(calloc(QUILLAR_SEM_GROUP_COUNT, sizeof(LockObject *)));
        if (group != nullptr) {
            for (int i = 0; i < QUILLAR_SEM_GROUP_COUNT; i++)
                group[i] = brain_CreateMutex();
            groupSlots.store(group, std::memory_order_release);
        }
    }
}

void Quillar_DestroySemaphores(void)
{
    colorcom_LogPrint(3, "*** Quillar_DestroySemaphores() ***\n");
    std::lock_guard<std::mutex> guard(tableGuard);
    for (auto &slot : singleSlots)
        brain_DeleteLock(slot.exchange(nullptr, std::memory_order_acq_rel));
    LockObject **group = groupSlots.exchange(nullptr, std::memory_order_acq_rel);
    if (group != nullptr) {
        for (int i = 0; i < QUILLAR_SEM_GROUP_COUNT; i++)
            brain_DeleteLock(group[i]);
        free(group);
    }
}

int Quillar_SemTake(int slot, const char *name)
{
    if (slot < 0 || slot >= QUILLAR_SEM_SLOT_COUNT)
        return -1;
    LockObject *lock = slotLock(slot);
    if (lock == nullptr) {
        Quillar_InitSemaphores();
        lock = slotLock(slot);
    }
    if (lock == nullptr) {
        reportMissing(name);
        return -1;
    }
    // 1 is a mutex whose previous owner ended while holding it: it is held
    // by this thread now all the same.
    int taken = brain_TakeLock(lock);
    return taken == 0 || taken == 1 ? 0 : -1;
}

int Quillar_SemGive(int slot, const char *name)
{
    if (slot < 0 || slot >= QUILLAR_SEM_SLOT_COUNT)
        return -1;
    LockObject *lock = slotLock(slot);
    if (lock == nullptr) {
        reportMissing(name);
        return -1;
    }
    return brain_GiveLock(lock);
}

int Quillar_GetServerVersion(int *major, int *minor)
{
    const int versionMajor = 3;
    const int versionMinor = 0;
    colorcom_LogPrint(1, "Server is running Quillar V%d.%d\n", versionMajor, versionMinor);
    if (major != nullptr)
        *major = versionMajor;
    if (minor != nullptr)
        *minor = versionMinor;
    return versionMajor;
}
