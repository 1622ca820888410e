#pragma once
// Outcome: what a call that can fail gives back, its result and, on failure, the reason to show.
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>

// One shape for every layer's failures: a result code (0 on success, negative on failure) and,
// with a failure, one line saying what failed and where, for the caller to show beside its own
// message. The reason travels with the result, so a later call can neither lose nor replace it.
class [[nodiscard]] Outcome {
public:
    // The code of a failure in a layer that has no codes of its own.
    static constexpr int32_t kFailed = -1;

    Outcome() = default;
    // A bare code, as a device's calls return them: kOk, or a failure with no reason to give.
    Outcome(int32_t code) : code_(code) {}  // NOLINT: implicit, so `return kOk;` reads as before
    Outcome(int32_t code, std::string why) : code_(code), why_(std::move(why)) {}
    static Outcome Failure(std::string why) { return Outcome(kFailed, std::move(why)); }

    bool Ok() const { return code_ >= 0; }
    explicit operator bool() const { return Ok(); }
    int32_t Code() const { return code_; }
    // Empty after a success, and after a failure that had nothing to say.
    const std::string& Why() const { return why_; }

    friend bool operator==(const Outcome& outcome, int32_t code) { return outcome.code_ == code; }
    friend std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
        out << outcome.code_;
        if (!outcome.why_.empty()) {
            out << " (" << outcome.why_ << ")";
        }
        return out;
    }

private:
    int32_t code_ = 0;
    std::string why_;
};
