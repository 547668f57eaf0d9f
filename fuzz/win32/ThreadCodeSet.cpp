/*
 * Switches the calling thread's locale by identifier, so there is nothing to free and other_ stays
 * null.
 */
#include "ThreadCodeSet.h"

#include <windows.h>

ThreadCodeSets::ThreadCodeSets() = default;
ThreadCodeSets::~ThreadCodeSets() = default;

// Simplified Chinese: code page 936.
void ThreadCodeSets::UseOther() const {
    SetThreadLocale(MAKELCID(MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED), SORT_DEFAULT));
}

// Sets the user's default locale, not whichever one the thread had before.
void ThreadCodeSets::UseDefault() { SetThreadLocale(GetUserDefaultLCID()); }
