#pragma once

// Playing a scenario against the module, and the platform's way of keeping
// hostsim alive to report a module that takes its process down
// (posix/PlayApart.cpp, win32/PlayApart.cpp).
#include "Scenario.h"

#include "simhost/SimHost.h"

#include <ostream>
#include <streambuf>
#include <string>

namespace hostsim {

// Passes everything on and flushes at each line's end, so that a module
// that brings the process down leaves every finished line of the transcript.
class LineFlushingBuffer final : public std::streambuf {
public:
    explicit LineFlushingBuffer(std::streambuf* target) : target_(target) {}

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        if (traits_type::eq_int_type(target_->sputc(traits_type::to_char_type(c)), traits_type::eof()))
            return traits_type::eof();
        if (traits_type::to_char_type(c) == '\n' && target_->pubsync() != 0) return traits_type::eof();
        return c;
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        const std::streamsize written = target_->sputn(text, count);
        if (written > 0 && traits_type::find(text, static_cast<size_t>(written), '\n') && target_->pubsync() != 0)
            return 0;
        return written;
    }
    int sync() override { return target_->pubsync(); }

private:
    std::streambuf* target_;
};

// What the player was doing, read once the module has brought it down.
struct PlayRecord {
    char step[256];
    bool finished;  // played to the end
};

void SetStep(PlayRecord& record, const std::string& step);

// Loads the module and plays the scenario; every step is noted in record
// before the module is called.
int Play(std::ostream& out, std::ostream& err, simhost::SimHost& host, const Scenario& scenario,
         const std::string& modulePath, PlayRecord& record);

// Plays the scenario so that a crash of the module is reported with its
// cause and step (exit code kExitCrash) instead of ending hostsim silently.
int PlayApart(std::ostream& out, std::ostream& err, simhost::SimHost& host, const Scenario& scenario,
              const std::string& modulePath);

}  // namespace hostsim
