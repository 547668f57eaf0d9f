#pragma once

// A second narrow code set that a thread can switch to and back: the C
// library's per-thread locale on Linux, the thread locale (CP_THREAD_ACP)
// on Windows.
class ThreadCodeSets {
public:
    ThreadCodeSets();
    ~ThreadCodeSets();
    ThreadCodeSets(const ThreadCodeSets&) = delete;
    ThreadCodeSets& operator=(const ThreadCodeSets&) = delete;

    void UseOther() const;
    static void UseDefault();

private:
    void* other_ = nullptr;
};
