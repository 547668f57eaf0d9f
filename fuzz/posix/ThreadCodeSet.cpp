#include "ThreadCodeSet.h"

#include <locale.h>

// Made and freed here: glibc's locale loading is not the module's to test.
ThreadCodeSets::ThreadCodeSets() : other_(newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0))) {}

ThreadCodeSets::~ThreadCodeSets() {
    if (other_) freelocale(static_cast<locale_t>(other_));
}

void ThreadCodeSets::UseOther() const {
    if (other_) uselocale(static_cast<locale_t>(other_));
}

void ThreadCodeSets::UseDefault() { uselocale(LC_GLOBAL_LOCALE); }
